// Kit windows driven end to end by the test driver: paints, clicks, keys, combos, rows,
// modal loops, sends from other threads and workers changing rows while the window paints.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/message.h"
#include "platform/shell_ui.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "windowkit/testing/test_driver.h"
#include "windowkit/uilib.h"

namespace DuiLib {
namespace {

using testing::ModalAnswers;
using testing::NotificationRecorder;
using testing::UiDriver;

const wchar_t kLayout[] =
    LR"(
<Window size="420,310" caption="0,0,0,30">
  <VerticalLayout name="root">
    <HorizontalLayout name="caption_bar" height="30">
      <Label name="title" text="qiro"/>
      <Button name="closebtn" width="30"/>
    </HorizontalLayout>
    <HorizontalLayout height="30">
      <Button name="ok" text="OK" width="60"/>
      <Button name="off" width="60" enabled="false"/>
      <Button name="gone" width="60" visible="false"/>
      <Option name="tab0" group="tabs" selected="true" width="40"/>
      <Option name="tab1" group="tabs" width="40"/>
      <CheckBox name="check" width="30"/>
    </HorizontalLayout>
    <HorizontalLayout height="30">
      <Edit name="name" width="100"/>
      <RichEdit name="intro" width="100"/>
      <Combo name="combo" width="80">
        <ListLabelElement name="3gp" text="3gp"/>
        <ListLabelElement name="mp4" text="mp4"/>
      </Combo>
    </HorizontalLayout>
    <List name="list">
      <ListContainerElement name="row0" height="30">
        <HorizontalLayout>
          <Label name="cell0" mouse="false"/>
          <Button name="deleteitem" width="30"/>
        </HorizontalLayout>
      </ListContainerElement>
    </List>
  </VerticalLayout>
</Window>)";

class TestWindow : public CWindowWnd, public INotifyUI {
 public:
  explicit TestWindow(std::wstring layout = kLayout) : layout_(std::move(layout)) {}
  ~TestWindow() override {
    if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  }

  const wchar_t* GetWindowClassName() const override { return L"qiro_kit_test"; }
  UINT GetClassStyle() const override { return win::CS_DBLCLKS; }

  LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == win::WM_CREATE) {
      pm.Init(m_hWnd);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(layout_, nullptr, &pm);
      if (!root) return -1;
      pm.AttachDialog(root);
      pm.AddNotifier(this);
      return 0;
    }
    if (msg == win::WM_NCHITTEST) {
      // As the window base does: the caption strip drags, except over buttons.
      POINT pt{win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
      win::ScreenToClient(m_hWnd, &pt);
      const RECT caption = pm.GetCaptionRect();
      if (pt.y >= caption.top && pt.y < caption.bottom) {
        CControlUI* c = pm.FindControl(pt);
        if (c && std::wstring(c->GetClass()) != L"ButtonUI") return win::HTCAPTION;
      }
      return win::HTCLIENT;
    }
    if (onMessage) {
      bool handled = false;
      LRESULT r = onMessage(msg, wParam, lParam, handled);
      if (handled) return r;
    }
    LRESULT result = 0;
    if (pm.MessageHandler(msg, wParam, lParam, result)) return result;
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
  }

  void Notify(TNotifyUI& msg) override {
    if (onNotify) onNotify(msg);
  }

  void OnFinalMessage(HWND) override { ++finalMessages; }

  HWND Open(HWND owner = nullptr) {
    HWND h = Create(owner, L"kit test", win::WS_OVERLAPPEDWINDOW, 0, 0, 0, 400, 300);
    return h;
  }

  CPaintManagerUI pm;
  std::function<void(TNotifyUI&)> onNotify;
  std::function<LRESULT(UINT, WPARAM, LPARAM, bool&)> onMessage;
  int finalMessages = 0;

 private:
  std::wstring layout_;
};

class KitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiDriver::ForgetQuit();
    ASSERT_NE(window_.Open(), nullptr);
    window_.ShowWindow();
    UiDriver::Pump();
  }
  void TearDown() override {
    ModalAnswers::Reset();
    UiDriver::Pump();
  }
  TestWindow window_;
};

TEST_F(KitWindow, FirstPaintSendsWindowInitFromTheRoot) {
  NotificationRecorder late(window_.pm);
  EXPECT_GE(window_.pm.GetPaintCount(), 1u);
  // The layout's size reached the window; "windowinit" came once, before this recorder.
  RECT rc{};
  win::GetClientRect(window_.GetHWND(), &rc);
  EXPECT_EQ(rc.right, 420);
  EXPECT_EQ(rc.bottom, 310);
  win::InvalidateRect(window_.GetHWND(), nullptr, win::FALSE);
  UiDriver::Pump();
  EXPECT_EQ(late.Joined(), L"");

  TestWindow second;
  int inits = 0;
  second.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) {
      EXPECT_EQ(msg.pSender, second.pm.GetRoot());
      ++inits;
    }
  };
  ASSERT_NE(second.Open(), nullptr);
  EXPECT_EQ(inits, 0);  // not before the window shows
  second.ShowWindow();
  UiDriver::Pump();
  EXPECT_EQ(inits, 1);
}

TEST_F(KitWindow, ClicksDeliverWhatARealClickDoes) {
  UiDriver ui(window_.pm);
  NotificationRecorder seen(window_.pm);
  EXPECT_TRUE(ui.Click(L"ok"));
  EXPECT_EQ(seen.Joined(), L"setfocus:ok click:ok");
  seen.Clear();
  EXPECT_TRUE(ui.Click(L"tab1"));
  EXPECT_EQ(seen.Joined(), L"killfocus:ok setfocus:tab1 click:tab1 selectchanged:tab1");
  EXPECT_TRUE(ui.IsSelected(L"tab1"));
  EXPECT_FALSE(ui.IsSelected(L"tab0"));
  seen.Clear();
  // A disabled button takes the press but sends nothing; a hidden one cannot be clicked.
  EXPECT_TRUE(ui.Click(L"off"));
  EXPECT_FALSE(ui.Click(L"gone"));
  EXPECT_FALSE(ui.Click(L"nothing"));
  EXPECT_EQ(seen.Joined(), L"killfocus:tab1");
  seen.Clear();
  // The check box toggles on each click.
  ui.Click(L"check");
  ui.Click(L"check");
  EXPECT_EQ(seen.Joined(),
            L"setfocus:check click:check selectchanged:check click:check "
            L"selectchanged:check");
  EXPECT_FALSE(ui.IsSelected(L"check"));
}

TEST_F(KitWindow, CaptionStripDragsExceptOverButtons) {
  UiDriver ui(window_.pm);
  NotificationRecorder seen(window_.pm);
  EXPECT_FALSE(ui.Click(L"title"));
  EXPECT_EQ(ui.LastHitTest(), win::HTCAPTION);
  EXPECT_TRUE(ui.Click(L"closebtn"));
  EXPECT_EQ(ui.LastHitTest(), win::HTCLIENT);
  EXPECT_EQ(seen.Joined(), L"setfocus:closebtn click:closebtn");
}

TEST_F(KitWindow, TypingAndKeysReachTheFocusedControl) {
  UiDriver ui(window_.pm);
  NotificationRecorder seen(window_.pm);
  ASSERT_TRUE(ui.Type(L"name", L"标题a"));
  EXPECT_EQ(ui.Text(L"name"), L"标题a");
  EXPECT_EQ(seen.Joined(), L"setfocus:name textchanged:name textchanged:name textchanged:name");
  seen.Clear();
  ui.PressKey(win::VK_BACK);
  EXPECT_EQ(ui.Text(L"name"), L"标题");
  ui.PressKey(win::VK_RETURN);
  EXPECT_EQ(seen.Joined(), L"textchanged:name return:name");
  seen.Clear();
  // Tab moves the focus to the next tab stop, Shift+Tab back.
  ui.PressKey(win::VK_TAB);
  EXPECT_EQ(window_.pm.GetFocus(), ui.Find(L"intro"));
  ui.PressKey(win::VK_TAB, testing::kShift);
  EXPECT_EQ(window_.pm.GetFocus(), ui.Find(L"name"));
  EXPECT_EQ(seen.Joined(), L"killfocus:name setfocus:intro killfocus:intro setfocus:name");
  seen.Clear();
  // Space on a focused button clicks it.
  ui.Click(L"ok");
  seen.Clear();
  ui.PressKey(win::VK_SPACE);
  EXPECT_EQ(seen.Joined(), L"click:ok");
}

TEST_F(KitWindow, ComboPickSendsDropDownAndItemSelect) {
  UiDriver ui(window_.pm);
  NotificationRecorder seen(window_.pm);
  ASSERT_TRUE(ui.PickComboItem(L"combo", L"mp4"));
  EXPECT_EQ(ui.Text(L"combo"), L"mp4");
  EXPECT_EQ(seen.Joined(), L"setfocus:combo dropdown:combo itemselect:combo");
  seen.Clear();
  ASSERT_TRUE(ui.PickComboItem(L"combo", 1));
  EXPECT_EQ(seen.Joined(), L"dropdown:combo");
  EXPECT_FALSE(ui.PickComboItem(L"combo", 2));
  EXPECT_FALSE(ui.PickComboItem(L"combo", L"avi"));
}

TEST_F(KitWindow, RowsSendItemClickAndActivateAndMayBeRemovedByTheirButton) {
  UiDriver ui(window_.pm);
  NotificationRecorder seen(window_.pm);
  // The press lands on the row's layout, which hands it to the row.
  ASSERT_TRUE(ui.Click(L"row0"));
  EXPECT_EQ(seen.Joined(), L"setfocus: itemclick:row0 itemselect:list");
  seen.Clear();
  ASSERT_TRUE(ui.DoubleClick(L"row0"));
  EXPECT_EQ(seen.Joined(), L"itemclick:row0 itemactivate:row0");

  auto* list = static_cast<CListUI*>(ui.Find(L"list")->GetInterface(L"List"));
  window_.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"deleteitem") {
      CControlUI* row = msg.pSender->GetParent()->GetParent();
      EXPECT_EQ(std::wstring(row->GetClass()), L"ListContainerElementUI");
      list->Remove(row);  // the button is still running its click: destroyed afterwards
    }
  };
  ASSERT_TRUE(ui.Click(L"deleteitem"));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(ui.Find(L"deleteitem"), nullptr);
  EXPECT_FALSE(ui.Click(L"row0"));
}

TEST_F(KitWindow, DisabledWindowTakesNoInput) {
  UiDriver ui(window_.pm);
  NotificationRecorder seen(window_.pm);
  win::EnableWindow(window_.GetHWND(), win::FALSE);
  EXPECT_FALSE(ui.Click(L"ok"));
  EXPECT_FALSE(ui.PressKey(win::VK_RETURN));
  win::EnableWindow(window_.GetHWND(), win::TRUE);
  EXPECT_EQ(seen.Joined(), L"");
}

TEST_F(KitWindow, DumpShowsTheTree) {
  const wchar_t small[] =
      LR"(<Window size="100,50"><HorizontalLayout name="r">
      <Button name="b" text="Go" width="40"/><Label visible="false"/></HorizontalLayout></Window>)";
  TestWindow w(small);
  ASSERT_NE(w.Open(), nullptr);
  UiDriver ui(w.pm);
  EXPECT_EQ(ui.Dump(),
            L"HorizontalLayoutUI \"r\" (0,0,100,50)\n"
            L"  ButtonUI \"b\" text=\"Go\" (0,0,40,50)\n"
            L"  LabelUI [hidden] (0,0,0,0)\n");
}

// ---- modal loops ----

TEST_F(KitWindow, ShowModalAnswersTheCloseCodeAndEnablesTheOwner) {
  const HWND owner = window_.GetHWND();
  TestWindow dialog;
  bool ownerDisabledWhileModal = false;
  dialog.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender->GetName() == L"ok") {
      ownerDisabledWhileModal = !win::IsWindowEnabled(owner);
      dialog.Close(7);
    }
  };
  ASSERT_NE(dialog.Open(owner), nullptr);
  ModalAnswers::ClickNext(L"ok");
  EXPECT_EQ(dialog.ShowModal(), 7u);
  EXPECT_TRUE(ownerDisabledWhileModal);
  EXPECT_TRUE(win::IsWindowEnabled(owner));
  EXPECT_FALSE(win::IsWindow(dialog.GetHWND()));
  EXPECT_EQ(dialog.finalMessages, 1);
  EXPECT_EQ(ModalAnswers::Pending(), 0u);

  TestWindow second;
  ASSERT_NE(second.Open(owner), nullptr);
  ModalAnswers::CloseNext(3);
  EXPECT_EQ(second.ShowModal(), 3u);
  EXPECT_TRUE(win::IsWindowEnabled(owner));
}

TEST_F(KitWindow, SendFromAnotherThreadIsHandledInsideTheModalLoop) {
  TestWindow dialog;
  std::atomic<HWND> shown{nullptr};
  const std::thread::id ui = std::this_thread::get_id();
  std::thread::id handledOn;
  dialog.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) shown = dialog.GetHWND();
  };
  dialog.onMessage = [&](UINT msg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
    if (msg != win::WM_USER + 7) return 0;
    handled = true;
    handledOn = std::this_thread::get_id();
    return static_cast<LRESULT>(wParam * 6);
  };
  ASSERT_NE(dialog.Open(window_.GetHWND()), nullptr);
  LRESULT answer = 0;
  std::thread worker([&] {
    while (!shown.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    answer = win::SendMessage(shown.load(), win::WM_USER + 7, 7, 0);
    win::PostMessage(shown.load(), win::WM_CLOSE, 9, 0);
  });
  EXPECT_EQ(dialog.ShowModal(), 9u);
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(handledOn, ui);
}

// Messages posted to the thread itself while a modal window is open (a statistics code)
// are not dispatched to nobody: the thread's own loop gets them after the modal loop, in their
// order and before what is posted after it.
TEST_F(KitWindow, ThreadMessagesPostedDuringTheModalLoopReachTheThreadsLoopAfterIt) {
  TestWindow dialog;
  std::atomic<HWND> shown{nullptr};
  dialog.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) shown = dialog.GetHWND();
  };
  ASSERT_NE(dialog.Open(window_.GetHWND()), nullptr);
  const win::DWORD self = win::GetCurrentThreadId();
  std::thread worker([&] {
    while (!shown.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (WPARAM code : {3, 1, 4}) win::PostThreadMessage(self, win::WM_USER + 20, code, 0);
    win::PostMessage(shown.load(), win::WM_CLOSE, 5, 0);
  });
  EXPECT_EQ(dialog.ShowModal(), 5u);
  worker.join();
  win::PostThreadMessage(self, win::WM_USER + 20, 9, 0);
  std::vector<WPARAM> codes;
  win::MSG msg;
  while (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    if (msg.message == win::WM_USER + 20 && !msg.hwnd) codes.push_back(msg.wParam);
  }
  EXPECT_EQ(codes, (std::vector<WPARAM>{3, 1, 4, 9}));
}

TEST_F(KitWindow, QuitInsideTheModalLoopEndsItAndReachesTheOuterLoop) {
  TestWindow dialog;
  dialog.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_WINDOWINIT) win::PostQuitMessage(4);
  };
  ASSERT_NE(dialog.Open(window_.GetHWND()), nullptr);
  EXPECT_EQ(dialog.ShowModal(), 0u);
  EXPECT_TRUE(win::IsWindowEnabled(window_.GetHWND()));
  UiDriver::Pump();
  EXPECT_TRUE(UiDriver::QuitSeen());
  EXPECT_EQ(UiDriver::QuitCode(), 4);
}

TEST_F(KitWindow, PlacementSizeAndIcon) {
  const HWND owner = window_.GetHWND();
  win::SetWindowPos(owner, nullptr, 100, 100, 600, 400, win::SWP_NOZORDER);
  TestWindow dialog(LR"(<Window><Label name="x"/></Window>)");
  ASSERT_NE(dialog.Open(owner), nullptr);
  dialog.ResizeClient(200, 100);
  RECT rc{};
  win::GetClientRect(dialog.GetHWND(), &rc);
  EXPECT_EQ(rc.right, 200);
  EXPECT_EQ(rc.bottom, 100);
  dialog.ResizeClient(-1, 120);
  win::GetClientRect(dialog.GetHWND(), &rc);
  EXPECT_EQ(rc.right, 200);
  EXPECT_EQ(rc.bottom, 120);
  // Over its visible owner; without an owner, in the work area (and never outside it).
  dialog.CenterWindow();
  win::GetWindowRect(dialog.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 300);
  EXPECT_EQ(rc.top, 240);
  TestWindow alone(LR"(<Window><Label name="x"/></Window>)");
  ASSERT_NE(alone.Open(), nullptr);
  alone.ResizeClient(2000, 100);
  alone.CenterWindow();
  win::GetWindowRect(alone.GetHWND(), &rc);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, (1024 - 100) / 2);

  dialog.SetIcon(101);
  auto icon = reinterpret_cast<win::HICON>(
      win::SendMessage(dialog.GetHWND(), win::WM_GETICON, win::ICON_BIG, 0));
  EXPECT_EQ(win::IconResourceNumber(icon), 101);
}

TEST_F(KitWindow, MessageLoopEndsAtTheQuitMessage) {
  win::PostQuitMessage(0);
  CPaintManagerUI::MessageLoop();  // returns
  SUCCEED();
}

TEST_F(KitWindow, SystemMessageBoxAnswersFromTheScript) {
  win::ResetShellUi();
  ModalAnswers::MessageBoxNext(win::IDCANCEL);
  EXPECT_EQ(win::MessageBox(window_.GetHWND(), L"text", L"caption", win::MB_OKCANCEL),
            win::IDCANCEL);
  win::ResetShellUi();
}

// ---- the kit lock ----

TEST_F(KitWindow, WorkersChangeRowsWhileTheWindowPaints) {
  UiDriver ui(window_.pm);
  auto* list = static_cast<CListUI*>(ui.Find(L"list")->GetInterface(L"List"));
  constexpr int kWorkers = 3;
  constexpr int kRounds = 200;
  constexpr int kRemovals = kWorkers * ((kRounds + 2) / 3);
  // Finished rows ahead of the workers' rows, one for each removal, so that RemoveAt(0) never
  // takes (and destroys) a row that its worker is still changing.
  for (int i = 0; i < kRemovals; ++i) {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(20);
    list->Add(row);
  }
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kRounds; ++i) {
        auto* row = new CListContainerElementUI;
        auto* progress = new CProgressUI;
        progress->SetName(L"ProcessNormal");
        row->Add(progress);
        row->SetFixedHeight(20);
        list->Add(row);
        progress->SetValue(i % 101);
        row->SetToolTip(L"worker " + std::to_wstring(w));
        {
          CKitLock lock;  // several changes at once
          progress->SetText(std::to_wstring(i) + L"%");
          progress->SetVisible(i % 2 == 0);
        }
        window_.pm.SendNotify(row, L"updateprogress", static_cast<WPARAM>(i));
        if (i % 3 == 0) list->RemoveAt(0);
      }
      ++done;
    });
  }
  while (done.load() < kWorkers) {
    win::InvalidateRect(window_.GetHWND(), nullptr, win::FALSE);
    UiDriver::Pump();
    window_.pm.FindControl(POINT{50, 150});
    ui.Dump();
  }
  for (auto& t : workers) t.join();
  UiDriver::Pump();
  // Row 0 of the layout and the finished rows, less the removed, plus every worker's rows.
  EXPECT_EQ(list->GetCount(), 1 + kRemovals - kRemovals + kWorkers * kRounds);
}

}  // namespace
}  // namespace DuiLib
