// The shell's user-interface services: dropped files, a text clipboard, the tray icon, the
// common file and folder dialogs and the system message box.
//
// Each has a headless implementation that tests script and read, and a backend interface
// (ShellUiBackend) that a display backend fills with the real thing:
// - Dialogs and message boxes answer what the next scripted answer says (a FIFO per kind); with
//   nothing scripted they answer as if the user cancelled (a message box answers its dismiss
//   button: IDCANCEL when it has one, IDOK for MB_OK, IDNO for MB_YESNO, IDABORT for
//   MB_ABORTRETRYIGNORE). Every call is recorded (ShellDialogLog) with what it asked, also
//   when a backend answered it. A scripted answer comes first also when a backend is
//   installed, so that test drivers answer dialogs on a display too; the backend asks the
//   user when nothing is scripted.
// - The tray keeps its icons as state (GetTrayIcons); ClickTrayIcon delivers a mouse action as
//   the icon's callback message, as the shell does.
// - The clipboard holds one text per process (a backend may share it with the desktop).
// - DropFiles hands a list of paths to a window as WM_DROPFILES, as a drop from a file manager
//   does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/window.h"
#include "platform/wintypes.h"

namespace win {

// --- Dropped files --------------------------------------------------------------------------

// A drop handle is a global memory block (platform/global_memory.h) that holds a DROPFILES
// header followed by the paths, each ended by a zero, and one more zero; it can travel between
// modules and is freed with DragFinish (or GlobalFree). Paths are wide (fWide TRUE).
struct HDROP__;
using HDROP = HDROP__*;

struct DROPFILES {
  DWORD pFiles = 0;  // offset of the first path from the start of the block
  POINT pt;          // the drop point
  BOOL fNC = FALSE;  // the point lies in the non-client area
  BOOL fWide = TRUE;
};

// iFile 0xFFFFFFFF answers the number of files. With a null buffer, the length of file iFile
// in characters (without the zero). Otherwise copies at most cch - 1 characters and a zero
// and answers the characters copied; 0 for a bad or freed handle or a bad index.
UINT DragQueryFile(HDROP drop, UINT iFile, LPWSTR buffer, UINT cch);
inline UINT DragQueryFileW(HDROP d, UINT i, LPWSTR b, UINT c) { return DragQueryFile(d, i, b, c); }
// The drop point in the client coordinates of the window it was dropped on.
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the drop object; the handle names nothing afterwards.
void DragFinish(HDROP drop);
// Sets or clears WS_EX_ACCEPTFILES.
void DragAcceptFiles(HWND hwnd, BOOL accept);

// A drop object holding `paths` (for backends, and for the file manager played to shell
// extensions). Empty paths are left out: they would end the list. Null when memory runs out.
HDROP MakeDropHandle(const std::vector<std::wstring>& paths, POINT point);
// Drops `paths` on `hwnd` at `clientPoint`: WM_DROPFILES (wParam the drop object) is posted to
// the window or its nearest parent that accepts files, when that one is enabled. FALSE (and no
// object) when no such window accepts them; the receiver frees the object with DragFinish.
BOOL DropFiles(HWND hwnd, const std::vector<std::wstring>& paths, POINT clientPoint);

// --- Clipboard ------------------------------------------------------------------------------

// The text clipboard: Set replaces its text, Get answers FALSE when it holds none.
BOOL SetClipboardText(const std::wstring& text);
BOOL GetClipboardText(std::wstring* text);
BOOL EmptyClipboardText();

// --- Tray icon ------------------------------------------------------------------------------

constexpr DWORD NIM_ADD = 0;
constexpr DWORD NIM_MODIFY = 1;
constexpr DWORD NIM_DELETE = 2;
constexpr DWORD NIM_SETFOCUS = 3;
constexpr DWORD NIM_SETVERSION = 4;
constexpr UINT NIF_MESSAGE = 0x01;
constexpr UINT NIF_ICON = 0x02;
constexpr UINT NIF_TIP = 0x04;
constexpr UINT NIF_STATE = 0x08;
constexpr UINT NIF_INFO = 0x10;
constexpr UINT NIF_GUID = 0x20;
constexpr UINT NIF_SHOWTIP = 0x80;
constexpr DWORD NIIF_NONE = 0;
constexpr DWORD NIIF_INFO = 1;
constexpr DWORD NIIF_WARNING = 2;
constexpr DWORD NIIF_ERROR = 3;
constexpr DWORD NIIF_USER = 4;
constexpr DWORD NIS_HIDDEN = 1;

struct NOTIFYICONDATAW {
  DWORD cbSize = sizeof(NOTIFYICONDATAW);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  WCHAR szTip[128] = {};
  DWORD dwState = 0;
  DWORD dwStateMask = 0;
  WCHAR szInfo[256] = {};
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64] = {};
  DWORD dwInfoFlags = 0;
  struct {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
  } guidItem = {};
  HICON hBalloonIcon = nullptr;
  NOTIFYICONDATAW() : uTimeout(0) {}
};

// NIM_ADD (fails when the icon (hWnd, uID) exists), NIM_MODIFY and NIM_DELETE (fail when it
// does not), NIM_SETFOCUS and NIM_SETVERSION (accepted). The fields named in uFlags are taken;
// texts are read only within their arrays. NIF_INFO with a non-empty szInfo shows a balloon.
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATAW* data);
inline BOOL Shell_NotifyIconW(DWORD m, const NOTIFYICONDATAW* d) { return Shell_NotifyIcon(m, d); }

struct TrayIconState {
  HWND hwnd = nullptr;
  UINT id = 0;
  UINT callbackMessage = 0;
  HICON icon = nullptr;
  std::wstring tip;
  DWORD state = 0;
  std::wstring info;       // the last balloon text
  std::wstring infoTitle;  // and its title
  DWORD infoFlags = 0;
  UINT timeout = 0;
  int balloonsShown = 0;  // how many balloons the icon has shown
};
std::vector<TrayIconState> GetTrayIcons();
// Delivers a mouse action on the icon (WM_LBUTTONUP, WM_RBUTTONUP, ...) as its callback message:
// posted to its window with wParam = uID and lParam = the mouse message. FALSE when there is no
// such icon or it has no callback message.
BOOL ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage);

// --- Common dialogs -------------------------------------------------------------------------

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;
constexpr DWORD OFN_DONTADDTORECENT = 0x02000000;
// CommDlgExtendedError codes.
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  LPCWSTR lpstrFilter = nullptr;  // pairs "description\0pattern\0" ended by an extra zero
  LPWSTR lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;
  LPWSTR lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  LPWSTR lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  LPCWSTR lpstrInitialDir = nullptr;
  LPCWSTR lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  LPCWSTR lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  LPOFNHOOKPROC lpfnHook = nullptr;
  LPCWSTR lpTemplateName = nullptr;
  void* pvReserved = nullptr;
  DWORD dwReserved = 0;
  DWORD FlagsEx = 0;
};

// Runs the open dialog. On OK lpstrFile holds one full path, or, for several files with
// OFN_ALLOWMULTISELECT, the folder followed by each name, each ended by a zero, and one more
// zero; nFileOffset is where the (first) name begins. FALSE on cancel (CommDlgExtendedError 0)
// and when lpstrFile is too small (FNERR_BUFFERTOOSMALL; its first character then holds the
// size needed). The hook is not called: there is no dialog window.
BOOL GetOpenFileName(OPENFILENAMEW* ofn);
inline BOOL GetOpenFileNameW(OPENFILENAMEW* o) { return GetOpenFileName(o); }
DWORD CommDlgExtendedError();

struct ITEMIDLIST;  // a chosen folder; free it with ILFree (or CoTaskMemFree: it is malloc'd)
using LPITEMIDLIST = ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND, UINT, LPARAM, LPARAM);

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_USENEWUI = 0x0050;
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;

struct BROWSEINFOW {
  HWND hwndOwner = nullptr;
  LPCITEMIDLIST pidlRoot = nullptr;
  LPWSTR pszDisplayName = nullptr;  // receives the folder's name (260 characters)
  LPCWSTR lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

// Runs the folder browser; null on cancel. The callback gets BFFM_INITIALIZED with a window that
// takes BFFM_SETSELECTIONW (wParam TRUE, lParam the path), which is recorded as the initial
// folder.
LPITEMIDLIST SHBrowseForFolder(BROWSEINFOW* info);
inline LPITEMIDLIST SHBrowseForFolderW(BROWSEINFOW* i) { return SHBrowseForFolder(i); }
// Copies the folder's path (at most 259 characters and a zero) into `path`.
BOOL SHGetPathFromIDList(LPCITEMIDLIST item, LPWSTR path);
inline BOOL SHGetPathFromIDListW(LPCITEMIDLIST i, LPWSTR p) { return SHGetPathFromIDList(i, p); }
void ILFree(LPITEMIDLIST item);

// --- Message box ----------------------------------------------------------------------------

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The system message box: answers the button pressed (ID*).
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
inline int MessageBoxW(HWND o, LPCWSTR t, LPCWSTR c, UINT y) { return MessageBox(o, t, c, y); }

// --- Scripting, records and the backend -----------------------------------------------------

enum class ShellDialogKind { kOpenFile, kBrowseFolder, kMessageBox };

// One dialog or message box as it was asked, and what it answered.
struct ShellDialogRecord {
  ShellDialogKind kind = ShellDialogKind::kMessageBox;
  HWND owner = nullptr;
  std::wstring title;  // dialog title, or the message box caption
  std::wstring text;   // message box text
  UINT flags = 0;      // OFN_*, BIF_* or MB_*
  std::vector<std::pair<std::wstring, std::wstring>> filters;  // (description, pattern)
  DWORD filterIndex = 0;
  std::wstring initialFolder;        // lpstrInitialDir, or the browser's initial selection
  std::vector<std::wstring> chosen;  // the chosen paths; empty when cancelled
  int answer = 0;                    // the message box's answer
};

// The next answers of the headless dialogs, in order. An empty list or path means cancel.
void ScriptOpenFileAnswer(const std::vector<std::wstring>& paths);
void ScriptFolderAnswer(const std::wstring& path);
void ScriptMessageBoxAnswer(int answer);
std::vector<ShellDialogRecord> ShellDialogLog();
// Forgets scripts, records, tray icons and the clipboard text.
void ResetShellUi();

// A display backend's real dialogs, tray and clipboard. Calls come on the caller's thread.
class ShellUiBackend {
 public:
  virtual ~ShellUiBackend() = default;
  // Answer true with the choice, false when the user cancelled. Several paths only when the
  // request's flags allow several; they share one folder.
  virtual bool ChooseFiles(const ShellDialogRecord& request, std::vector<std::wstring>* paths) = 0;
  virtual bool ChooseFolder(const ShellDialogRecord& request, std::wstring* path) = 0;
  virtual int AskMessageBox(const ShellDialogRecord& request) = 0;
  virtual void OnTrayChanged(const TrayIconState& /*icon*/, bool /*removed*/) {}
  virtual void OnBalloon(const TrayIconState& /*icon*/) {}
  virtual void OnClipboardText(const std::wstring& /*text*/) {}
  // True with the desktop's clipboard text; false to use the process's own.
  virtual bool ReadClipboardText(std::wstring* /*text*/) { return false; }
};
// Installs the backend (null: headless). The caller keeps it alive while installed.
void SetShellUiBackend(ShellUiBackend* backend);

}  // namespace win
