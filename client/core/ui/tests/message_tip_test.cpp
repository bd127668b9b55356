#include "client/core/ui/message_tip.h"

#include <gtest/gtest.h>

#include "client/core/ui/tests/ui_test_support.h"

namespace core {
namespace {

using DuiLib::testing::UiDriver;

// What the box showed when it appeared.
struct Seen {
  std::wstring caption, text;
  bool ok = false, cancel = false, runOk = false, runInfo = false, runError = false;
  int windows = 0;
};

// Opens a box whose first appearance is read into `seen` and answered by `answer`.
int Ask(Seen& seen, const std::function<void(UiDriver&)>& answer, HWND owner,
        const std::wstring& caption, const std::wstring& text, int buttons, int icon) {
  uitest::OnWindowInit watch([&](DuiLib::CPaintManagerUI& pm) {
    ++seen.windows;
    UiDriver ui(pm, false);
    seen.caption = ui.Text(L"caption");
    seen.text = ui.Text(L"msg");
    seen.ok = ui.IsShown(L"ok");
    seen.cancel = ui.IsShown(L"cancle");
    seen.runOk = ui.IsShown(L"runOK");
    seen.runInfo = ui.IsShown(L"runInfo");
    seen.runError = ui.IsShown(L"runError");
    answer(ui);
  });
  return ShowMessageTip(owner, caption, text, buttons, icon);
}

class MessageTipTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::UseProgramSkin(); }
};

TEST_F(MessageTipTest, OneButtonShowsOkAndTheCloseButtonStillAnswersTwo) {
  Seen seen;
  EXPECT_EQ(2, Ask(
                   seen, [](UiDriver& ui) { ui.Click(L"close"); }, nullptr, L"", L"已保存", 1,
                   kTipSuccess));
  EXPECT_EQ(1, seen.windows);
  EXPECT_EQ(L"提示", seen.caption);  // an empty caption shows the default
  EXPECT_EQ(L"已保存", seen.text);
  EXPECT_TRUE(seen.ok);
  EXPECT_FALSE(seen.cancel);
  EXPECT_TRUE(seen.runOk);
  EXPECT_FALSE(seen.runInfo || seen.runError);

  Seen again;
  EXPECT_EQ(1, Ask(
                   again, [](UiDriver& ui) { ui.Click(L"ok"); }, nullptr, L"", L"x", 1, kTipInfo));
  EXPECT_TRUE(again.runInfo);
}

TEST_F(MessageTipTest, TwoButtonsWithTheErrorPictureAnswerOkOneAndCancelTwo) {
  Seen seen;
  EXPECT_EQ(1, Ask(
                   seen, [](UiDriver& ui) { ui.Click(L"ok"); }, nullptr, L"关闭提示",
                   L"有任务正在执行，是否关闭qiro?", 2, kTipError));
  EXPECT_EQ(L"关闭提示", seen.caption);
  EXPECT_TRUE(seen.ok && seen.cancel && seen.runError);
  EXPECT_FALSE(seen.runOk || seen.runInfo);

  EXPECT_EQ(
      2, Ask(
             seen, [](UiDriver& ui) { ui.Click(L"cancle"); }, nullptr, L"c", L"t", 2, kTipError));
  // Another icon code shows no picture.
  Seen none;
  Ask(
      none, [](UiDriver& ui) { ui.Click(L"ok"); }, nullptr, L"c", L"t", 2, 64);
  EXPECT_FALSE(none.runOk || none.runInfo || none.runError);
}

// The owner of a box, a plain window of the base.
class OwnerWnd : public uibase::CDUIWnd {
 public:
  ~OwnerWnd() override {
    if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, bool&) override {
    return BuildOwnLayout(L"<Window size=\"300,200\"><VerticalLayout/></Window>", false) ? 0 : -1;
  }
};

TEST_F(MessageTipTest, AltF4AnswersZeroAndBringsTheOwnerToTheFront) {
  OwnerWnd owner;
  ASSERT_NE(nullptr, owner.Create(nullptr, L"owner", win::WS_OVERLAPPEDWINDOW, 0));
  owner.ShowWindow();
  UiDriver::Pump();
  Seen seen;
  bool ownerDisabled = false;
  EXPECT_EQ(0, Ask(
                   seen,
                   [&](UiDriver& ui) {
                     ownerDisabled = !win::IsWindowEnabled(owner.GetHWND());
                     ui.PressKey(win::VK_F4, DuiLib::testing::kAlt);
                   },
                   owner.GetHWND(), L"c", L"t", 2, kTipInfo));
  EXPECT_TRUE(ownerDisabled);  // modal to its owner while open
  EXPECT_TRUE(win::IsWindowEnabled(owner.GetHWND()));
  EXPECT_EQ(owner.GetHWND(), win::GetForegroundWindow());
}

TEST_F(MessageTipTest, SkinWithoutSomeControlsShowsItsOwnTextsAndTheButtonsAnswer) {
  uitest::TempFolder skin;
  std::string layout = uitest::ProgramLayout("tip.xml");
  const std::string info = "name=\"runInfo\"";
  layout.replace(layout.find(info), info.size(), "name=\"gone\"");
  skin.Write("tip.xml", layout);
  uitest::UseSkinFolder(skin.Path());

  Seen seen;
  EXPECT_EQ(
      2, Ask(
             seen, [](UiDriver& ui) { ui.Click(L"cancle"); }, nullptr, L"c", L"变了", 1, kTipInfo));
  EXPECT_EQ(L"提示", seen.caption);  // the layout's text, not the caption asked for
  EXPECT_EQ(L"", seen.text);
  EXPECT_TRUE(seen.cancel);  // one button asked, but nothing was applied

  // A skin without the layout shows no box at all.
  uitest::TempFolder empty;
  uitest::UseSkinFolder(empty.Path());
  Seen nothing;
  EXPECT_EQ(0, Ask(
                   nothing, [](UiDriver&) {}, nullptr, L"c", L"t", 1, kTipInfo));
  EXPECT_EQ(0, nothing.windows);
}

}  // namespace
}  // namespace core
