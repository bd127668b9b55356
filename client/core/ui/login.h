// The login dialog CLogin, the document host CCustomBrowse and the home tab CHomePage.
//
// The member logs in on the site's own login page ("/qiro/login_v5.html" on the main host),
// shown in the browser control "login_page" of the modal dialog "login.xml". The client never
// sees the password: once a second the dialog looks at the cookie store and at the page's
// address. When the "member_id" cookie is set it posts WM_USER+2 to its owner (the main window
// then reads the session) and closes with 1. When the page has moved on to the member's own
// page ("/index.php" on the member host), that page is opened in a browser window of its own,
// the owner is told the same way, and the dialog goes (DoModal answers 0); this hand-over
// happens at most once per process. The close button and Alt+F4 end the dialog with 0; Escape
// closes it with 1 (the window base). Without the browser control the dialog stays on its
// loading view and can only be closed.
//
// The dialog gives its page the document host CCustomBrowse (custom_browse.h).
//
// CHomePage holds the main window's home tab: its list control and the home page's browser.
#pragma once

#include <string>

#include "client/core/ui/custom_browse.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/duiwnd.h"
#include "platform/com.h"

namespace core {

// The message the login dialog posts to its owner when it has seen a login.
constexpr UINT kLoginSeenMessage = win::WM_USER + 2;
// The login dialog's check timer.
constexpr UINT_PTR kLoginTimerId = 1;
constexpr UINT kLoginTimerMs = 1000;

// The site's login page and the member's own page, from the hosts of site.ini.
std::wstring LoginPageUrl();
std::wstring MemberHomeUrl();

class CLogin : public uibase::CDUIWnd, public CCustomBrowse {
 public:
  explicit CLogin(HWND owner);
  ~CLogin() override;

  // 1 after a login was seen (or Escape), 0 when the dialog went another way.
  int DoModal();

  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Forgets that the member page was handed over (tests only: it happens once per process).
  static void ResetMemberPageHandOverForTesting();

 private:
  void CreateBrowser();
  void AttachUiHandler();
  void CheckLoginDone();
  int RunModalLoop();
  void SetDocument(DuiLib::IHTMLDocument2* document);
  void BringOwnerToTop();

  HWND owner_;
  DuiLib::IWebBrowser2* browser_ = nullptr;
  bool uiHandlerAttached_ = false;
  DuiLib::CControlUI* loadPage_ = nullptr;
  DuiLib::CControlUI* loginWnd_ = nullptr;
  DuiLib::IHTMLDocument2* document_ = nullptr;
};

// Shows the login dialog over `owner` and waits for it (the login window of EnsureLogin).
void RunLoginDialog(HWND owner);

class CHomePage : public uibase::CDUIList {
 public:
  CHomePage();
  ~CHomePage() override;

  DuiLib::IWebBrowser2* GetBrowser() const { return browser_; }
  // Takes over one reference.
  void SetBrowser(DuiLib::IWebBrowser2* browser);

 private:
  DuiLib::IWebBrowser2* browser_ = nullptr;
};

}  // namespace core
