#include "platform/window.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/menu.h"
#include "platform/region.h"
#include "platform/tests/window_test_util.h"

namespace win {
namespace {

using testing::Handler;
using testing::Logging;
using testing::MakeWindow;
using testing::MessageLog;
using testing::TempRuntimeFolder;

class WindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DestroyAll();
    SetMonitors({});
  }
  // Windows go before what their handlers refer to.
  void DestroyAll() {
    for (HWND h : made_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    made_.clear();
  }
  MessageLog log;
  HWND Make(MessageLog* into, LPCWSTR title = L"", DWORD style = WS_OVERLAPPEDWINDOW,
            HWND owner = nullptr, DWORD exStyle = 0) {
    handlers_.push_back(std::make_unique<Handler>(Logging(into)));
    HWND h = MakeWindow(handlers_.back().get(), title, style, owner, exStyle);
    made_.push_back(h);
    return h;
  }
  Handler* Keep(Handler h) {
    handlers_.push_back(std::make_unique<Handler>(std::move(h)));
    return handlers_.back().get();
  }
  TempRuntimeFolder folder_;
  std::vector<std::unique_ptr<Handler>> handlers_;
  std::vector<HWND> made_;
};

TEST_F(WindowTest, CreationSendsItsMessagesWithTheCreateStruct) {
  std::vector<UINT> seen;
  std::wstring nameInCreate;
  int xInCreate = 0;
  Handler* h = Keep([&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    seen.push_back(m);
    if (m == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
      nameInCreate = cs->lpszName;
      xInCreate = cs->x;
    }
    return DefWindowProc(hwnd, m, w, l);
  });
  HWND hwnd = MakeWindow(h, L"Qiro2.0.9.0", WS_OVERLAPPEDWINDOW | 0x10);
  ASSERT_NE(hwnd, nullptr);
  // (WM_GETMINMAXINFO comes first, before this procedure knows its handler.)
  const std::vector<UINT> start(seen.begin(), seen.begin() + 5);
  EXPECT_EQ(start, (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  EXPECT_EQ(nameInCreate, L"Qiro2.0.9.0");
  EXPECT_EQ(xInCreate, 100);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  wchar_t cls[32];
  EXPECT_EQ(GetClassName(hwnd, cls, 32), 15);
  EXPECT_STREQ(cls, L"QiroTestHandler");
  DestroyWindow(hwnd);  // before `seen` goes

  // A refused WM_NCCREATE or WM_CREATE leaves no window.
  for (UINT refuse : {WM_NCCREATE, WM_CREATE}) {
    Handler* r = Keep([refuse](HWND hw, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if (m == refuse) return refuse == WM_CREATE ? -1 : FALSE;
      return DefWindowProc(hw, m, w, l);
    });
    EXPECT_EQ(MakeWindow(r), nullptr);
  }
  EXPECT_EQ(
      CreateWindowEx(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, DestroyTakesOwnedWindowsFirstThenDestroyAndNcDestroy) {
  HWND owner = Make(&log);
  HWND owned = Make(&log, L"", WS_POPUP, owner);
  HWND child = Make(&log, L"", WS_CHILD, owner);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
  EXPECT_EQ(GetParent(owned), owner);  // a pop-up's parent is its owner
  EXPECT_EQ(GetParent(child), owner);
  EXPECT_EQ(GetWindow(child, GW_OWNER), nullptr);
  bool aliveInDestroy = false;
  handlers_.push_back(std::make_unique<Handler>([&](HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY) aliveInDestroy = IsWindow(h) != 0;
    log.Add(h, m, w, l);
    return DefWindowProc(h, m, w, l);
  }));
  SetWindowLongPtr(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handlers_.back().get()));
  log.Clear();
  ASSERT_TRUE(DestroyWindow(owner));
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& e : log.Of(WM_DESTROY)) order.emplace_back(e.hwnd, WM_DESTROY);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].first, owned);
  EXPECT_EQ(order[1].first, owner);
  EXPECT_EQ(order[2].first, child);
  const auto nc = log.Of(WM_NCDESTROY);
  ASSERT_EQ(nc.size(), 3u);
  EXPECT_EQ(nc[1].hwnd, child);
  EXPECT_EQ(nc[2].hwnd, owner);
  EXPECT_TRUE(aliveInDestroy);
  for (HWND h : {owner, owned, child}) EXPECT_FALSE(IsWindow(h));
  DestroyAll();
  EXPECT_FALSE(DestroyWindow(owner));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, DefaultProcedureMinimisesMaximisesAndRestores) {
  HWND h = Make(&log);
  ShowWindow(h, SW_SHOWNORMAL);
  RECT normal;
  GetWindowRect(h, &normal);
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1280);
  EXPECT_EQ(work.bottom, 1024);

  struct Step {
    UINT command;
    bool iconic;
    bool zoomed;
    WPARAM sizeKind;
  };
  const Step steps[] = {
      {SC_MAXIMIZE, false, true, SIZE_MAXIMIZED}, {SC_MINIMIZE, true, false, SIZE_MINIMIZED},
      {SC_RESTORE, false, true, SIZE_MAXIMIZED},  // back to the state before minimising
      {SC_RESTORE, false, false, SIZE_RESTORED},  {SC_MINIMIZE, true, false, SIZE_MINIMIZED},
      {SC_RESTORE, false, false, SIZE_RESTORED},
  };
  for (const Step& s : steps) {
    log.Clear();
    SendMessage(h, WM_SYSCOMMAND, s.command, 0);
    EXPECT_EQ(IsIconic(h) != 0, s.iconic) << std::hex << s.command;
    EXPECT_EQ(IsZoomed(h) != 0, s.zoomed) << std::hex << s.command;
    EXPECT_TRUE(IsWindowVisible(h));
    const auto sizes = log.Of(WM_SIZE);
    ASSERT_FALSE(sizes.empty()) << std::hex << s.command;
    EXPECT_EQ(sizes.back().wParam, s.sizeKind);
    RECT r;
    GetWindowRect(h, &r);
    if (s.zoomed) {
      EXPECT_EQ(r.left, work.left);
      EXPECT_EQ(r.right, work.right);
      EXPECT_EQ(r.bottom, work.bottom);
    } else if (!s.iconic) {
      EXPECT_EQ(r.left, normal.left);
      EXPECT_EQ(r.right, normal.right);
    }
    WINDOWPLACEMENT wp;
    GetWindowPlacement(h, &wp);
    EXPECT_EQ(wp.rcNormalPosition.right, normal.right);
  }
  ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_NE(GetActiveWindow(), h);
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));  // answers the visibility before
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  // A double click on the caption maximises and restores; elsewhere, or without a maximise
  // box, it does nothing.
  ShowWindow(h, SW_SHOWNORMAL);
  SendMessage(h, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_TRUE(IsZoomed(h));
  SendMessage(h, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_FALSE(IsZoomed(h));
  SendMessage(h, WM_NCLBUTTONDBLCLK, HTCLIENT, 0);
  EXPECT_FALSE(IsZoomed(h));
  HWND boxless = Make(&log, L"", WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX);
  ShowWindow(boxless, SW_SHOWNORMAL);
  SendMessage(boxless, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
  EXPECT_FALSE(IsZoomed(boxless));
  // Alt+F4 through the default procedure closes (destroys) the window.
  SendMessage(h, WM_SYSKEYDOWN, VK_F4, KF_ALTDOWN_BIT);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WindowTest, FocusAndActivationMessagesNameTheOtherWindow) {
  HWND a = Make(&log);
  HWND b = Make(&log);
  HWND childOfB = Make(&log, L"", WS_CHILD | WS_VISIBLE, b);
  ShowWindow(a, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);  // the default WM_ACTIVATE handling
  log.Clear();
  ShowWindow(b, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), b);
  const auto deact = log.Of(WM_ACTIVATE);
  ASSERT_EQ(deact.size(), 2u);
  EXPECT_EQ(deact[0].hwnd, a);
  EXPECT_EQ(LOWORD(deact[0].wParam), WA_INACTIVE);
  EXPECT_EQ(reinterpret_cast<HWND>(deact[0].lParam), b);
  EXPECT_EQ(deact[1].hwnd, b);
  EXPECT_EQ(reinterpret_cast<HWND>(deact[1].lParam), a);
  const auto kill = log.Of(WM_KILLFOCUS);
  ASSERT_EQ(kill.size(), 1u);
  EXPECT_EQ(kill[0].hwnd, a);
  EXPECT_EQ(reinterpret_cast<HWND>(kill[0].wParam), b);

  log.Clear();
  EXPECT_EQ(SetFocus(childOfB), b);
  ASSERT_EQ(log.Of(WM_KILLFOCUS).size(), 1u);
  EXPECT_EQ(reinterpret_cast<HWND>(log.Of(WM_KILLFOCUS)[0].wParam), childOfB);
  ASSERT_EQ(log.Of(WM_SETFOCUS).size(), 1u);
  EXPECT_EQ(log.Of(WM_SETFOCUS)[0].hwnd, childOfB);
  EXPECT_EQ(reinterpret_cast<HWND>(log.Of(WM_SETFOCUS)[0].wParam), b);

  // Focus into the other top-level window activates it first.
  log.Clear();
  SetFocus(a);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(log.Of(WM_KILLFOCUS)[0].hwnd, childOfB);
  // Hiding the active window hands activation on.
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), b);
}

TEST_F(WindowTest, ADisabledWindowGetsNoInput) {
  HWND h = Make(&log, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = Make(&log, L"", WS_CHILD | WS_VISIBLE, h);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_FALSE(EnableWindow(h, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_EQ(GetFocus(), nullptr);  // a disabled window cannot hold the focus
  EXPECT_EQ(SetFocus(h), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  log.Clear();
  for (HWND target : {h, child}) {
    EXPECT_FALSE(DeliverInput(target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)));
    EXPECT_FALSE(DeliverInput(target, WM_KEYDOWN, VK_RETURN, 0));
  }
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_TRUE(log.Of(WM_LBUTTONDOWN).empty());
  EXPECT_TRUE(log.Of(WM_KEYDOWN).empty());
  EXPECT_TRUE(EnableWindow(h, TRUE));       // was disabled
  EXPECT_EQ(log.Of(WM_ENABLE).size(), 1u);  // the disabling one came before Clear
  EXPECT_TRUE(DeliverInput(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6)));
  EXPECT_TRUE(DeliverInput(h, WM_KEYDOWN, 'A', 0));
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  ASSERT_EQ(log.Of(WM_LBUTTONDOWN).size(), 1u);
  EXPECT_EQ(log.Of(WM_LBUTTONDOWN)[0].hwnd, child);
  ASSERT_EQ(log.Of(WM_CHAR).size(), 1u);
  EXPECT_EQ(log.Of(WM_CHAR)[0].wParam, static_cast<WPARAM>(L'a'));
  EXPECT_LT(GetKeyState('A'), 0);
  EXPECT_FALSE(DeliverInput(h, WM_CLOSE, 0, 0));  // not an input message
}

std::vector<HWND> TopLevels() {
  std::vector<HWND> out;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

TEST_F(WindowTest, ZOrderWithTopMostAndOwnedWindows) {
  HWND a = Make(&log, L"a");
  HWND b = Make(&log, L"b");
  HWND c = Make(&log, L"c");  // newest on top; all hidden, and listed
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{c, b, a}));
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongPtr(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  BringWindowToTop(b);
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{a, b, c}));  // top-most stays above
  HWND owned = Make(&log, L"owned", WS_POPUP, c);
  BringWindowToTop(c);  // the owned window comes along, above its owner
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{a, owned, c, b}));
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(TopLevels().front(), a);
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(TopLevels().back(), a);
  EXPECT_EQ(GetTopWindow(nullptr), owned);
  EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), c);
  // FindWindow: class and title, the first in z-order.
  EXPECT_EQ(FindWindow(L"qirotesthandler", L"b"), b);
  EXPECT_EQ(FindWindow(nullptr, L"c"), c);
  EXPECT_EQ(FindWindow(L"QiroTestHandler", nullptr), owned);
  EXPECT_EQ(FindWindow(L"nesa", L"b"), nullptr);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(b, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  EXPECT_FALSE(IsRemoteWindow(b));
}

// A message-only window takes posted and sent messages but is no window anyone finds or sees.
TEST_F(WindowTest, MessageOnlyWindowIsNeitherListedNorShown) {
  HWND shown = Make(&log, L"shown");
  MessageLog only;
  Handler* h = Keep(Logging(&only));
  HWND quiet =
      CreateWindowEx(0, testing::HandlerClass(), L"quiet", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                     10, 10, HWND_MESSAGE, nullptr, nullptr, h);
  ASSERT_NE(quiet, nullptr);
  made_.push_back(quiet);
  EXPECT_EQ(TopLevels(), std::vector<HWND>{shown});
  EXPECT_EQ(FindWindow(nullptr, L"quiet"), nullptr);
  EXPECT_FALSE(IsWindowVisible(quiet));
  EXPECT_FALSE(ShowWindow(quiet, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(quiet));

  ASSERT_TRUE(PostMessage(quiet, WM_USER + 7, 1, 2));
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(only.Of(WM_USER + 7).size(), 1u);
  EXPECT_EQ(SendMessage(quiet, WM_USER + 8, 0, 0), 0);
  EXPECT_EQ(only.Of(WM_USER + 8).size(), 1u);
  EXPECT_TRUE(DestroyWindow(quiet));
  EXPECT_FALSE(IsWindow(quiet));
}

TEST(Regions, ShapesAnswerPointTests) {
  struct Case {
    const char* name;
    HRGN region;
    int x, y;
    bool inside;
  };
  HRGN round = CreateRoundRectRgn(0, 0, 101, 81, 10, 10);
  HRGN square = CreateRoundRectRgn(0, 0, 101, 81, 0, 0);
  HRGN flatCorner = CreateRoundRectRgn(0, 0, 101, 81, 10, 0);
  // The main window's shape: rounded top corners over a rectangle that squares the bottom.
  HRGN top = CreateRectRgn(0, 0, 1, 1);
  HRGN lower = CreateRectRgn(0, 5, 101, 81);
  HRGN upper = CreateRoundRectRgn(0, 0, 101, 76, 5, 5);
  ASSERT_EQ(CombineRgn(top, lower, upper, RGN_OR), COMPLEXREGION);
  HRGN diff = CreateRectRgn(0, 0, 1, 1);
  ASSERT_NE(CombineRgn(diff, square, lower, RGN_DIFF), ERROR);
  const Case cases[] = {
      {"round corner point", round, 0, 0, false},
      {"round far corner", round, 100, 80, false},
      {"round edge middle", round, 0, 40, true},
      {"round centre", round, 50, 40, true},
      {"round just inside the arc", round, 2, 2, true},
      {"round right edge excluded", round, 101, 40, false},
      {"zero corner keeps the corner", square, 0, 0, true},
      {"zero corner far corner", square, 100, 80, true},
      {"zero corner outside", square, 101, 81, false},
      {"one zero axis keeps the corner", flatCorner, 0, 0, true},
      {"combined top corner rounded", top, 0, 0, false},
      {"combined bottom corner square", top, 0, 80, true},
      {"difference keeps the top", diff, 50, 2, true},
      {"difference drops the rest", diff, 50, 40, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PtInRegion(c.region, c.x, c.y) != 0, c.inside) << c.name;
  RECT box;
  EXPECT_EQ(GetRgnBox(square, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 101);
  EXPECT_EQ(OffsetRgn(round, 10, 10), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(round, 10, 10));
  EXPECT_TRUE(PtInRegion(round, 60, 50));
  for (HRGN r : {round, square, flatCorner, top, lower, upper, diff}) EXPECT_TRUE(DeleteObject(r));
  EXPECT_FALSE(DeleteObject(round));
  EXPECT_FALSE(PtInRegion(round, 60, 50));
  EXPECT_EQ(CombineRgn(round, square, nullptr, RGN_OR), ERROR);
}

TEST_F(WindowTest, WindowRegionIsTakenOverAndCopiedBack) {
  HWND h = Make(&log);
  HRGN rgn = CreateRoundRectRgn(0, 0, 401, 301, 8, 8);
  EXPECT_EQ(GetWindowRgn(h, rgn), ERROR);
  ASSERT_TRUE(SetWindowRgn(h, rgn, TRUE));
  EXPECT_FALSE(DeleteObject(rgn));  // the layer owns it now
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(h, copy), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(copy, 0, 0));
  EXPECT_TRUE(PtInRegion(copy, 200, 0));
  SetWindowRgn(h, nullptr, FALSE);
  EXPECT_EQ(GetWindowRgn(h, copy), ERROR);
  DeleteObject(copy);
}

TEST_F(WindowTest, GeometryStylesAndLongValues) {
  // A procedure that keeps an 8-pixel frame out of its client area.
  Handler* framed = Keep([&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_NCCALCSIZE && w) {
      RECT& r = reinterpret_cast<NCCALCSIZE_PARAMS*>(l)->rgrc[0];
      r.left += 8;
      r.top += 8;
      r.right -= 8;
      r.bottom -= 8;
      return 0;
    }
    log.Add(hwnd, m, w, l);
    return DefWindowProc(hwnd, m, w, l);
  });
  HWND h = MakeWindow(framed, L"t", WS_OVERLAPPEDWINDOW, nullptr, 0, RECT{10, 20, 210, 170});
  made_.push_back(h);
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT rc;
  GetClientRect(h, &rc);
  EXPECT_EQ(rc.right, 184);
  EXPECT_EQ(rc.bottom, 134);
  HWND child = Make(&log, L"", WS_CHILD, h);
  SetWindowPos(child, nullptr, 5, 6, 50, 40, SWP_NOZORDER);
  POINT p{1, 2};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 10 + 8 + 5 + 1);
  EXPECT_EQ(p.y, 20 + 8 + 6 + 2);
  ScreenToClient(child, &p);
  EXPECT_EQ(p.x, 1);
  GetWindowRect(child, &rc);
  EXPECT_EQ(rc.left, 23);
  EXPECT_EQ(rc.right, 73);

  log.Clear();
  MoveWindow(h, 30, 40, 300, 200, TRUE);
  GetWindowRect(h, &rc);
  EXPECT_EQ(rc.left, 30);
  EXPECT_EQ(rc.bottom, 240);
  ASSERT_FALSE(log.Of(WM_SIZE).empty());
  EXPECT_EQ(log.Of(WM_SIZE).back().lParam, MAKELPARAM(284, 184));
  SetWindowPos(h, nullptr, 1, 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  GetWindowRect(h, &rc);
  EXPECT_EQ(rc.right - rc.left, 300);

  // Styles: the caption leaves, clip bits join, as every own window does on creation.
  const LONG style = GetWindowLong(h, GWL_STYLE);
  SetWindowLong(h, GWL_STYLE,
                static_cast<LONG>((static_cast<DWORD>(style) & 0xFF3FFFFF) | 0x06000000));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & WS_CAPTION, 0u);
  EXPECT_TRUE(static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)) & WS_CLIPCHILDREN);
  SetWindowLong(h, GWL_EXSTYLE, WS_EX_DLGMODALFRAME);
  EXPECT_EQ(GetWindowLong(h, GWL_EXSTYLE), static_cast<LONG>(WS_EX_DLGMODALFRAME));
  EXPECT_EQ(SetWindowLongPtr(h, GWLP_USERDATA, 1234), reinterpret_cast<LONG_PTR>(framed));
  EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 1234);
  SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(framed));
  EXPECT_EQ(GetWindowLongPtr(h, 4096), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  SetWindowText(h, L"新标题");
  wchar_t text[8];
  EXPECT_EQ(GetWindowText(h, text, 3), 2);
  EXPECT_STREQ(text, L"新标");
  EXPECT_EQ(GetWindowTextLength(h), 3);

  // The work area comes from the monitors a backend sets.
  MonitorDesc left;
  left.monitor = RECT{0, 0, 1920, 1080};
  left.work = RECT{0, 0, 1920, 1040};
  left.primary = true;
  MonitorDesc right;
  right.monitor = RECT{1920, 0, 3200, 1024};
  right.work = right.monitor;
  SetMonitors({left, right});
  RECT work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.bottom, 1040);
  MoveWindow(h, 2000, 100, 300, 200, FALSE);
  MONITORINFO mi;
  ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi));
  EXPECT_EQ(mi.rcWork.left, 1920);
  EXPECT_EQ(mi.dwFlags, 0u);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  ShowWindow(h, SW_MAXIMIZE);
  GetWindowRect(h, &rc);
  EXPECT_EQ(rc.left, 1920);
  EXPECT_EQ(rc.right, 3200);
}

TEST_F(WindowTest, AMenuBarsStripLiesAboveTheClientAreaAndGoesWithTheWindow) {
  HWND h = Make(&log, L"menu", WS_OVERLAPPEDWINDOW);
  const int strip = GetSystemMetrics(SM_CYMENU);
  ASSERT_GT(strip, 0);
  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.bottom, 300);
  HMENU bar = CreateMenu();
  log.Clear();
  ASSERT_TRUE(SetMenu(h, bar));
  EXPECT_EQ(GetMenu(h), bar);
  GetClientRect(h, &client);
  EXPECT_EQ(client.bottom, 300 - strip);  // the window keeps its rectangle
  RECT window;
  GetWindowRect(h, &window);
  EXPECT_EQ(window.bottom - window.top, 300);
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  EXPECT_EQ(origin.y, 100 + strip);
  const auto sizes = log.Of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(sizes[0].lParam)), 300 - strip);

  // A size change keeps the strip; taking the menu off gives the room back and leaves the menu
  // to its caller.
  MoveWindow(h, 0, 0, 400, 200, TRUE);
  GetClientRect(h, &client);
  EXPECT_EQ(client.bottom, 200 - strip);
  ASSERT_TRUE(SetMenu(h, nullptr));
  GetClientRect(h, &client);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_TRUE(IsMenu(bar));
  EXPECT_FALSE(DrawMenuBar(h));
  ASSERT_TRUE(SetMenu(h, bar));
  EXPECT_TRUE(DrawMenuBar(h));
  HWND child = Make(&log, L"", WS_CHILD, h);
  HMENU other = CreateMenu();
  EXPECT_FALSE(SetMenu(child, other));  // a child window has no menu bar
  DestroyMenu(other);
  DestroyWindow(h);
  EXPECT_FALSE(IsMenu(bar));  // the window's menu went with it
}

TEST_F(WindowTest, RepaintRequestsBecomeWmPaint) {
  int paints = 0;
  Handler* h = Keep([&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) ++paints;
    return DefWindowProc(hwnd, m, w, l);  // validates
  });
  HWND hwnd = MakeWindow(h, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  made_.push_back(hwnd);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(paints, 1);
  InvalidateRect(hwnd, nullptr, TRUE);
  RECT u;
  EXPECT_TRUE(GetUpdateRect(hwnd, &u, FALSE));
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(paints, 2);
  EXPECT_FALSE(GetUpdateRect(hwnd, &u, FALSE));
  // Hidden windows are not painted; UpdateWindow paints at once.
  ShowWindow(hwnd, SW_HIDE);
  InvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE));
  ShowWindow(hwnd, SW_SHOWNA);
  UpdateWindow(hwnd);
  EXPECT_EQ(paints, 3);
  DestroyAll();
}

// What another thread makes invalid while a window paints is painted next, not lost; a window
// that ignores WM_PAINT still gets it only once.
TEST_F(WindowTest, InvalidationsDuringAPaintArePaintedNext) {
  std::vector<RECT> painted;
  int ignored = 0;
  HWND other = nullptr;
  Handler* h = Keep([&](HWND hwnd, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != WM_PAINT) return DefWindowProc(hwnd, m, w, l);
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    painted.push_back(ps.rcPaint);
    if (painted.size() == 2) {  // a worker changes a control while this paint runs
      std::thread([hwnd] {
        const RECT late{50, 60, 70, 80};
        InvalidateRect(hwnd, &late, FALSE);
      }).join();
    }
    EndPaint(hwnd, &ps);
    return 0;
  });
  HWND hwnd = MakeWindow(h, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  made_.push_back(hwnd);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  const RECT first{1, 2, 3, 4};
  InvalidateRect(hwnd, &first, FALSE);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  ASSERT_EQ(painted.size(), 3u);
  EXPECT_EQ(painted[1].left, 1);
  EXPECT_EQ(painted[2].left, 50);
  EXPECT_EQ(painted[2].bottom, 80);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(hwnd, &u, FALSE));

  Handler* ignoring = Keep([&](HWND hwnd2, UINT m2, WPARAM w2, LPARAM l2) -> LRESULT {
    if (m2 != WM_PAINT) return DefWindowProc(hwnd2, m2, w2, l2);
    ++ignored;
    return 0;
  });
  other = MakeWindow(ignoring, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  made_.push_back(other);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(ignored, 1);
  EXPECT_FALSE(GetUpdateRect(other, &u, FALSE));
  DestroyAll();
}

}  // namespace
}  // namespace win
