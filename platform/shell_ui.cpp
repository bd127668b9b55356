#include "platform/shell_ui.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>

#include "platform/global_memory.h"
#include "platform/message.h"

namespace win {

// A chosen folder: its path, zero-terminated, is the whole of a malloc'd block.
struct ITEMIDLIST {
  wchar_t first;
};

namespace {

constexpr size_t kShellPath = 260;  // characters of a shell path buffer, the zero included

struct ShellState {
  std::mutex mutex;
  bool hasText = false;
  std::wstring clipboard;
  std::map<std::pair<UINT_PTR, UINT>, TrayIconState> tray;
  std::deque<std::vector<std::wstring>> openAnswers;
  std::deque<std::wstring> folderAnswers;
  std::deque<int> boxAnswers;
  std::vector<ShellDialogRecord> log;
  DWORD dialogError = 0;
};

ShellState& S() {
  static ShellState* s = new ShellState;
  return *s;
}

std::atomic<ShellUiBackend*> g_backend{nullptr};

std::wstring Bounded(const WCHAR* text, size_t capacity) {
  return std::wstring(text, wcsnlen(text, capacity));
}

void Record(const ShellDialogRecord& r) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().log.push_back(r);
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  if (slash == std::wstring::npos) return std::wstring();
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::wstring NameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

int DismissAnswer(UINT type) {
  switch (type & 0xF) {
    case MB_OK:
      return IDOK;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDCANCEL;
  }
}

// The headless folder browser's window: it only notes the selection its callback asks for.
thread_local std::wstring* t_browseSelection = nullptr;

LRESULT BrowseWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BFFM_SETSELECTIONW) {
    if (t_browseSelection && wParam && lParam)
      *t_browseSelection = reinterpret_cast<LPCWSTR>(lParam);
    return TRUE;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeBrowseWindow() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = BrowseWindowProc;
    wc.lpszClassName = L"QiroBrowseForFolder";
    return RegisterClassEx(&wc);
  }();
  if (!atom) return nullptr;
  return CreateWindowEx(WS_EX_TOOLWINDOW, MAKEINTATOM(atom), L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                        nullptr, nullptr, nullptr);
}

}  // namespace

// --- Dropped files -------------------------------------------------------------------------

namespace {

// The paths of a live drop block, in order; false for a null or freed handle.
bool DropPaths(HDROP drop, std::vector<const wchar_t*>* paths, DROPFILES* header) {
  auto* data = static_cast<const char*>(GlobalLock(drop));
  if (!data) return false;
  std::memcpy(header, data, sizeof *header);
  const auto* p = reinterpret_cast<const wchar_t*>(data + header->pFiles);
  for (; *p; p += std::wcslen(p) + 1) paths->push_back(p);
  GlobalUnlock(drop);
  return true;
}

}  // namespace

UINT DragQueryFile(HDROP drop, UINT iFile, LPWSTR buffer, UINT cch) {
  std::vector<const wchar_t*> paths;
  DROPFILES header;
  if (!DropPaths(drop, &paths, &header)) return 0;
  if (iFile == 0xFFFFFFFF) return static_cast<UINT>(paths.size());
  if (iFile >= paths.size()) return 0;
  const std::size_t length = std::wcslen(paths[iFile]);
  if (!buffer) return static_cast<UINT>(length);
  if (cch == 0) return 0;
  const size_t n = std::min<size_t>(length, cch - 1);
  std::copy_n(paths[iFile], n, buffer);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  std::vector<const wchar_t*> paths;
  DROPFILES header;
  if (!point || !DropPaths(drop, &paths, &header)) return FALSE;
  *point = header.pt;
  return TRUE;
}

void DragFinish(HDROP drop) { GlobalFree(drop); }

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  const LONG_PTR ex = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
  SetWindowLongPtr(
      hwnd, GWL_EXSTYLE,
      accept ? (ex | WS_EX_ACCEPTFILES) : (ex & ~static_cast<LONG_PTR>(WS_EX_ACCEPTFILES)));
}

HDROP MakeDropHandle(const std::vector<std::wstring>& paths, POINT point) {
  std::size_t characters = 1;  // the list's closing zero
  for (const auto& p : paths) {
    if (!p.empty()) characters += p.size() + 1;
  }
  const std::size_t bytes = sizeof(DROPFILES) + characters * sizeof(wchar_t);
  auto* data = static_cast<char*>(GlobalAlloc(GHND, bytes));
  if (!data) return nullptr;
  DROPFILES header;
  header.pFiles = sizeof(DROPFILES);
  header.pt = point;
  std::memcpy(data, &header, sizeof header);
  auto* out = reinterpret_cast<wchar_t*>(data + sizeof(DROPFILES));
  for (const auto& p : paths) {
    if (p.empty()) continue;
    std::copy(p.begin(), p.end(), out);
    out += p.size() + 1;  // the zero is there already
  }
  return static_cast<HDROP>(static_cast<void*>(data));
}

BOOL DropFiles(HWND hwnd, const std::vector<std::wstring>& paths, POINT clientPoint) {
  HWND target = hwnd;
  while (target && !(GetWindowLongPtr(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
    target = (GetWindowLongPtr(target, GWL_STYLE) & WS_CHILD) ? GetParent(target) : nullptr;
  }
  if (!target) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  for (HWND w = target; w;
       w = (GetWindowLongPtr(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
    if (!IsWindowEnabled(w)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  POINT p = clientPoint;
  MapWindowPoints(hwnd, target, &p, 1);
  HDROP drop = MakeDropHandle(paths, p);
  if (!drop) return FALSE;
  if (!PostMessage(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) {
    DragFinish(drop);
    return FALSE;
  }
  return TRUE;
}

// --- Clipboard -----------------------------------------------------------------------------

BOOL SetClipboardText(const std::wstring& text) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().clipboard = text;
    S().hasText = true;
  }
  if (ShellUiBackend* b = g_backend.load(std::memory_order_acquire)) b->OnClipboardText(text);
  return TRUE;
}

BOOL GetClipboardText(std::wstring* text) {
  if (!text) return FALSE;
  if (ShellUiBackend* b = g_backend.load(std::memory_order_acquire)) {
    if (b->ReadClipboardText(text)) return TRUE;
  }
  std::lock_guard<std::mutex> lock(S().mutex);
  if (!S().hasText) return FALSE;
  *text = S().clipboard;
  return TRUE;
}

BOOL EmptyClipboardText() {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().clipboard.clear();
  S().hasText = false;
  return TRUE;
}

// --- Tray icon -----------------------------------------------------------------------------

BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATAW* data) {
  if (!data) return FALSE;
  TrayIconState changed;
  bool removed = false;
  bool balloon = false;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    const auto key = std::make_pair(reinterpret_cast<UINT_PTR>(data->hWnd), data->uID);
    auto it = S().tray.find(key);
    switch (message) {
      case NIM_ADD:
        if (it != S().tray.end()) return FALSE;
        it = S().tray.emplace(key, TrayIconState{}).first;
        it->second.hwnd = data->hWnd;
        it->second.id = data->uID;
        break;
      case NIM_MODIFY:
        if (it == S().tray.end()) return FALSE;
        break;
      case NIM_DELETE:
        if (it == S().tray.end()) return FALSE;
        changed = it->second;
        S().tray.erase(it);
        removed = true;
        break;
      case NIM_SETFOCUS:
      case NIM_SETVERSION:
        return it != S().tray.end() ? TRUE : FALSE;
      default:
        return FALSE;
    }
    if (!removed) {
      TrayIconState& t = it->second;
      const UINT f = data->uFlags;
      if (f & NIF_MESSAGE) t.callbackMessage = data->uCallbackMessage;
      if (f & NIF_ICON) t.icon = data->hIcon;
      if (f & NIF_TIP) t.tip = Bounded(data->szTip, 128);
      if (f & NIF_STATE)
        t.state = (t.state & ~data->dwStateMask) | (data->dwState & data->dwStateMask);
      if (f & NIF_INFO) {
        t.info = Bounded(data->szInfo, 256);
        t.infoTitle = Bounded(data->szInfoTitle, 64);
        t.infoFlags = data->dwInfoFlags;
        t.timeout = data->uTimeout;
        if (!t.info.empty()) {
          ++t.balloonsShown;
          balloon = true;
        }
      }
      changed = t;
    }
  }
  if (ShellUiBackend* b = g_backend.load(std::memory_order_acquire)) {
    b->OnTrayChanged(changed, removed);
    if (balloon) b->OnBalloon(changed);
  }
  return TRUE;
}

std::vector<TrayIconState> GetTrayIcons() {
  std::lock_guard<std::mutex> lock(S().mutex);
  std::vector<TrayIconState> out;
  for (const auto& entry : S().tray) out.push_back(entry.second);
  return out;
}

BOOL ClickTrayIcon(HWND hwnd, UINT id, UINT mouseMessage) {
  UINT callback = 0;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().tray.find(std::make_pair(reinterpret_cast<UINT_PTR>(hwnd), id));
    if (it == S().tray.end()) return FALSE;
    callback = it->second.callbackMessage;
  }
  if (!callback) return FALSE;
  return PostMessage(hwnd, callback, id, static_cast<LPARAM>(mouseMessage));
}

// --- Common dialogs ------------------------------------------------------------------------

BOOL GetOpenFileName(OPENFILENAMEW* ofn) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().dialogError = 0;
  }
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().dialogError = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  ShellDialogRecord rec;
  rec.kind = ShellDialogKind::kOpenFile;
  rec.owner = ofn->hwndOwner;
  rec.title = ofn->lpstrTitle ? ofn->lpstrTitle : L"";
  rec.flags = ofn->Flags;
  rec.filterIndex = ofn->nFilterIndex;
  rec.initialFolder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"";
  for (LPCWSTR p = ofn->lpstrFilter; p && *p;) {
    std::wstring description(p);
    p += description.size() + 1;
    std::wstring pattern(p);
    p += pattern.size() + 1;
    const bool last = pattern.empty();
    rec.filters.emplace_back(std::move(description), std::move(pattern));
    if (last) break;
  }

  std::vector<std::wstring> chosen;
  bool ok = false;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!S().openAnswers.empty()) {
      chosen = S().openAnswers.front();
      S().openAnswers.pop_front();
      scripted = true;
    }
  }
  ShellUiBackend* b = scripted ? nullptr : g_backend.load(std::memory_order_acquire);
  ok = b ? b->ChooseFiles(rec, &chosen) : !chosen.empty();
  const bool multi = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
  if (!multi && chosen.size() > 1) chosen.resize(1);
  if (ok && chosen.empty()) ok = false;
  // Several files share one folder; the buffer holds it once.
  std::wstring out;
  WORD offset = 0;
  if (ok && chosen.size() == 1) {
    out = chosen[0];
    out.push_back(0);
    if (multi) out.push_back(0);
    offset = static_cast<WORD>(chosen[0].size() - NameOf(chosen[0]).size());
  } else if (ok) {
    const std::wstring folder = FolderOf(chosen[0]);
    for (const auto& c : chosen) {
      if (FolderOf(c) != folder || NameOf(c).empty()) ok = false;
    }
    if (!ok) {
      rec.chosen.clear();
      Record(rec);
      std::lock_guard<std::mutex> lock(S().mutex);
      S().dialogError = CDERR_DIALOGFAILURE;
      return FALSE;
    }
    out = folder;
    out.push_back(0);
    offset = static_cast<WORD>(out.size());
    for (const auto& c : chosen) {
      out += NameOf(c);
      out.push_back(0);
    }
    out.push_back(0);
  }
  rec.chosen = ok ? chosen : std::vector<std::wstring>();
  Record(rec);
  if (!ok) return FALSE;
  if (out.size() > ofn->nMaxFile) {
    ofn->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(out.size(), 0xFFFF));
    std::lock_guard<std::mutex> lock(S().mutex);
    S().dialogError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::copy(out.begin(), out.end(), ofn->lpstrFile);
  ofn->nFileOffset = offset;
  const std::wstring firstName = NameOf(chosen[0]);
  const size_t dot = firstName.rfind(L'.');
  ofn->nFileExtension =
      chosen.size() == 1 && dot != std::wstring::npos ? static_cast<WORD>(offset + dot + 1) : 0;
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const size_t n = std::min<size_t>(firstName.size(), ofn->nMaxFileTitle - 1);
    std::copy_n(firstName.data(), n, ofn->lpstrFileTitle);
    ofn->lpstrFileTitle[n] = 0;
  }
  return TRUE;
}

DWORD CommDlgExtendedError() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().dialogError;
}

LPITEMIDLIST SHBrowseForFolder(BROWSEINFOW* info) {
  if (!info) return nullptr;
  ShellDialogRecord rec;
  rec.kind = ShellDialogKind::kBrowseFolder;
  rec.owner = info->hwndOwner;
  rec.title = info->lpszTitle ? info->lpszTitle : L"";
  rec.flags = info->ulFlags;
  if (info->lpfn) {
    HWND dialog = MakeBrowseWindow();
    t_browseSelection = &rec.initialFolder;
    info->lpfn(dialog, BFFM_INITIALIZED, 0, info->lParam);
    t_browseSelection = nullptr;
    if (dialog) DestroyWindow(dialog);
  }
  std::wstring path;
  bool ok = false;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!S().folderAnswers.empty()) {
      path = S().folderAnswers.front();
      S().folderAnswers.pop_front();
      scripted = true;
    }
  }
  ShellUiBackend* b = scripted ? nullptr : g_backend.load(std::memory_order_acquire);
  ok = b ? b->ChooseFolder(rec, &path) : !path.empty();
  if (ok && path.empty()) ok = false;
  if (ok) rec.chosen.push_back(path);
  Record(rec);
  if (!ok) return nullptr;
  if (info->pszDisplayName) {
    const std::wstring name = NameOf(path).empty() ? path : NameOf(path);
    const size_t n = std::min(name.size(), kShellPath - 1);
    std::copy_n(name.data(), n, info->pszDisplayName);
    info->pszDisplayName[n] = 0;
  }
  auto* text = static_cast<wchar_t*>(std::malloc((path.size() + 1) * sizeof(wchar_t)));
  if (!text) return nullptr;
  std::copy(path.begin(), path.end(), text);
  text[path.size()] = 0;
  return reinterpret_cast<ITEMIDLIST*>(text);
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST item, LPWSTR path) {
  if (!item || !path) return FALSE;
  const auto* text = reinterpret_cast<const wchar_t*>(item);
  const size_t n = std::wcslen(text);
  if (n >= kShellPath) {
    path[0] = 0;
    return FALSE;
  }
  std::copy_n(text, n + 1, path);
  return TRUE;
}

void ILFree(LPITEMIDLIST item) { std::free(item); }

// --- Message box ---------------------------------------------------------------------------

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  ShellDialogRecord rec;
  rec.kind = ShellDialogKind::kMessageBox;
  rec.owner = owner;
  rec.text = text ? text : L"";
  rec.title = caption ? caption : L"Error";
  rec.flags = type;
  int answer = 0;
  bool scripted = false;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (!S().boxAnswers.empty()) {
      answer = S().boxAnswers.front();
      S().boxAnswers.pop_front();
      scripted = true;
    }
  }
  if (!scripted) {
    ShellUiBackend* b = g_backend.load(std::memory_order_acquire);
    answer = b ? b->AskMessageBox(rec) : DismissAnswer(type);
  }
  rec.answer = answer;
  Record(rec);
  return answer;
}

// --- Scripting, records and the backend -------------------------------------------------------

void ScriptOpenFileAnswer(const std::vector<std::wstring>& paths) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().openAnswers.push_back(paths);
}

void ScriptFolderAnswer(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().folderAnswers.push_back(path);
}

void ScriptMessageBoxAnswer(int answer) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().boxAnswers.push_back(answer);
}

std::vector<ShellDialogRecord> ShellDialogLog() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().log;
}

void ResetShellUi() {
  std::vector<TrayIconState> gone;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (const auto& entry : S().tray) gone.push_back(entry.second);
  }
  if (ShellUiBackend* b = g_backend.load(std::memory_order_acquire)) {
    for (const TrayIconState& icon : gone) b->OnTrayChanged(icon, true);
  }
  std::lock_guard<std::mutex> lock(S().mutex);
  S().openAnswers.clear();
  S().folderAnswers.clear();
  S().boxAnswers.clear();
  S().log.clear();
  S().tray.clear();
  S().clipboard.clear();
  S().hasText = false;
  S().dialogError = 0;
}

void SetShellUiBackend(ShellUiBackend* backend) {
  g_backend.store(backend, std::memory_order_release);
}

}  // namespace win
