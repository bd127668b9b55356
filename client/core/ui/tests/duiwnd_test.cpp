// The window base driven by the kit's test driver: hit test, system commands, title-bar
// buttons, keys, round corners, placeholders and text widths.
#include "client/core/ui/duiwnd.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/region.h"
#include "windowkit/testing/test_driver.h"

namespace uibase {
namespace {

using DuiLib::testing::UiDriver;

const wchar_t kLayout[] =
    LR"(
<Window size="400,300" caption="0,0,0,30" sizebox="4,4,4,4" roundcorner="6,6">
  <VerticalLayout name="root">
    <HorizontalLayout name="caption_bar" height="30">
      <Label name="title" text="qiro"/>
      <Option name="tab" width="40" group="t"/>
      <Button name="minbtn" width="30"/>
      <Button name="maxbtn" width="30"/>
      <Button name="restorebtn" width="30" visible="false"/>
      <Button name="closebtn" width="30"/>
    </HorizontalLayout>
    <Label name="body" text="body"/>
  </VerticalLayout>
</Window>)";

class TestWnd : public CDUIWnd {
 public:
  explicit TestWnd(std::wstring layout = kLayout) : layout_(std::move(layout)) {}
  ~TestWnd() override {
    if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, bool&) override {
    return BuildOwnLayout(layout_, true) ? 0 : -1;
  }
  LRESULT OnClose(UINT, WPARAM wParam, LPARAM, bool& bHandled) override {
    closeCodes.push_back(static_cast<int>(wParam));
    bHandled = false;
    return 0;
  }
  HWND Open() {
    HWND h = Create(nullptr, L"base", win::WS_OVERLAPPEDWINDOW, 0, 100, 100, 320, 240);
    if (h) ShowWindow();
    UiDriver::Pump();
    return h;
  }
  std::vector<int> closeCodes;

 private:
  std::wstring layout_;
};

LPARAM ScreenPoint(HWND hwnd, int x, int y) {
  POINT pt{x, y};
  win::ClientToScreen(hwnd, &pt);
  return win::MAKELPARAM(pt.x, pt.y);
}

POINT CentreOf(DuiLib::CControlUI* control) {
  const RECT rc = control->GetPos();
  return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

class WindowBase : public ::testing::Test {
 protected:
  void SetUp() override {
    UiDriver::ForgetQuit();
    ASSERT_NE(wnd_.Open(), nullptr);
  }
  void TearDown() override { UiDriver::ForgetQuit(); }
  LRESULT HitTest(POINT pt) {
    return win::SendMessage(wnd_.GetHWND(), win::WM_NCHITTEST, 0,
                            ScreenPoint(wnd_.GetHWND(), pt.x, pt.y));
  }
  TestWnd wnd_;
};

TEST_F(WindowBase, HitTestGivesEdgesCornersAndTheCaptionOutsideButtonsAndOptions) {
  UiDriver ui(wnd_.PaintManager());
  const struct {
    const char* what;
    POINT pt;
    LRESULT expected;
  } cases[] = {
      {"top-left corner", {1, 1}, win::HTTOPLEFT},
      {"top edge", {200, 2}, win::HTTOP},
      {"top-right corner", {398, 1}, win::HTTOPRIGHT},
      {"left edge", {1, 150}, win::HTLEFT},
      {"right edge", {398, 150}, win::HTRIGHT},
      {"bottom-left corner", {2, 298}, win::HTBOTTOMLEFT},
      {"bottom edge", {200, 298}, win::HTBOTTOM},
      {"bottom-right corner", {398, 298}, win::HTBOTTOMRIGHT},
      {"caption over a label", CentreOf(ui.Find(L"title")), win::HTCAPTION},
      {"caption over a button", CentreOf(ui.Find(L"minbtn")), win::HTCLIENT},
      {"caption over an option", CentreOf(ui.Find(L"tab")), win::HTCLIENT},
      {"below the caption", {200, 150}, win::HTCLIENT},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, HitTest(c.pt)) << c.what;

  // A click on the label drags; a click on a button reaches the control.
  EXPECT_FALSE(ui.Click(L"title"));
  EXPECT_EQ(win::HTCAPTION, ui.LastHitTest());
  EXPECT_TRUE(ui.Click(L"tab"));
  EXPECT_TRUE(ui.IsSelected(L"tab"));

  // Maximised, the window offers no sizing edges.
  win::SendMessage(wnd_.GetHWND(), win::WM_SYSCOMMAND, win::SC_MAXIMIZE, 0);
  ASSERT_TRUE(win::IsZoomed(wnd_.GetHWND()));
  EXPECT_EQ(win::HTCLIENT, HitTest({1, 150}));
  EXPECT_EQ(win::HTCLIENT, HitTest({200, 200}));
  EXPECT_EQ(win::HTCAPTION, HitTest({5, 15}));
}

TEST_F(WindowBase, MaximiseAndRestoreSwapTheirButtons) {
  UiDriver ui(wnd_.PaintManager());
  ASSERT_TRUE(ui.Click(L"maxbtn"));
  EXPECT_TRUE(win::IsZoomed(wnd_.GetHWND()));
  EXPECT_FALSE(ui.IsShown(L"maxbtn"));
  EXPECT_TRUE(ui.IsShown(L"restorebtn"));
  // The maximised size is the work area of the window's monitor.
  RECT rc{};
  win::GetWindowRect(wnd_.GetHWND(), &rc);
  win::MONITORINFO info;
  win::GetMonitorInfo(win::MonitorFromWindow(wnd_.GetHWND(), win::MONITOR_DEFAULTTOPRIMARY), &info);
  EXPECT_EQ(info.rcWork.right - info.rcWork.left, rc.right - rc.left);
  EXPECT_EQ(info.rcWork.bottom - info.rcWork.top, rc.bottom - rc.top);

  ASSERT_TRUE(ui.Click(L"restorebtn"));
  EXPECT_FALSE(win::IsZoomed(wnd_.GetHWND()));
  EXPECT_TRUE(ui.IsShown(L"maxbtn"));
  EXPECT_FALSE(ui.IsShown(L"restorebtn"));

  ASSERT_TRUE(ui.Click(L"minbtn"));
  EXPECT_TRUE(win::IsIconic(wnd_.GetHWND()));
  EXPECT_TRUE(ui.Find(L"maxbtn")->IsVisible());  // minimising swaps nothing
}

TEST_F(WindowBase, SystemMenuCloseAndTheCloseButtonEndTheLoopWithoutClosing) {
  win::SendMessage(wnd_.GetHWND(), win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  UiDriver::Pump();
  EXPECT_TRUE(UiDriver::QuitSeen());
  EXPECT_EQ(0, UiDriver::QuitCode());
  EXPECT_TRUE(wnd_.closeCodes.empty());
  EXPECT_TRUE(win::IsWindow(wnd_.GetHWND()));

  UiDriver::ForgetQuit();
  UiDriver ui(wnd_.PaintManager());
  ASSERT_TRUE(ui.Click(L"closebtn"));
  EXPECT_TRUE(UiDriver::QuitSeen());
  EXPECT_EQ(0, UiDriver::QuitCode());
  EXPECT_TRUE(win::IsWindow(wnd_.GetHWND()));
}

TEST_F(WindowBase, ReturnIsTakenAndEscapeClosesWithCodeOne) {
  UiDriver ui(wnd_.PaintManager());
  ui.PressKey(win::VK_RETURN);
  EXPECT_TRUE(wnd_.closeCodes.empty());
  EXPECT_TRUE(win::IsWindow(wnd_.GetHWND()));
  ui.PressKey(win::VK_ESCAPE);
  EXPECT_EQ(std::vector<int>{1}, wnd_.closeCodes);
  EXPECT_FALSE(win::IsWindow(wnd_.GetHWND()));
  EXPECT_FALSE(UiDriver::QuitSeen());
}

TEST(WindowBaseShape, RoundCornersShapeTheWindowAndZeroKeepsItRectangular) {
  TestWnd round;
  ASSERT_NE(round.Open(), nullptr);
  win::SetWindowPos(round.GetHWND(), nullptr, 0, 0, 420, 320, win::SWP_NOMOVE | win::SWP_NOZORDER);
  win::HRGN region = win::CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(win::ERROR, win::GetWindowRgn(round.GetHWND(), region));
  RECT box{};
  win::GetRgnBox(region, &box);
  EXPECT_EQ(421, box.right);
  EXPECT_EQ(321, box.bottom);

  std::wstring square = kLayout;
  square.replace(square.find(L"roundcorner=\"6,6\""), 17, L"roundcorner=\"0,0\"");
  TestWnd plain(square);
  ASSERT_NE(plain.Open(), nullptr);
  win::SetWindowPos(plain.GetHWND(), nullptr, 0, 0, 420, 320, win::SWP_NOMOVE | win::SWP_NOZORDER);
  EXPECT_EQ(win::ERROR, win::GetWindowRgn(plain.GetHWND(), region));
  win::DeleteObject(region);
}

TEST(WindowBaseHints, PlaceholderFollowsTheFieldsColour) {
  DuiLib::CEditUI edit;
  SetEditHint(L"标题", &edit, L"", false);
  EXPECT_EQ(L"标题", edit.GetText());
  EXPECT_EQ(kHintColour, edit.GetTextColor());
  // The user starts typing in a field that shows the hint: it is emptied.
  SetEditHint(L"标题", &edit, L"x", false);
  EXPECT_EQ(L"", edit.GetText());
  EXPECT_EQ(kInputColour, edit.GetTextColor());
  SetEditHint(L"标题", &edit, L"我的视频", false);
  EXPECT_EQ(L"我的视频", edit.GetText());
  // Reset empties first, so the text shows.
  SetEditHint(L"标题", &edit, L"", true);
  EXPECT_EQ(L"标题", edit.GetText());
  SetEditHint(L"标题", &edit, L"新", true);
  EXPECT_EQ(L"新", edit.GetText());
  SetEditHint(L"", &edit, L"", false);
  EXPECT_EQ(L"", edit.GetText());
  EXPECT_EQ(kInputColour, edit.GetTextColor());
  SetEditHint(L"x", nullptr, L"y", true);  // no control: nothing

  DuiLib::CRichEditUI rich;
  SetRichEditHint(L"简介", &rich, L"", true);
  EXPECT_EQ(L"简介", rich.GetText());
  EXPECT_EQ(kHintColour, rich.GetTextColor());
}

TEST(WindowBaseText, MeasureTextWidthUsesTheKitsMetric) {
  TestWnd wnd;
  ASSERT_NE(wnd.Open(), nullptr);
  win::HDC dc = wnd.PaintManager().GetPaintDC();
  ASSERT_NE(nullptr, dc);
  // Headless: 6 pixels per ASCII character and 12 per other character at 12 pixels.
  EXPECT_EQ(12 * 2 + 6 * 3, MeasureTextWidth(L"昵称abc", 12, dc, L"宋体"));
  EXPECT_EQ(0, MeasureTextWidth(L"", 12, dc, L"宋体"));
  EXPECT_EQ(0, MeasureTextWidth(L"abc", 12, nullptr, L"宋体"));
}

}  // namespace
}  // namespace uibase
