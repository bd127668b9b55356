// The program's command line: what it reads in the text it was started with, in the program
// object and in the real program started as the client starts it (win::CreateProcessW).
#include "reelvia/reelvia_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/named.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "platform/window.h"

namespace reelvia {
namespace {

TEST(CommandLine, NamesTheFileAsItStandsOrInQuotes) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"REGISTER", L"REGISTER"},  // "register" is compared exactly
      {LR"("/videos/a b.flv")", L"/videos/a b.flv"},
      {L"/videos/a  b.flv", L"/videos/a  b.flv"},  // unquoted, two blanks in a row
      {LR"(")", L""},                              // a lone quote names nothing
      {LR"("")", L""},
      {LR"("/videos/open.flv)", L"/videos/open.flv"},
      {L"", L""},
  };
  for (const auto& [text, path] : cases) EXPECT_EQ(FilePathOf(text), path) << text;
}

TEST(CommandLine, RegisterWritesTheAssociationWithoutAWindow) {
  TempFolder folder;
  win::SetRegistryRoot(folder.Path("registry"));
  win::ShellRecorder shell;
  CReelviaApp app;
  EXPECT_EQ(app.Run(L"register"), 0);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  wchar_t progId[64] = {};
  win::LONG size = sizeof progId;
  EXPECT_EQ(win::RegQueryValueW(win::HKEY_CLASSES_ROOT, L".flv", progId, &size),
            win::ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(progId), L"FlashVideo.KivoFlashVideo");
  EXPECT_EQ(shell.ChangeNotifications().size(), 1u);
  win::SetRegistryRoot("");
}

// The real program, headless, in folders of the test's own.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"data", "run", "tmp", "videos"}) {
      std::filesystem::create_directories(folder_.Path(sub));
    }
    Set("XDG_DATA_HOME", folder_.Path("data"));
    Set("XDG_RUNTIME_DIR", folder_.Path("run"));
    Set("TMPDIR", folder_.Path("tmp"));
    Set("QIRO_HEADLESS", "1");
    win::SetPrivateRuntimeFolder(folder_.Path("run/qiro"));
    win::SetRegistryRoot(folder_.Path("data/qiro/registry"));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.second) {
        setenv(name.c_str(), value.first.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    win::SetRegistryRoot("");
  }
  void Set(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    saved_.emplace_back(name, std::make_pair(old ? old : "", old != nullptr));
    setenv(name.c_str(), value.c_str(), 1);
  }

  // Starts the program with `text` as its whole command text.
  bool Start(const std::wstring& text, win::PROCESS_INFORMATION* pi) {
    std::wstring command = text;
    win::STARTUPINFOW si;
    return win::CreateProcessW(kProgram.c_str(), command.data(), nullptr, nullptr, win::FALSE, 0,
                               nullptr, nullptr, &si, pi) != win::FALSE;
  }

  // The player's window with this title, once it shows (30 s at most).
  static win::HWND AwaitWindow(const std::wstring& title) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      if (win::HWND hwnd = win::FindWindowW(L"#32770", title.c_str())) return hwnd;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

  const std::wstring kProgram = win::detail::FromUtf8(QIRO_DIST_DIR "/Reelvia");
  TempFolder folder_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

TEST_F(ProgramTest, PlaysTheFileItsCommandTextNamesAndRegistersOnRequest) {
  std::ofstream(folder_.Path("videos/a  b.flv")) << "a video";
  const std::wstring file = folder_.WidePath("videos/a  b.flv");
  const std::wstring program = L"\"" + kProgram + L".exe\"";
  struct Case {
    std::wstring text;
    std::wstring title;  // empty: no window, the association is written
  };
  const Case cases[] = {
      {program + L" register", L""},
      // The client's start: the program's path, a blank, the file's path unquoted.
      {kProgram + L" " + file, L"FLV 播放器 --- a  b.flv"},
      {program + L" \"" + file + L"\"", L"FLV 播放器 --- a  b.flv"},
      {program + L" REGISTER", L"FLV 播放器 --- REGISTER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::detail::ToUtf8(c.text));
    win::PROCESS_INFORMATION pi;
    ASSERT_TRUE(Start(c.text, &pi));
    if (!c.title.empty()) {
      const win::HWND window = AwaitWindow(c.title);
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(win::IsWindowVisible(window));
      win::PostMessage(window, win::WM_COMMAND, 32776, 0);  // 退出
    }
    EXPECT_EQ(win::WaitForSingleObject(pi.hProcess, 30000), win::WAIT_OBJECT_0);
    win::DWORD code = 1;
    win::GetExitCodeProcess(pi.hProcess, &code);
    if (c.title.empty()) {
      EXPECT_EQ(code, 0u);
    }
    win::CloseHandle(pi.hThread);
    win::CloseHandle(pi.hProcess);
  }
  // Every start wrote the association of the program's real path.
  wchar_t command[1024] = {};
  win::LONG size = sizeof command;
  ASSERT_EQ(win::RegQueryValueW(win::HKEY_CLASSES_ROOT,
                                L"FlashVideo.KivoFlashVideo\\shell\\open\\command", command, &size),
            win::ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(command), L"\"" + kProgram + L"\" \"%1\"");
  // And the movies lie in the program's private temporary folder.
  EXPECT_TRUE(std::filesystem::exists(
      folder_.Path("tmp/qiro-" + std::to_string(getuid()) + "/player.swf")));
}

}  // namespace
}  // namespace reelvia
