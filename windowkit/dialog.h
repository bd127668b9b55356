// A small dialog framework in the shape of MFC's, over the window kit: CWinApp for the
// program, CDialog for a modal dialog whose controls are named by their ids.
//
// A dialog's template is its caption, its styles and its layout as XML text compiled into the
// program (the kit's layout format, skin/README.md); a control's name is its id in decimal
// ("1001"), so GetDlgItem(1001) finds it. The window (class "#32770") keeps WS_CAPTION: on a
// display it gets the desktop's title bar; headless it has no frame, as every window there.
//
//   constexpr DuiLib::DialogTemplate kAskTemplate{L"Ask", LR"(<Window size="300,120">
//     <VerticalLayout><Edit name="1004"/><CheckBox name="1003" text="again"/>
//     <Button name="1" text="OK"/></VerticalLayout></Window>)"};
//
//   class CAskDlg : public DuiLib::CDialog {
//    public:
//     CAskDlg() : CDialog(kAskTemplate) {}
//     std::wstring name;
//     BOOL again = TRUE;
//    protected:
//     void DoDataExchange(DuiLib::CDataExchange* dx) override {
//       DuiLib::DDX_Text(dx, 1004, name);
//       DuiLib::DDX_Check(dx, 1003, again);
//     }
//   };
//   CAskDlg dialog;
//   if (dialog.DoModal() == win::IDOK) use(dialog.name);  // button 1 is IDOK: OnOK
//
// How a dialog runs: DoModal makes the window hidden and builds the layout (WM_CREATE), lays
// it out, calls OnInitDialog (which by default moves the members into the controls with
// UpdateData(FALSE)), shows the window (unless OnInitDialog asked it to stay hidden with
// StayHidden, for a dialog that shows itself later), disables the owner and runs a message
// loop until EndDialog; the window is destroyed after the loop and DoModal answers EndDialog's
// value.
// Every message goes through WindowProc, which a dialog overrides for messages of its own and
// otherwise hands on: WM_COMMAND to OnCommand, WM_TIMER of the dialog's own timers to OnTimer,
// WM_CLOSE to OnClose, the rest to the kit and the default window procedure.
//
// Commands: a click on a button (or a change of a check box or option, after its new state is
// set) becomes WM_COMMAND with the control's id in the low word, BN_CLICKED in the high word and
// the dialog's window in lParam, which reaches OnCommand. A WM_COMMAND with lParam 0 (posted by
// another program, as menus and accelerators send them) that names a control acts as a click on
// it: a button is clicked, a check box toggled, and nothing happens while the control is hidden
// or disabled; one that names no control goes to OnCommand as it is. OnCommand's default turns
// IDOK into OnOK (UpdateData(TRUE), EndDialog(IDOK)) and IDCANCEL into OnCancel
// (EndDialog(IDCANCEL)); OnClose's default is OnCancel, as the dialog manager turns a close into
// IDCANCEL.
//
// Keys: every message that a loop of the kit takes from the queue for the dialog's window (the
// modal loop, the kit's MessageLoop, the test driver's pump) goes to PreTranslateMessage
// first, as the paint manager's first pre-message filter (so before Tab moves the focus, and
// with the dialog's window as the message's window). A template with
// dialogKeys turns a press of Escape into the command IDCANCEL and one of Return into IDOK
// (lParam 0), as the dialog manager does; without it they are plain keys. Tab moves the focus
// as in every kit window.
//
// Differences from MFC: no resource templates, dialog units or fonts of a template (the layout
// gives pixels); dialog keys only on request; no message maps (override WindowProc and
// OnCommand).
#pragma once

#include <string>

#include "platform/message.h"
#include "platform/window.h"
#include "windowkit/paint_manager.h"
#include "windowkit/window_wnd.h"

namespace DuiLib {

constexpr WORD BN_CLICKED = 0;

struct DialogTemplate {
  const wchar_t* caption;  // the window's title
  const wchar_t* layout;   // the layout as XML text
  DWORD style = win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU | win::WS_MINIMIZEBOX;
  DWORD exStyle = win::WS_EX_APPWINDOW;
  // The dialog keys: Escape is the command IDCANCEL and Return IDOK, as the dialog manager
  // makes them.
  bool dialogKeys = false;
};

class CWindowWnd;

// The program. One object per program; Run hands it the command line and runs it.
class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The program's start: FALSE ends the program once InitInstance returned (a dialog program
  // runs its dialog in here), TRUE runs the thread's message loop until its quit message.
  virtual BOOL InitInstance();
  // The program's exit code.
  virtual int ExitInstance();

  // Sets m_lpCmdLine to the arguments after the program's name joined by blanks (as the
  // program's command line without its name; an argument's bytes that are not UTF-8 are kept
  // as file names keep them, platform/utf8.h), then InitInstance, the loop when it answered
  // TRUE, and ExitInstance's answer.
  int Run(int argc, char** argv);
  // The same with the command line given as it stands (for a program that reads the text it
  // was started with, win::ArgumentsOf(win::GetCommandLineW())).
  int Run(const std::wstring& commandLine);

  std::wstring m_lpCmdLine;
  CWindowWnd* m_pMainWnd = nullptr;
};

// The program's CWinApp, or null.
CWinApp* AfxGetApp();

class CDialog;

// What DoDataExchange is asked to do: move the members into the controls (FALSE) or the
// controls' values into the members (TRUE).
struct CDataExchange {
  CDialog* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
};

// An edit's (or any control's) text and a member.
void DDX_Text(CDataExchange* dx, int id, std::wstring& value);
// A check box's state and a member (TRUE or FALSE).
void DDX_Check(CDataExchange* dx, int id, BOOL& value);

class CDialog : public CWindowWnd, public INotifyUI {
 public:
  explicit CDialog(const DialogTemplate& dialogTemplate, HWND parent = nullptr);
  ~CDialog() override;

  // See the top of this file. -1 when the window or its layout could not be made.
  virtual win::INT_PTR DoModal();
  // Ends the modal loop; DoModal answers `result`.
  void EndDialog(int result);
  // Runs DoDataExchange in the direction asked; TRUE.
  BOOL UpdateData(BOOL saveAndValidate = win::TRUE);

  // The control of an id, or null.
  CControlUI* GetDlgItem(int id) const;
  void SetDlgItemText(int id, const std::wstring& text);
  std::wstring GetDlgItemText(int id) const;
  // The control's rectangle in screen coordinates; FALSE when there is no such control.
  BOOL GetDlgItemWindowRect(int id, RECT* rect) const;

  // Timers of the dialog's window: WM_TIMER with the id reaches OnTimer.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse);
  BOOL KillTimer(UINT_PTR id);

  void GetWindowRect(RECT* rect) const;
  void MoveWindow(const RECT& rect, BOOL repaint = win::TRUE);

  CPaintManagerUI& PaintManager() { return paintManager_; }

  const wchar_t* GetWindowClassName() const override;

 protected:
  virtual BOOL OnInitDialog();
  // From OnInitDialog: the window is not shown when the modal loop starts.
  void StayHidden() { stayHidden_ = true; }
  virtual void DoDataExchange(CDataExchange* dx);
  // TRUE when the command was handled; see the top of this file.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnClose();
  virtual void OnTimer(UINT_PTR id);
  // Every message a loop takes from the queue for the window, before it is dispatched: TRUE
  // keeps it from going further. The default turns the dialog keys into their commands when the
  // template asks for them.
  virtual BOOL PreTranslateMessage(win::MSG* msg);
  // Every message of the window; the default is described at the top of this file.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Notify(TNotifyUI& msg) override;

 private:
  class KeyFilter : public IMessageFilterUI {
   public:
    explicit KeyFilter(CDialog* dialog) : dialog_(dialog) {}
    LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

   private:
    CDialog* dialog_;
  };
  const DialogTemplate template_;
  KeyFilter keyFilter_{this};
  const HWND parent_;
  CPaintManagerUI paintManager_;
  bool ended_ = false;
  bool stayHidden_ = false;
  int result_ = 0;
};

}  // namespace DuiLib
