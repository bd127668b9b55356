#include "platform/shell_ui.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/tests/window_test_util.h"

namespace win {
namespace {

using testing::Handler;
using testing::MakeWindow;
using testing::TempRuntimeFolder;

class ShellUiTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetShellUi(); }
  void TearDown() override {
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    ResetShellUi();
  }
  void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  TempRuntimeFolder folder_;
  std::vector<std::wstring> dropped_;
  std::vector<std::pair<WPARAM, LPARAM>> tray_;
  Handler handler_ = [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_DROPFILES) {
      HDROP drop = reinterpret_cast<HDROP>(w);
      const UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        std::vector<wchar_t> buf(DragQueryFile(drop, i, nullptr, 0) + 1);
        DragQueryFile(drop, i, buf.data(), static_cast<UINT>(buf.size()));
        dropped_.emplace_back(buf.data());
      }
      DragFinish(drop);
      return 0;
    }
    if (m == WM_USER + 5) tray_.emplace_back(w, l);
    return DefWindowProc(h, m, w, l);
  };
  HWND hwnd_ = MakeWindow(&handler_, L"main");
};

TEST_F(ShellUiTest, DroppedFilesReachOnlyAnEnabledWindowThatAcceptsThem) {
  const std::vector<std::wstring> paths{L"/tmp/a video.mp4", L"/tmp/照片.jpg"};
  EXPECT_FALSE(DropFiles(hwnd_, paths, POINT{5, 5}));  // not accepted yet
  DragAcceptFiles(hwnd_, TRUE);
  EnableWindow(hwnd_, FALSE);
  EXPECT_FALSE(DropFiles(hwnd_, paths, POINT{5, 5}));
  EnableWindow(hwnd_, TRUE);
  // A drop on a child goes to its parent that accepts files.
  Handler plain = [](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); };
  HWND child = MakeWindow(&plain, L"", WS_CHILD | WS_VISIBLE, hwnd_);
  ASSERT_TRUE(DropFiles(child, paths, POINT{1, 2}));
  Pump();
  EXPECT_EQ(dropped_, paths);

  // The queries of a drop object, its buffer cut and its end.
  HDROP drop = MakeDropHandle(paths, POINT{3, 4});
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFile(drop, 0, nullptr, 0), 16u);
  wchar_t small[6];
  EXPECT_EQ(DragQueryFile(drop, 0, small, 6), 5u);
  EXPECT_STREQ(small, L"/tmp/");
  EXPECT_EQ(DragQueryFile(drop, 2, small, 6), 0u);
  POINT p;
  ASSERT_TRUE(DragQueryPoint(drop, &p));
  EXPECT_EQ(p.y, 4);
  DragFinish(drop);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);
  DestroyWindow(child);
}

TEST_F(ShellUiTest, ScriptedOpenDialogFillsTheBufferAndRecordsTheFilters) {
  wchar_t file[20800] = {};
  OPENFILENAMEW ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = L"Videos\0*.mp4;*.flv\0All Files(*.*)\0*.*\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 20800;
  ofn.Flags = 0x2880A00;  // explorer, several files, path must exist, sizing, not recent

  // Nothing scripted: cancelled.
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  ScriptOpenFileAnswer({L"/home/u/v/x.mp4", L"/home/u/v/y.flv", L"/home/u/v/z.mp4"});
  ASSERT_TRUE(GetOpenFileName(&ofn));
  // The folder, then each name with its zero, then one more zero.
  std::vector<std::wstring> names;
  const std::wstring folder(file, ofn.nFileOffset - 1);
  for (const wchar_t* n = file + ofn.nFileOffset; *n; n += std::wcslen(n) + 1)
    names.emplace_back(n);
  EXPECT_EQ(folder, L"/home/u/v");
  EXPECT_EQ(names, (std::vector<std::wstring>{L"x.mp4", L"y.flv", L"z.mp4"}));

  ScriptOpenFileAnswer({L"/x.mp4"});  // one file in the root
  ASSERT_TRUE(GetOpenFileName(&ofn));
  EXPECT_STREQ(file, L"/x.mp4");
  EXPECT_EQ(ofn.nFileOffset, 1);
  EXPECT_EQ(file[7], 0);  // the list's closing zero

  ScriptOpenFileAnswer({L"/a/x.mp4", L"/b/y.mp4"});  // several folders cannot be
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_DIALOGFAILURE);

  wchar_t tiny[8];
  ofn.lpstrFile = tiny;
  ofn.nMaxFile = 8;
  ScriptOpenFileAnswer({L"/home/u/long name.mp4"});
  EXPECT_FALSE(GetOpenFileName(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);

  const auto log = ShellDialogLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].owner, hwnd_);
  EXPECT_EQ(log[1].flags, 0x2880A00u);
  ASSERT_EQ(log[1].filters.size(), 2u);
  EXPECT_EQ(log[1].filters[0].second, L"*.mp4;*.flv");
  EXPECT_EQ(log[1].filters[1].first, L"All Files(*.*)");
  EXPECT_TRUE(log[0].chosen.empty());
  EXPECT_EQ(log[1].chosen.size(), 3u);
}

int InitialFolder(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessage(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

TEST_F(ShellUiTest, ScriptedFolderBrowserAndMessageBoxes) {
  wchar_t display[260];
  BROWSEINFOW bi;
  bi.hwndOwner = hwnd_;
  bi.pszDisplayName = display;
  bi.lpszTitle = L"请选择保存目录";
  bi.lpfn = InitialFolder;
  bi.lParam = reinterpret_cast<LPARAM>(L"/home/u/Kivodownload");
  EXPECT_EQ(SHBrowseForFolder(&bi), nullptr);  // nothing scripted
  ScriptFolderAnswer(L"/home/u/films");
  LPITEMIDLIST item = SHBrowseForFolder(&bi);
  ASSERT_NE(item, nullptr);
  wchar_t path[260];
  ASSERT_TRUE(SHGetPathFromIDList(item, path));
  EXPECT_STREQ(path, L"/home/u/films");
  EXPECT_STREQ(display, L"films");
  ILFree(item);
  auto log = ShellDialogLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].kind, ShellDialogKind::kBrowseFolder);
  EXPECT_EQ(log[1].title, L"请选择保存目录");
  EXPECT_EQ(log[1].initialFolder, L"/home/u/Kivodownload");

  struct Box {
    UINT type;
    int scripted;  // 0: nothing scripted
    int answer;
  };
  const Box boxes[] = {{MB_OK | MB_ICONINFORMATION, 0, IDOK},
                       {MB_OKCANCEL, 0, IDCANCEL},
                       {MB_YESNO, 0, IDNO},
                       {MB_YESNOCANCEL, IDYES, IDYES}};
  ResetShellUi();
  for (const Box& b : boxes) {
    if (b.scripted) ScriptMessageBoxAnswer(b.scripted);
    EXPECT_EQ(MessageBox(hwnd_, L"没有可用更新", L"升级提示", b.type), b.answer) << b.type;
  }
  log = ShellDialogLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].text, L"没有可用更新");
  EXPECT_EQ(log[0].title, L"升级提示");
  EXPECT_EQ(log[3].answer, IDYES);
}

TEST_F(ShellUiTest, TrayIconStateBalloonsAndClicks) {
  NOTIFYICONDATAW nid;
  nid.hWnd = hwnd_;
  nid.uID = 101;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  nid.uCallbackMessage = WM_USER + 5;
  nid.hIcon = LoadIcon(nullptr, MAKEINTRESOURCEW(101));
  std::wcscpy(nid.szTip, L"Kivo上传下载应用程序");
  std::wcscpy(nid.szInfo, L"可以点击这里打开程序主界面");
  std::wcscpy(nid.szInfoTitle, L"qiro提示");
  nid.uTimeout = 3000;
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &nid));
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &nid));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &nid));
  auto icons = GetTrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, L"Kivo上传下载应用程序");
  EXPECT_EQ(icons[0].infoTitle, L"qiro提示");
  EXPECT_EQ(icons[0].balloonsShown, 1);
  EXPECT_EQ(IconResourceNumber(icons[0].icon), 101);

  // A tip that fills its array without a zero is read only within it.
  std::fill(std::begin(nid.szTip), std::end(nid.szTip), L'x');
  nid.uFlags = NIF_TIP;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &nid));
  EXPECT_EQ(GetTrayIcons()[0].tip.size(), 128u);
  EXPECT_EQ(GetTrayIcons()[0].balloonsShown, 1);

  ASSERT_TRUE(ClickTrayIcon(hwnd_, 101, WM_LBUTTONUP));
  ASSERT_TRUE(ClickTrayIcon(hwnd_, 101, WM_RBUTTONUP));
  EXPECT_FALSE(ClickTrayIcon(hwnd_, 102, WM_LBUTTONUP));
  Pump();
  ASSERT_EQ(tray_.size(), 2u);
  EXPECT_EQ(tray_[0], std::make_pair(WPARAM{101}, LPARAM{WM_LBUTTONUP}));
  EXPECT_EQ(tray_[1].second, LPARAM{WM_RBUTTONUP});
  ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &nid));
  EXPECT_TRUE(GetTrayIcons().empty());
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &nid));
}

TEST_F(ShellUiTest, ClipboardHoldsOneText) {
  std::wstring text;
  EXPECT_FALSE(GetClipboardText(&text));
  SetClipboardText(L"剪切的文字");
  ASSERT_TRUE(GetClipboardText(&text));
  EXPECT_EQ(text, L"剪切的文字");
  EmptyClipboardText();
  EXPECT_FALSE(GetClipboardText(&text));
}

}  // namespace
}  // namespace win
