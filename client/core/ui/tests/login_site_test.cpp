// The login dialog and the logout against the site emulator, with the headless browser.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/core/ui/login.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "devsite/fixture/devsite.h"
#include "platform/cookies.h"
#include "platform/sync.h"
#include "windowkit/curl_browser.h"

namespace core {
namespace {

using DuiLib::testing::UiDriver;
using uitest::PumpUntil;

// The owner of the login dialog: counts the dialog's WM_USER+2.
class OwnerWnd : public uibase::CDUIWnd {
 public:
  ~OwnerWnd() override {
    if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, bool&) override {
    return BuildOwnLayout(L"<Window size=\"500,400\"><VerticalLayout/></Window>", false) ? 0 : -1;
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM, LPARAM, bool& bHandled) override {
    bHandled = false;
    if (uMsg == kLoginSeenMessage) ++loginsSeen;
    return 0;
  }
  int loginsSeen = 0;
};

// The dialog's browser, found once its window has appeared.
DuiLib::CCurlBrowser* DialogBrowser(DuiLib::CPaintManagerUI& pm) {
  DuiLib::CControlUI* control = pm.FindControl(L"login_page");
  auto* host =
      control ? static_cast<DuiLib::CActiveXUI*>(control->GetInterface(L"ActiveX")) : nullptr;
  DuiLib::IWebBrowser2* browser = nullptr;
  if (!host || host->GetControl(&browser) != 0 || !browser) return nullptr;
  browser->Release();  // the host keeps its own reference
  return static_cast<DuiLib::CCurlBrowser*>(browser);
}

// Tells of every page a browser has loaded (on the browser's thread).
class LoadedPages : public DuiLib::IWebBrowserEvents {
 public:
  void DocumentComplete(const std::wstring& url) override {
    if (loaded) loaded(url);
  }
  std::function<void(const std::wstring&)> loaded;
};

class LoginSiteTest : public devsite::EmulatorTest, public uitest::MainWindowHarness {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    Start(Site().SiteIni());
    DuiLib::SetBrowserFactory(nullptr);  // the headless browser loads the site's pages
    CLogin::ResetMemberPageHandOverForTesting();
    ASSERT_NE(nullptr, owner_.Create(nullptr, L"owner", win::WS_OVERLAPPEDWINDOW, 0));
    owner_.ShowWindow();
    UiDriver::Pump();
  }
  void TearDown() override {
    Finish();
    win::DestroyWindow(owner_.GetHWND());
  }
  std::wstring Url(const std::string& role, const std::string& path) {
    return win::detail::FromUtf8(Site().HttpUrl(role, path));
  }
  // Runs a login dialog as a member meets it and answers what DoModal answered. The dialog
  // shows its page at a check once the browser has a document, and that check loads the login
  // page anew (abandoning a navigation under way): `act` is called once that page has loaded,
  // as only then can a member fill in the form. With `clock` (a manual clock, installed), the
  // dialog checks only when the test lets it: once at the start and once after each page
  // that loaded but the one with the form, so that no check falls between the hops of a
  // navigation. The addresses the dialog's browser opened in new windows are kept in
  // newWindows_.
  int RunDialog(const std::function<void(DuiLib::CPaintManagerUI&)>& act,
                win::ManualClock* clock = nullptr) {
    DuiLib::CCurlBrowser* browser = nullptr;
    LoadedPages pages;
    bool acted = false;
    uitest::OnWindowInit watch([&](DuiLib::CPaintManagerUI& pm) {
      if (browser || !pm.FindControl(L"login_page")) return;
      browser = DialogBrowser(pm);
      ASSERT_NE(nullptr, browser);
      browser->AddRef();
      pages.loaded = [&, dialog = &pm](const std::wstring&) {
        DuiLib::CControlUI* form = dialog->FindControl(L"login_wnd");
        if (!acted && form && form->IsVisible()) {
          acted = true;
          act(*dialog);
          return;
        }
        if (clock) clock->Advance(std::chrono::milliseconds(kLoginTimerMs));
      };
      browser->Advise(&pages);
      // The first check, for the page that may have loaded before the sink was there.
      if (clock) clock->Advance(std::chrono::milliseconds(kLoginTimerMs));
    });
    CLogin login(owner_.GetHWND());
    const int answer = login.DoModal();
    newWindows_.clear();
    if (browser) {
      browser->Unadvise(&pages);
      newWindows_ = browser->NewWindowAddresses();
      browser->Release();
    }
    return answer;
  }
  // The member fills in the site's login form and sends it.
  static void SubmitForm(DuiLib::CPaintManagerUI& pm, const char* next) {
    DuiLib::CCurlBrowser* browser = DialogBrowser(pm);
    ASSERT_NE(nullptr, browser);
    const std::wstring action = L"http://" + SiteConfig::Host(L"main") + L"/qiro/login.php";
    browser->Navigate(action, 0, L"",
                      std::string("member=demo&domain=devsite.qiro&nickname=%E6%BC%94%E7%A4%BA"
                                  "%E7%94%A8%E6%88%B7&next=") +
                          next);
  }

  OwnerWnd owner_;
  std::vector<std::wstring> newWindows_;
};

TEST_F(LoginSiteTest, LoggingInOnThePageTellsTheOwnerWithinAboutASecondAndAnswersOne) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, RunDialog([](DuiLib::CPaintManagerUI& pm) { SubmitForm(pm, "stay"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(L"demo", GetMemberId());
  UiDriver::Pump();
  EXPECT_EQ(1, owner_.loginsSeen);
  EXPECT_TRUE(win::IsWindowEnabled(owner_.GetHWND()));
}

TEST_F(LoginSiteTest, CloseButtonAnswersZeroAndTellsTheOwnerNothing) {
  EXPECT_EQ(0, RunDialog([](DuiLib::CPaintManagerUI& pm) { UiDriver(pm, false).Click(L"close"); }));
  UiDriver::Pump();
  EXPECT_EQ(0, owner_.loginsSeen);
  EXPECT_EQ(L"", GetMemberId());
}

// The dialog checks on a manual clock here: a check between the login's answer (the cookie)
// and the member page it moves to would close the dialog before the page came.
TEST_F(LoginSiteTest, MemberPageIsHandedOverOncePerProcess) {
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  EXPECT_EQ(0, RunDialog([](DuiLib::CPaintManagerUI& pm) { SubmitForm(pm, "home"); }, &clock));
  EXPECT_EQ(std::vector<std::wstring>{MemberHomeUrl()}, newWindows_);
  UiDriver::Pump();
  EXPECT_GE(owner_.loginsSeen, 1);

  // A second dialog of the same process that reaches the member page only closes.
  win::cookies::Remove(L"member_id", L"127.0.0.1", L"/");
  ASSERT_EQ(L"", GetMemberId());
  EXPECT_EQ(1, RunDialog([](DuiLib::CPaintManagerUI& pm) { SubmitForm(pm, "home"); }, &clock));
  EXPECT_TRUE(newWindows_.empty());
}

// ---- logout from the main window ----

class LogoutSiteTest : public LoginSiteTest {
 protected:
  // Clicks "loginOut", confirms, and answers the failure box when it comes; the captions seen.
  std::vector<std::wstring> ClickLogout() {
    std::vector<std::wstring> captions;
    uitest::OnWindowInit answer([&](DuiLib::CPaintManagerUI& pm) {
      UiDriver box(pm, false);
      captions.push_back(box.Text(L"caption"));
      box.Click(L"ok");
    });
    Ui().Find(L"loginOk")->SetVisible(true);
    EXPECT_TRUE(Ui().Click(L"loginOut"));
    return captions;
  }
  void LoggedIn() {
    LogIn(L"demo", L"%E6%BC%94%E7%A4%BA");
    Open();
    ASSERT_TRUE(Ui().IsShown(L"loginOk"));
    ASSERT_TRUE(Ui().Click(L"videoupload"));
    log_.Clear();
  }
};

TEST_F(LogoutSiteTest, SuccessShowsTheLoggedOutLabelsAndStopsTheUploads) {
  LoggedIn();
  EXPECT_EQ(std::vector<std::wstring>{L"退出提示"}, ClickLogout());
  EXPECT_EQ(L"", GetMemberId());
  EXPECT_TRUE(Ui().IsShown(L"loginNo"));
  EXPECT_EQ(L"", LoginSession::Cookies());
  EXPECT_EQ(
      (std::vector<std::wstring>{L"upload.StopAll", L"photo.StopAll", L"upload.ShowEmptyView 1"}),
      log_.Calls());
}

TEST_F(LogoutSiteTest, FailuresShowTheBoxAndKeepTheMemberAndTheLists) {
  const struct {
    const char* what;
    devsite::Fault fault;
    win::DWORD waitMs;
  } cases[] = {
      {"the member cookie survives", devsite::Fault::Status("member", "/php/logout.php", 200),
       20000},
      {"a server error", devsite::Fault::Status("member", "/php/logout.php", 500), 20000},
      {"no answer within the bound", devsite::Fault::Delay("member", "/php/logout.php", 30000),
       400},
  };
  for (const auto& c : cases) {
    ASSERT_GE(Site().SetFault(c.fault), 0) << c.what;
    MainWndOptions options = Options();
    options.logoutWaitMs = c.waitMs;
    LogIn(L"demo", L"x");
    window_.reset();
    Open(std::move(options));
    log_.Clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ((std::vector<std::wstring>{L"退出提示", L"退出失败"}), ClickLogout()) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << c.what;
    EXPECT_EQ(L"demo", GetMemberId()) << c.what;
    EXPECT_TRUE(Ui().IsShown(L"loginOk")) << c.what;
    EXPECT_TRUE(log_.Matching(L"upload.StopAll").empty()) << c.what;
    Site().ClearFaults();
  }
}

TEST_F(LogoutSiteTest, RefusedConnectionIsAFailure) {
  // Nothing listens on the discard port of loopback.
  const std::string ini = Site().SiteIni() + ".refused.ini";
  {
    std::ifstream in(Site().SiteIni());
    std::ofstream out(ini);
    for (std::string line; std::getline(in, line);) {
      out << (line.rfind("member=", 0) == 0 ? "member=127.0.0.1:9" : line) << "\n";
    }
  }
  SiteConfig::SetPath(win::detail::FromUtf8(ini));
  LoggedIn();
  EXPECT_EQ((std::vector<std::wstring>{L"退出提示", L"退出失败"}), ClickLogout());
  EXPECT_TRUE(Ui().IsShown(L"loginOk"));
  SiteConfig::SetPath(win::detail::FromUtf8(Site().SiteIni()));
  std::remove(ini.c_str());
}

}  // namespace
}  // namespace core
