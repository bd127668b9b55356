// The player's window headless, with a control that records what it is asked: the timers of
// its start, full screen and Escape, drops, the menu, the open dialog and the program's
// resources.
#include "reelvia/reelvia_dlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "client/core/app_dir.h"
#include "client/core/site_config.h"
#include "platform/menu.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/shell_ui.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"
#include "reelvia/player/swf.h"
#include "reelvia/tests/recording_flash.h"
#include "windowkit/testing/test_driver.h"

namespace reelvia {
namespace {

using DuiLib::testing::UiDriver;
using reelvia::testing::RecordingFlash;
using std::chrono::milliseconds;
using Requests = std::vector<std::wstring>;

constexpr win::UINT kScriptMessage = win::WM_APP + 7;

// The player's window with a script that runs in its modal loop once OnInitDialog is done;
// the script ends the window (its menu's 退出, or the title bar's close).
class ScriptedDialog : public CReelviaDlg {
 public:
  using Script = std::function<void(ScriptedDialog&, UiDriver&)>;
  ScriptedDialog(std::wstring path, Script script)
      : CReelviaDlg(std::move(path)), script_(std::move(script)) {}

  using CReelviaDlg::OnFSCommand;

 protected:
  win::BOOL OnInitDialog() override {
    CReelviaDlg::OnInitDialog();
    PostMessage(kScriptMessage);
    return win::TRUE;
  }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message == kScriptMessage) {
      UiDriver ui(PaintManager());
      script_(*this, ui);
      return 0;
    }
    return CReelviaDlg::WindowProc(message, wParam, lParam);
  }

 private:
  Script script_;
};

class ReelviaDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path("temp"));
    core::SetTempDirForTesting(folder_.WidePath("temp"));
    win::SetRegistryRoot(folder_.Path("registry"));
    std::ofstream(folder_.Path("site.ini"))
        << "[site]\nbrand=qiro\n[hosts]\nmain=127.0.0.1:17080\nmember=127.0.0.1:17081\n";
    core::SiteConfig::SetPath(folder_.WidePath("site.ini"));
    win::ResetShellUi();
    RecordingFlash::Install();
  }
  void TearDown() override {
    RecordingFlash::Uninstall();
    core::SiteConfig::SetPath(L"");
    win::SetRegistryRoot("");
    core::SetTempDirForTesting(L"");
  }

  // Runs the window with the script; answers DoModal's answer.
  win::INT_PTR Run(const std::wstring& path, ScriptedDialog::Script script) {
    ScriptedDialog dialog(path, std::move(script));
    return dialog.DoModal();
  }
  // The clock goes on and what fell due is handled.
  void Advance(int ms) {
    clock_.Advance(milliseconds(ms));
    UiDriver::Pump();
  }
  // Past the start: shown and (with a path) playing.
  void Start() { Advance(1800); }
  static void Exit(UiDriver& ui) { EXPECT_TRUE(ui.ChooseMenuItem(kMenuExit)); }
  static Requests Taken() { return RecordingFlash::Last()->TakeRequests(); }
  static std::wstring Title(win::HWND hwnd) {
    wchar_t text[256] = {};
    win::GetWindowTextW(hwnd, text, 256);
    return text;
  }

  TempFolder folder_;
  win::ManualClock clock_;
  win::ScopedClock scoped_{clock_};
  win::ShellRecorder shell_;
};

TEST_F(ReelviaDialogTest, ShowsAfterASecondAndPlaysTheFileAfterAnotherPointEight) {
  struct Case {
    std::wstring path;
    Requests played;
    std::wstring title;
  };
  const Case cases[] = {
      {L"/videos/a  b.flv",
       {L"c2s_stopMovie()", L"c2s_playMovie(/videos/a  b.flv)"},
       L"FLV 播放器 --- a  b.flv"},
      {L"", {}, L"FLV 播放器"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    Run(c.path, [&](ScriptedDialog& d, UiDriver& ui) {
      const win::HWND hwnd = d.GetHWND();
      EXPECT_EQ(RecordingFlash::Last()->Movies(), std::vector<std::wstring>{d.m_playerMoviePath});
      EXPECT_EQ(d.m_playerMoviePath, folder_.WidePath("temp/player.swf"));
      Advance(999);
      EXPECT_FALSE(win::IsWindowVisible(hwnd));
      Advance(1);
      EXPECT_TRUE(win::IsWindowVisible(hwnd));
      // The control covers the client area below the menu strip.
      win::RECT client{};
      win::GetClientRect(hwnd, &client);
      const win::RECT pos = d.GetDlgItem(kFlashControlId)->GetPos();
      EXPECT_EQ(pos.right - pos.left, client.right);
      EXPECT_EQ(pos.bottom - pos.top, client.bottom);
      win::RECT window{};
      win::GetWindowRect(hwnd, &window);
      EXPECT_EQ(window.bottom - window.top - client.bottom, win::GetSystemMetrics(win::SM_CYMENU));
      Advance(799);
      EXPECT_EQ(Taken(), Requests{});
      Advance(1);
      EXPECT_EQ(Taken(), c.played);
      EXPECT_EQ(Title(hwnd), c.title);
      Advance(5000);
      EXPECT_EQ(Taken(), Requests{});  // once
      Exit(ui);
    });
  }
}

TEST_F(ReelviaDialogTest, FullScreenCoversTheMonitorAndEscapeReturnsFromIt) {
  Run(L"", [&](ScriptedDialog& d, UiDriver& ui) {
    Start();
    const win::HWND hwnd = d.GetHWND();
    const win::HMENU menu = win::GetMenu(hwnd);
    ASSERT_NE(menu, nullptr);
    win::RECT before{};
    win::GetWindowRect(hwnd, &before);
    const win::LONG_PTR style = win::GetWindowLongPtr(hwnd, win::GWL_STYLE);

    // Escape in the normal window only asks the movie for its normal screen.
    ASSERT_TRUE(ui.PressKey(win::VK_ESCAPE));
    UiDriver::Pump();
    EXPECT_EQ(Taken(), Requests{L"c2s_normalScreen()"});
    EXPECT_TRUE(win::IsWindow(hwnd));

    ASSERT_TRUE(ui.ChooseMenuItem(kMenuFullScreen));
    EXPECT_EQ(Taken(), (Requests{L"c2s_showNormalBtn()", L"c2s_fullScreen()"}));
    win::RECT full{};
    win::GetWindowRect(hwnd, &full);
    EXPECT_EQ(full.left, -1);
    EXPECT_EQ(full.top, -1);
    EXPECT_EQ(full.right, 1281);
    EXPECT_EQ(full.bottom, 1025);
    EXPECT_EQ(win::GetWindowLongPtr(hwnd, win::GWL_STYLE) & (win::WS_THICKFRAME | win::WS_DLGFRAME),
              0);
    EXPECT_EQ(win::GetMenu(hwnd), nullptr);
    const win::RECT pos = d.GetDlgItem(kFlashControlId)->GetPos();
    EXPECT_EQ(pos.left, 1);
    EXPECT_EQ(pos.top, 1);
    EXPECT_EQ(pos.right, 1281);
    EXPECT_EQ(pos.bottom, 1025);
    // A second time changes nothing but the movie's request.
    EXPECT_FALSE(ui.ChooseMenuItem(kMenuFullScreen));  // no menu now
    d.OnFSCommand(L"fullScreen", L"");
    EXPECT_EQ(Taken(), Requests{});

    ASSERT_TRUE(ui.PressKey(win::VK_ESCAPE));
    UiDriver::Pump();
    EXPECT_EQ(Taken(), (Requests{L"c2s_showFullBtn()", L"c2s_normalScreen()"}));
    win::RECT after{};
    win::GetWindowRect(hwnd, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_EQ(win::GetWindowLongPtr(hwnd, win::GWL_STYLE), style);
    EXPECT_EQ(win::GetMenu(hwnd), menu);
    win::RECT client{};
    win::GetClientRect(hwnd, &client);
    EXPECT_EQ(d.GetDlgItem(kFlashControlId)->GetPos().bottom, client.bottom);

    // The movie's own buttons switch without asking the movie back.
    RecordingFlash::Last()->Fire(L"fullScreen", L"");
    EXPECT_EQ(Taken(), Requests{L"c2s_showNormalBtn()"});
    RecordingFlash::Last()->Fire(L"normalScreen", L"");
    EXPECT_EQ(Taken(), Requests{L"c2s_showFullBtn()"});
    RecordingFlash::Last()->Fire(L"somethingElse", L"x");
    RecordingFlash::Last()->Fire(L"openFile", L"other");
    EXPECT_EQ(Taken(), Requests{});
    EXPECT_TRUE(win::ShellDialogLog().empty());
    // Return does nothing; the window stays.
    ASSERT_TRUE(ui.PressKey(win::VK_RETURN));
    UiDriver::Pump();
    EXPECT_TRUE(win::IsWindow(hwnd));
    Exit(ui);
  });
}

TEST_F(ReelviaDialogTest, ADropPlaysTheFirstFlvFileAmongTheDroppedPaths) {
  std::filesystem::create_directories(folder_.Path("x.flv"));
  for (const char* name : {"a.mp4", "A.FLV", "b.flv", "c.flv"})
    std::ofstream(folder_.Path(name)) << "x";
  struct Case {
    std::vector<std::string> dropped;
    const char* played;  // null: nothing
  };
  const Case cases[] = {
      {{"x.flv", "a.mp4"}, nullptr},
      {{"A.FLV"}, "A.FLV"},
      {{"gone/missing.flv", "b.flv", "c.flv"}, "b.flv"},
  };
  Run(L"", [&](ScriptedDialog& d, UiDriver& ui) {
    Start();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.dropped.front());
      std::vector<std::wstring> paths;
      for (const auto& p : c.dropped) paths.push_back(folder_.WidePath(p));
      ASSERT_TRUE(win::DropFiles(d.GetHWND(), paths, win::POINT{10, 10}));
      UiDriver::Pump();
      const std::wstring played = c.played ? folder_.WidePath(c.played) : L"";
      const Requests expected =
          c.played ? Requests{L"c2s_stopMovie()", L"c2s_playMovie(" + played + L")"} : Requests{};
      EXPECT_EQ(Taken(), expected);
      if (c.played) {
        EXPECT_EQ(d.m_filePath, played);
      }
    }
    Exit(ui);
  });
}

TEST_F(ReelviaDialogTest, TheMenuOpensPlaysSizesAndOpensTheSitesPages) {
  std::ofstream(folder_.Path("chosen clip.flv")) << "x";
  Run(L"", [&](ScriptedDialog& d, UiDriver& ui) {
    Start();
    const win::HWND hwnd = d.GetHWND();
    const win::HMENU menu = win::GetMenu(hwnd);
    wchar_t text[64] = {};
    win::GetMenuStringW(menu, kMenuUpload, text, 64, win::MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"上传本视频到qiro");
    win::GetMenuStringW(menu, kMenuHomePage, text, 64, win::MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text), L"qiro首页");
    // Greyed until a file plays: the driver's choice sends nothing.
    EXPECT_FALSE(ui.ChooseMenuItem(kMenuUpload));
    EXPECT_TRUE(shell_.Executions().empty());

    win::ScriptOpenFileAnswer({folder_.WidePath("chosen clip.flv")});
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuOpen));
    const auto dialogs = win::ShellDialogLog();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].flags & win::OFN_ALLOWMULTISELECT, 0u);  // one file
    EXPECT_NE(dialogs[0].flags & win::OFN_FILEMUSTEXIST, 0u);
    EXPECT_EQ(Taken(), (Requests{L"c2s_stopMovie()",
                                 L"c2s_playMovie(" + folder_.WidePath("chosen clip.flv") + L")"}));
    EXPECT_EQ(Title(hwnd), L"FLV 播放器 --- chosen clip.flv");

    ASSERT_TRUE(ui.ChooseMenuItem(kMenuUpload));
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuHomePage));
    const auto opened = shell_.Executions();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].file, L"IEXPLORE.EXE");
    EXPECT_EQ(
        opened[0].command,
        (std::vector<std::wstring>{
            L"xdg-open", L"http://127.0.0.1:17081/my/index.php?action=upload&do=qiroupload"}));
    EXPECT_EQ(opened[0].show, win::SW_SHOW);
    EXPECT_EQ(opened[1].command,
              (std::vector<std::wstring>{L"xdg-open", L"http://127.0.0.1:17080/"}));

    // Top-most on and off, the item checked to match.
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuTopmost));
    EXPECT_NE(win::GetWindowLongPtr(hwnd, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST, 0);
    EXPECT_NE(win::GetMenuState(menu, kMenuTopmost, win::MF_BYCOMMAND) & win::MF_CHECKED, 0u);
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuTopmost));
    EXPECT_EQ(win::GetWindowLongPtr(hwnd, win::GWL_EXSTYLE) & win::WS_EX_TOPMOST, 0);
    EXPECT_EQ(win::GetMenuState(menu, kMenuTopmost, win::MF_BYCOMMAND) & win::MF_CHECKED, 0u);

    // Twice the first size, centred; then the first size and place again.
    const win::RECT first = d.m_firstShowPlacement.rcNormalPosition;
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuDoubleSize));
    win::RECT r{};
    win::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.right - r.left, 2 * (first.right - first.left));
    EXPECT_EQ(r.bottom - r.top, 2 * (first.bottom - first.top));
    EXPECT_EQ(r.left + r.right, 1280);  // centred on the headless monitor
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuOriginalSize));
    win::GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, first.left);
    EXPECT_EQ(r.bottom, first.bottom);

    ASSERT_TRUE(ui.ChooseMenuItem(kMenuAssociate));
    wchar_t progId[64] = {};
    win::LONG size = sizeof progId;
    EXPECT_EQ(win::RegQueryValueW(win::HKEY_CLASSES_ROOT, L".flv", progId, &size),
              win::ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(progId), L"FlashVideo.KivoFlashVideo");
    Exit(ui);
  });
}

TEST_F(ReelviaDialogTest, TheTitleBarsCloseAndTheExitItemEndTheWindow) {
  // The close command with the low bits the system may set, and the WM_CLOSE of the desktop's
  // title bar. A window that outlives its close ends on the script's next turn, with IDABORT.
  for (const win::UINT close : {win::WM_SYSCOMMAND, win::WM_CLOSE}) {
    SCOPED_TRACE(close);
    bool first = true;
    EXPECT_EQ(Run(L"",
                  [&](ScriptedDialog& d, UiDriver&) {
                    if (!first) {
                      d.EndDialog(win::IDABORT);
                      return;
                    }
                    first = false;
                    Start();
                    win::PostMessage(d.GetHWND(), close,
                                     close == win::WM_CLOSE ? 0 : win::SC_CLOSE | 0x2, 0);
                    win::PostMessage(d.GetHWND(), kScriptMessage, 0, 0);
                  }),
              win::IDCANCEL);
  }
  EXPECT_EQ(Run(L"",
                [&](ScriptedDialog&, UiDriver& ui) {
                  Start();
                  Exit(ui);
                }),
            win::IDCANCEL);
}

TEST_F(ReelviaDialogTest, TheMoviesAreWrittenFromTheProgramsResources) {
  const std::wstring movie = folder_.WidePath("temp/player.swf");
  ASSERT_TRUE(ExtractResourceToFile(kPlayerMovieResource, kMovieResourceType, movie, true));
  ASSERT_TRUE(ExtractResourceToFile(kSkinMovieResource, kMovieResourceType,
                                    folder_.WidePath("temp/site_2010_qiro.swf"), true));
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  player::SwfMovie player;
  player::SwfMovie skin;
  ASSERT_TRUE(player::ReadSwf(read(folder_.Path("temp/player.swf")), &player));
  ASSERT_TRUE(player::ReadSwf(read(folder_.Path("temp/site_2010_qiro.swf")), &skin));
  EXPECT_EQ(read(folder_.Path("temp/player.swf")).compare(0, 3, "CWS"), 0);
  EXPECT_TRUE(skin.hasBackground);

  // Without overwrite an existing file stays; with it, it is written anew.
  std::ofstream(folder_.Path("temp/player.swf")) << "old";
  EXPECT_TRUE(ExtractResourceToFile(kPlayerMovieResource, kMovieResourceType, movie, false));
  EXPECT_EQ(read(folder_.Path("temp/player.swf")), "old");
  EXPECT_TRUE(ExtractResourceToFile(kPlayerMovieResource, kMovieResourceType, movie, true));
  EXPECT_TRUE(player::ReadSwf(read(folder_.Path("temp/player.swf")), &player));

  EXPECT_FALSE(ExtractResourceToFile(4711, kMovieResourceType, movie, true));  // no such one
  EXPECT_FALSE(ExtractResourceToFile(kPlayerMovieResource, L"OTHER", movie, true));
  EXPECT_FALSE(ExtractResourceToFile(kPlayerMovieResource, kMovieResourceType,
                                     folder_.WidePath("temp/none/player.swf"), true));
  EXPECT_EQ(GetTempFilePath(L"player.swf"), movie);
  EXPECT_EQ(GetFileName(L"/a/b c.flv"), L"b c.flv");
  EXPECT_EQ(GetFileName(L"clip.flv"), L"clip.flv");
  EXPECT_EQ(GetFileExtension(L"/a.b/clip.FLV"), L"FLV");
  EXPECT_EQ(GetFileExtension(L"/a.b/clip"), L"");
}

}  // namespace
}  // namespace reelvia
