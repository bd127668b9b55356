// The dialog framework: data exchange, commands from clicks and from other programs, timers,
// closing, the layout's failure, positions, and the program object.
#include "windowkit/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/sync.h"
#include "platform/utf8.h"
#include "windowkit/label.h"
#include "windowkit/testing/test_driver.h"

namespace DuiLib {
namespace {

using testing::UiDriver;
using testing::WhenWindowShown;

constexpr DialogTemplate kTemplate{L"测试对话框",
                                   LR"(
<Window size="320,200">
  <VerticalLayout>
    <Edit name="1004" height="24"/>
    <CheckBox name="1003" text="again" height="20"/>
    <HorizontalLayout height="24">
      <Button name="1001" text="go"/>
      <Button name="1002" text="off" enabled="false"/>
      <Button name="1005" text="gone" visible="false"/>
    </HorizontalLayout>
    <Label name="1008" text="60" height="20"/>
    <Button name="1" text="OK" height="24"/>
  </VerticalLayout>
</Window>)"};

class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(kTemplate) {}

  std::wstring name = L"初始";
  BOOL again = win::TRUE;
  std::vector<int> commands;
  bool checkedAtCommand = true;  // the check box's state when its command arrived
  std::atomic<int> ticks{0};
  std::function<void(TestDialog&)> atInit;
  std::function<void(TestDialog&, UINT_PTR)> atTimer;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1004, name);
    DDX_Check(dx, 1003, again);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (atInit) atInit(*this);
    return win::TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = win::LOWORD(wParam);
    commands.push_back(id);
    if (id == 1003) {
      checkedAtCommand = static_cast<CCheckBoxUI*>(GetDlgItem(1003))->GetCheck();
    }
    return CDialog::OnCommand(wParam, lParam);
  }
  void OnTimer(UINT_PTR id) override {
    ++ticks;
    if (atTimer) atTimer(*this, id);
  }
};

TEST(Dialog, MembersGoIntoTheControlsAndOkTakesTheirValuesBack) {
  TestDialog dialog;
  std::wstring shownName;
  bool shownChecked = false;
  WhenWindowShown shown([&](CPaintManagerUI& pm) {
    UiDriver ui(pm, false);
    shownName = ui.Text(L"1004");
    shownChecked = ui.IsSelected(L"1003");
    dialog.SetDlgItemText(1004, L"");
    pm.SetFocus(pm.FindControl(L"1004"));  // the driver types only into the focused field
    ui.Type(L"1004", L"新名字");
    ui.Click(L"1003");
    ui.Click(L"1");
  });
  EXPECT_EQ(dialog.DoModal(), win::IDOK);
  EXPECT_EQ(shownName, L"初始");
  EXPECT_TRUE(shownChecked);
  EXPECT_EQ(dialog.name, L"新名字");
  EXPECT_EQ(dialog.again, win::FALSE);
  EXPECT_EQ(dialog.commands, (std::vector<int>{1003, 1}));
  EXPECT_FALSE(dialog.checkedAtCommand);  // the new state is set before the command
  EXPECT_FALSE(win::IsWindow(dialog.GetHWND()));
}

TEST(Dialog, ACommandFromOutsideActsAsAClickOnTheControlItNames) {
  TestDialog dialog;
  WhenWindowShown shown([&](CPaintManagerUI& pm) {
    const HWND hwnd = pm.GetPaintWindow();
    for (WPARAM id : {1003, 1002, 1005, 1008, 1001, 2})
      win::PostMessage(hwnd, win::WM_COMMAND, id, 0);
  });
  // The check box toggles, the disabled and the hidden button and the label do nothing, the
  // button is clicked, and IDCANCEL (no control) ends the dialog through OnCancel.
  EXPECT_EQ(dialog.DoModal(), win::IDCANCEL);
  EXPECT_EQ(dialog.commands, (std::vector<int>{1003, 1001, 2}));
  EXPECT_FALSE(dialog.checkedAtCommand);
  EXPECT_EQ(dialog.again, win::TRUE);  // a cancel takes no values back
}

TEST(Dialog, DialogKeysBecomeCommandsOnlyWhenTheTemplateAsks) {
  // A dialog that keeps Return to itself, as a player whose Return does nothing.
  class KeyDialog : public CDialog {
   public:
    explicit KeyDialog(bool keys)
        : CDialog(DialogTemplate{L"keys", L"<Window size=\"200,100\"><Control/></Window>",
                                 kTemplate.style, kTemplate.exStyle, keys}) {}
    std::vector<std::wstring> seen;

   protected:
    BOOL PreTranslateMessage(win::MSG* msg) override {
      if (msg->message == win::WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(win::VK_TAB)) {
        seen.push_back(L"tab swallowed");
        return win::TRUE;
      }
      return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override { seen.push_back(L"ok"); }
    void OnCancel() override {
      seen.push_back(L"cancel");
      CDialog::OnCancel();
    }
  };
  struct Case {
    bool keys;
    std::vector<std::wstring> seen;
  };
  const Case cases[] = {
      {true, {L"tab swallowed", L"ok", L"cancel"}},
      {false, {L"tab swallowed", L"cancel"}},  // the close at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    KeyDialog dialog(c.keys);
    WhenWindowShown shown([&](CPaintManagerUI& pm) {
      UiDriver ui(pm, false);
      ui.PressKey(win::VK_TAB);
      ui.PressKey(win::VK_RETURN);
      ui.PressKey(win::VK_ESCAPE);
      win::PostMessage(pm.GetPaintWindow(), win::WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(dialog.DoModal(), win::IDCANCEL);
    EXPECT_EQ(dialog.seen, c.seen);
  }
}

TEST(Dialog, ADialogThatStaysHiddenIsNotShownByTheModalLoop) {
  class Hidden : public TestDialog {
   public:
    std::vector<bool> visible;

   protected:
    BOOL OnInitDialog() override {
      TestDialog::OnInitDialog();
      StayHidden();
      PostMessage(win::WM_CLOSE);
      return win::TRUE;
    }
    void OnClose() override {
      visible.push_back(win::IsWindowVisible(GetHWND()) != win::FALSE);
      if (visible.size() == 1) {
        ShowWindow(true);  // the dialog shows itself when it is ready
        PostMessage(win::WM_CLOSE);
        return;
      }
      TestDialog::OnClose();
    }
  } dialog;
  EXPECT_EQ(dialog.DoModal(), win::IDCANCEL);
  EXPECT_EQ(dialog.visible, (std::vector<bool>{false, true}));
}

TEST(Dialog, TimersReachOnTimerAndACloseEndsAsCancel) {
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  TestDialog dialog;
  std::vector<UINT_PTR> ids;
  std::atomic<bool> timerSet{false};
  dialog.atInit = [&timerSet](TestDialog& d) {
    d.SetTimer(0, 1000);
    timerSet = true;
  };
  dialog.atTimer = [&ids](TestDialog& d, UINT_PTR id) {
    ids.push_back(id);
    if (ids.size() == 3) {
      d.KillTimer(0);
      d.PostMessage(win::WM_CLOSE);
    }
  };
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    // The clock starts once the timer runs (a second before it would be lost), then goes on
    // one second at a time, each once the last tick was handled (late ticks would merge).
    const auto start = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!timerSet && std::chrono::steady_clock::now() < start) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int seen = 0; !done && seen < 3;) {
      clock.Advance(std::chrono::milliseconds(1000));
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!done && dialog.ticks == seen && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      seen = dialog.ticks;
    }
  });
  EXPECT_EQ(dialog.DoModal(), win::IDCANCEL);
  done = true;
  ticker.join();
  EXPECT_EQ(ids, (std::vector<UINT_PTR>{0, 0, 0}));
}

TEST(Dialog, PositionsAreInScreenCoordinatesAndABrokenLayoutMakesNoDialog) {
  TestDialog dialog;
  RECT window{};
  RECT edit{};
  RECT pos{};
  dialog.atInit = [&](TestDialog& d) {
    d.MoveWindow(RECT{100, 50, 420, 250});
    d.GetWindowRect(&window);
    d.GetDlgItemWindowRect(1004, &edit);
    pos = d.GetDlgItem(1004)->GetPos();
    EXPECT_FALSE(d.GetDlgItemWindowRect(4711, &edit));
    d.EndDialog(5);
  };
  EXPECT_EQ(dialog.DoModal(), 5);
  EXPECT_EQ(window.left, 100);
  EXPECT_EQ(window.bottom, 250);
  EXPECT_EQ(edit.left, 100 + pos.left);
  EXPECT_EQ(edit.top, 50 + pos.top);
  EXPECT_EQ(edit.bottom - edit.top, 24);

  class Broken : public CDialog {
   public:
    Broken() : CDialog(DialogTemplate{L"x", L"<Window size=\"10,10\">"}) {}
  } broken;
  EXPECT_EQ(broken.DoModal(), -1);
}

TEST(WinApp, RunJoinsTheArgumentsAndAnswersTheExitCode) {
  class App : public CWinApp {
   public:
    std::wstring seen;
    BOOL InitInstance() override {
      seen = m_lpCmdLine;
      return win::FALSE;
    }
    int ExitInstance() override { return 7; }
  } app;
  EXPECT_EQ(AfxGetApp(), &app);
  char program[] = "faultsend";
  char first[] = "/tmp/a b";
  char second[] = "转储.dmp";
  char* argv[] = {program, first, second, nullptr};
  EXPECT_EQ(app.Run(3, argv), 7);
  EXPECT_EQ(app.seen, L"/tmp/a b 转储.dmp");
  // A name from an old archive, in GBK: its bytes arrive as they were, so that the file the
  // system passed is the file the program opens.
  char gbk[] = "/tmp/\xd7\xaa\xb4\xa2.dmp";
  char* named[] = {program, gbk, nullptr};
  app.Run(2, named);
  EXPECT_EQ(win::detail::ToUtf8(app.seen), gbk);
  char* alone[] = {program, nullptr};
  app.Run(1, alone);
  EXPECT_EQ(app.seen, L"");
  app.Run(L"\"/tmp/a  b.flv\"");  // a text as it stands
  EXPECT_EQ(app.seen, L"\"/tmp/a  b.flv\"");
}

}  // namespace
}  // namespace DuiLib
