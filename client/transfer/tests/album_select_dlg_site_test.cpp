// The album dialog against the emulator's album host: the list before and after the window is
// there, the modal results, the window's heights, album creation, and a dialog that goes while
// its list is still on the way.
#include "client/transfer/album_select_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/ui/tests/ui_test_support.h"
#include "client/transfer/tests/list_window_support.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "windowkit/testing/test_driver.h"

namespace transfer {
namespace {

using DuiLib::testing::ModalAnswers;
using DuiLib::testing::UiDriver;
using DuiLib::testing::WhenWindowShown;

using testing::PumpFor;

// Records the sender-less notifications of a paint manager ("statistics:28").
class Recorder : public DuiLib::INotifyUI {
 public:
  void Notify(DuiLib::TNotifyUI& msg) override {
    seen.push_back(win::detail::ToUtf8(msg.sType) + ":" + std::to_string(msg.wParam));
  }
  std::vector<std::string> seen;
};

class AlbumDialog : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    core::SiteConfig::SetPath(win::Utf8ToWide(Site().SiteIni()));
    core::LoginSession::SetCookies(L"member_id=" + Member() + L"%40devsite.qiro");
    uitest::UseProgramSkin();
    UiDriver::ForgetQuit();
    main_.AddNotifier(&recorder_);
  }
  void TearDown() override {
    ModalAnswers::Reset();
    core::LoginSession::Free();
    core::SiteConfig::SetPath(L"");
    EXPECT_TRUE(PumpFor([] { return RunningAlbumListThreads() == 0; }));
  }
  // Each test its own member, so that albums made by one are not seen by another.
  std::wstring Member() const {
    return win::Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  std::vector<std::string> Calls(const std::string& call) const {
    std::vector<std::string> lines;
    for (const std::string& line : Site().RecordLines("album")) {
      if (line.find("\"call\": \"" + call + "\"") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  int ClientHeight(CAlbumSelectDlg& dialog) const {
    win::RECT rc{};
    win::GetClientRect(dialog.GetHWND(), &rc);
    return rc.bottom - rc.top;
  }
  // Opens the dialog modelessly with its list arrived.
  void Open(CAlbumSelectDlg& dialog) {
    dialog.StartAlbumListThread();
    ASSERT_NE(dialog.Create(nullptr, L"album_select", win::WS_OVERLAPPEDWINDOW, 0), nullptr);
    dialog.ShowWindow();
    ASSERT_TRUE(PumpFor([&] {
      auto* combo = static_cast<DuiLib::CComboUI*>(
          dialog.PaintManager().FindControl(L"album_select")->GetInterface(L"Combo"));
      return combo->GetCount() > 0;
    }));
  }

  DuiLib::CPaintManagerUI main_;
  Recorder recorder_;
};

// The list that came before the window fills the combo at "windowinit"; "select_ok" answers 1
// and the album, "close" and Alt+F4 answer 2.
TEST_F(AlbumDialog, ModalResults) {
  struct Case {
    const char* name;
    std::function<void(DuiLib::CPaintManagerUI&)> act;
    unsigned result;
    bool chosen;
  };
  const Case cases[] = {
      {"select_ok", [](DuiLib::CPaintManagerUI& m) { UiDriver(m, false).Click(L"select_ok"); }, 1,
       true},
      {"close", [](DuiLib::CPaintManagerUI& m) { UiDriver(m, false).Click(L"close"); }, 2, false},
      {"Alt+F4",
       [](DuiLib::CPaintManagerUI& m) {
         UiDriver(m, false).PressKey(win::VK_F4, DuiLib::testing::kAlt);
       },
       2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAlbumSelectDlg dialog(&main_);
    dialog.StartAlbumListThread();
    ASSERT_TRUE(PumpFor([] { return RunningAlbumListThreads() == 0; }));
    std::wstring shown;
    WhenWindowShown answer([&](DuiLib::CPaintManagerUI& m) {
      shown = m.FindControl(L"album_select")->GetText();
      c.act(m);
    });
    ASSERT_NE(dialog.Create(nullptr, L"album_select", win::WS_OVERLAPPEDWINDOW, 0), nullptr);
    dialog.CenterWindow();
    EXPECT_EQ(dialog.ShowModal(), c.result);
    EXPECT_EQ(shown, L"默认相册");
    ASSERT_EQ(dialog.Albums().size(), 1u);
    EXPECT_EQ(dialog.SelectedAlbumId(), c.chosen ? dialog.Albums()[0].id : 0);
  }
}

TEST_F(AlbumDialog, PasswordRowGrowsTheWindow) {
  CAlbumSelectDlg dialog(&main_);
  Open(dialog);
  UiDriver ui(dialog.PaintManager());
  EXPECT_EQ(ClientHeight(dialog), kAlbumDialogHeight);
  ASSERT_TRUE(ui.Click(L"create_album"));
  EXPECT_TRUE(ui.IsShown(L"pad_two"));
  EXPECT_FALSE(ui.IsShown(L"pad_one"));
  ASSERT_TRUE(ui.PickComboItem(L"access_rigth", 1));
  EXPECT_EQ(ClientHeight(dialog), kAlbumDialogPasswordHeight);
  EXPECT_TRUE(ui.IsShown(L"hlayout_password"));
  ASSERT_TRUE(ui.PickComboItem(L"access_rigth", 2));
  EXPECT_EQ(ClientHeight(dialog), kAlbumDialogHeight);
  EXPECT_FALSE(ui.IsShown(L"hlayout_password"));
  ASSERT_TRUE(ui.PickComboItem(L"access_rigth", 1));
  ASSERT_TRUE(ui.Click(L"create_cancel"));
  EXPECT_TRUE(ui.IsShown(L"pad_one"));
  EXPECT_EQ(ClientHeight(dialog), kAlbumDialogHeight);
  EXPECT_EQ(recorder_.seen, std::vector<std::string>{"statistics:28"});
}

TEST_F(AlbumDialog, CreatesAnAlbumAndShowsItInTheList) {
  CAlbumSelectDlg dialog(&main_);
  Open(dialog);
  UiDriver ui(dialog.PaintManager());
  ASSERT_TRUE(ui.Click(L"create_album"));
  ASSERT_TRUE(ui.Type(L"album_name", L"长城 & 故宫"));
  ASSERT_TRUE(ui.Type(L"album_description", L"北京"));
  ASSERT_TRUE(ui.PickComboItem(L"access_rigth", 1));
  ASSERT_TRUE(ui.PickComboItem(L"comment_rigth", 2));
  ASSERT_TRUE(ui.Type(L"access_pwd", L"p=1"));
  ASSERT_TRUE(ui.Click(L"create_ok"));
  ASSERT_TRUE(PumpFor([&] { return dialog.Albums().size() == 2; }));
  ASSERT_TRUE(PumpFor([&] { return ui.Text(L"album_select") == L"默认相册"; }));
  EXPECT_EQ(dialog.Albums()[1].name, L"长城 & 故宫");
  EXPECT_TRUE(ui.IsShown(L"pad_one"));
  EXPECT_EQ(ClientHeight(dialog), kAlbumDialogHeight);
  const auto created = Calls("createAlbum");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_NE(created[0].find("\"title\": \"\\u957f\\u57ce & \\u6545\\u5bab\""), std::string::npos)
      << created[0];
  EXPECT_NE(created[0].find("\"vispass\": \"p=1\""), std::string::npos) << created[0];
  EXPECT_NE(created[0].find("\"visibility\": \"1\""), std::string::npos) << created[0];
  EXPECT_NE(created[0].find("\"comment\": \"2\""), std::string::npos) << created[0];
  // The body went as GBK, every value escaped.
  bool sawBody = false;
  for (const auto& logged : Site().Requests()) {
    if (logged.path != "/album/api/createAlbum.php") continue;
    sawBody = true;
    EXPECT_EQ(logged.body,
              "title=%B3%A4%B3%C7%20%26%20%B9%CA%B9%AC&desc=%B1%B1%BE%A9&visibility=1&vispass="
              "p%3D1&comment=2");
  }
  EXPECT_TRUE(sawBody);
  EXPECT_EQ(recorder_.seen, (std::vector<std::string>{"statistics:28", "statistics:31"}));
}

// What is missing gets the focus and nothing is sent; a refused or failed creation is told in
// its box and the creation page stays.
TEST_F(AlbumDialog, CreationRefusals) {
  struct Case {
    const char* name;
    std::wstring title, description, password;
    int visibility;
    const char* focus;  // the field that gets the focus, or null: a request is made
    const char* reply;  // served in place of the reply
    int status;         // a status fault
    const char* box;    // "caption|text" of the message box
  };
  const Case cases[] = {
      {"no title", L"", L"d", L"", 0, "album_name", nullptr, 0, nullptr},
      {"no description", L"t", L"", L"", 0, "album_description", nullptr, 0, nullptr},
      {"password chosen, none given", L"t", L"d", L"", 1, "access_pwd", nullptr, 0, nullptr},
      {"the site answers 0", L"t", L"d", L"", 0, nullptr, "0", 0, "创建提示|创建相册目录失败"},
      {"the site answers 404", L"t", L"d", L"", 0, nullptr, nullptr, 404,
       "Qiro2.0.9.0|创建相册目录失败"},
      {"a text GBK cannot write", L"t\U0001F600", L"d", L"", 0, nullptr, nullptr, 0,
       "创建提示|创建相册目录失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::remove(Site().ServedPath("album", "/album/api/createAlbum.php").c_str());
    if (c.reply) Site().ServeFile("album", "/album/api/createAlbum.php", c.reply);
    if (c.status)
      Site().SetFault(devsite::Fault::Status("album", "/album/api/createAlbum.php", c.status));
    CAlbumSelectDlg dialog(&main_);
    Open(dialog);
    UiDriver ui(dialog.PaintManager());
    ASSERT_TRUE(ui.Click(L"create_album"));
    if (!c.title.empty()) {
      ASSERT_TRUE(ui.Type(L"album_name", c.title));
    }
    if (!c.description.empty()) {
      ASSERT_TRUE(ui.Type(L"album_description", c.description));
    }
    ASSERT_TRUE(ui.PickComboItem(L"access_rigth", c.visibility));
    std::string box;
    {
      WhenWindowShown answer([&](DuiLib::CPaintManagerUI& m) {
        box = win::detail::ToUtf8(m.FindControl(L"caption")->GetText() + L"|" +
                                  m.FindControl(L"msg")->GetText());
        UiDriver(m, false).Click(L"ok");
      });
      ASSERT_TRUE(ui.Click(L"create_ok"));
    }
    EXPECT_EQ(box, c.box ? c.box : "");
    if (c.focus) {
      DuiLib::CControlUI* focused = dialog.PaintManager().GetFocus();
      EXPECT_EQ(focused ? focused->GetName() : L"", win::Utf8ToWide(c.focus));
    }
    const bool sent = !c.focus && std::string(c.name).find("GBK") == std::string::npos;
    int requests = 0;
    for (const auto& logged : Site().Requests())
      requests += logged.path == "/album/api/createAlbum.php";
    EXPECT_EQ(requests, sent ? 1 : 0);
    EXPECT_TRUE(ui.IsShown(L"pad_two"));
    std::remove(Site().ServedPath("album", "/album/api/createAlbum.php").c_str());
  }
}

// The dialog may go while its list is still on the way: it does not wait, and the thread that
// gets the list later touches nothing of it.
TEST_F(AlbumDialog, ClosingWhileTheListIsDelayed) {
  Site().SetFault(devsite::Fault::Delay("album", "/album/api/albumsList.php", 1500));
  const auto before = std::chrono::steady_clock::now();
  {
    CAlbumSelectDlg dialog(&main_);
    dialog.StartAlbumListThread();
    ASSERT_NE(dialog.Create(nullptr, L"album_select", win::WS_OVERLAPPEDWINDOW, 0), nullptr);
    dialog.ShowWindow();
    UiDriver::Pump();
    EXPECT_EQ(RunningAlbumListThreads(), 1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_TRUE(PumpFor([] { return RunningAlbumListThreads() == 0; }));
  EXPECT_EQ(Calls("albumsList").size(), 1u);
}

}  // namespace
}  // namespace transfer
