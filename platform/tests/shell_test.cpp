#include "platform/shell.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/cmdline.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using win::DWORD;
using Argv = std::vector<std::wstring>;

const std::wstring kPeer = win::detail::FromUtf8(QIRO_PROCESS_PEER);
constexpr int kShow = 5;  // SW_SHOW

int Result(win::HINSTANCE h) { return static_cast<int>(reinterpret_cast<win::INT_PTR>(h)); }

// The registry's answer for the client's scheme in these tests.
std::wstring TestSchemeCommand(const std::wstring& scheme) {
  return scheme == L"kivoqiro" ? L"\"" + kPeer + L".exe\" args \"%1\"" : L"";
}

// Sets the default value of HKCR\<key>.
void SetClassText(const std::wstring& key, const std::wstring& text) {
  win::HKEY handle = nullptr;
  ASSERT_EQ(win::RegCreateKeyExW(win::HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0,
                                 win::KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            win::ERROR_SUCCESS);
  ASSERT_EQ(win::RegSetValueExW(handle, nullptr, 0, win::REG_SZ,
                                reinterpret_cast<const win::BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
            win::ERROR_SUCCESS);
  win::RegCloseKey(handle);
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetRegistryRoot(folder_.Path("registry"));
    win::SetSchemeCommandLookup(&TestSchemeCommand);
  }
  void TearDown() override {
    win::SetSchemeCommandLookup(&win::RegistrySchemeCommand);
    win::SetRegistryRoot("");
  }
  TempFolder folder_;
};

TEST_F(ShellTest, RecorderResolvesAndRecordsWithoutStartingAnything) {
  win::ShellRecorder recorder;
  const std::wstring marker = folder_.WidePath("started");
  const std::wstring program = kPeer + L".exe";  // the .exe rule
  const std::wstring params = L"touch \"" + marker + L"\"";
  const std::wstring dir = folder_.WidePath();
  std::ofstream(folder_.Path("notes.txt")) << "a document";
  std::ofstream(folder_.Path("a clip.FLV")) << "FLV";
  mkdir(folder_.Path("folder.flv").c_str(), 0700);
  // The player's association in our registry: documents of the type open with its command.
  SetClassText(L".flv", L"FlashVideo.Test");
  SetClassText(L"FlashVideo.Test\\shell\\open\\command", L"\"" + kPeer + L".exe\" args \"%1\"");
  const std::wstring upload = L"http://127.0.0.1:17081/my/index.php?action=upload&do=qiroupload";

  struct Case {
    const wchar_t* verb;
    std::wstring file;
    std::wstring parameters;
    int result;  // 0: success
    Argv command;
  };
  const Case cases[] = {
      {L"open", program, params, 0, {kPeer, L"touch", marker}},
      {L"runas",
       program,
       L"play=http://v.example/x \"a b\"",
       0,
       {kPeer, L"play=http://v.example/x", L"a b"}},
      {nullptr, program, L"", 0, {kPeer}},
      {L"open",
       L"https://www.example.com/help/qiro/faq.html",
       L"",
       0,
       {L"xdg-open", L"https://www.example.com/help/qiro/faq.html"}},
      // The registry's handler; the address stays one argument, whatever it holds.
      {L"open",
       L"kivoqiro://&UpFile=|/tmp/a b.mp4|",
       L"",
       0,
       {kPeer, L"args", L"kivoqiro://&UpFile=|/tmp/a b.mp4|"}},
      {L"open", L"KIVOQIRO:x\" --evil \"y", L"", 0, {kPeer, L"args", L"KIVOQIRO:x\" --evil \"y"}},
      {L"open",
       L"mailto:someone@example.com",
       L"",
       0,
       {L"xdg-open", L"mailto:someone@example.com"}},
      {L"open",
       folder_.WidePath("notes.txt"),
       L"ignored",
       0,
       {L"xdg-open", folder_.WidePath("notes.txt")}},
      {L"open",
       folder_.WidePath("a clip.FLV"),
       L"ignored",
       0,
       {kPeer, L"args", folder_.WidePath("a clip.FLV")}},
      {L"open",
       folder_.WidePath("folder.flv"),
       L"",
       0,
       {L"xdg-open", folder_.WidePath("folder.flv")}},
      // The browser's program shows an address as the desktop opens it.
      {L"open", L"IEXPLORE.EXE", upload, 0, {L"xdg-open", upload}},
      {L"open",
       L"C:\\Program Files\\Internet Explorer\\iexplore.exe",
       L" kivoqiro://home ",
       0,
       {kPeer, L"args", L"kivoqiro://home"}},
      {L"open", L"IEXPLORE.EXE", L"notes.txt", win::SE_ERR_FNF, {}},
      {L"open", folder_.WidePath("missing.exe"), L"", win::SE_ERR_FNF, {}},
      {L"open", folder_.WidePath("none/updater.exe"), L"", win::SE_ERR_PNF, {}},
      {L"print", program, L"", win::SE_ERR_NOASSOC, {}},
      {L"open", L"", L"", win::SE_ERR_FNF, {}},
  };
  for (const auto& c : cases) {
    const int result = Result(win::ShellExecuteW(nullptr, c.verb, c.file.c_str(),
                                                 c.parameters.c_str(), dir.c_str(), kShow));
    if (c.result == 0) {
      EXPECT_GT(result, 32) << win::detail::ToUtf8(c.file);
    } else {
      EXPECT_EQ(result, c.result) << win::detail::ToUtf8(c.file);
    }
  }
  const auto records = recorder.Executions();
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].command, cases[i].command) << i;
    EXPECT_EQ(records[i].file, cases[i].file);
    EXPECT_EQ(records[i].verb, cases[i].verb ? cases[i].verb : L"");
    EXPECT_EQ(records[i].directory, dir);
    EXPECT_EQ(records[i].show, kShow);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a started peer would be done
  EXPECT_EQ(win::GetFileAttributesW(marker.c_str()), win::INVALID_FILE_ATTRIBUTES);

  win::SHELLEXECUTEINFOW info;
  info.lpVerb = L"open";
  info.lpFile = L"/nowhere/qiro.exe";
  EXPECT_FALSE(win::ShellExecuteExW(&info));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Result(info.hInstApp), win::SE_ERR_PNF);
}

TEST_F(ShellTest, SchemeHandlerComesFromTheRegistryByDefault) {
  win::SetSchemeCommandLookup(&win::RegistrySchemeCommand);
  win::HKEY key = nullptr;
  ASSERT_EQ(win::RegCreateKeyExW(win::HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", 0,
                                 nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            win::ERROR_SUCCESS);
  const std::wstring command = L"\"" + kPeer + L"\" \"%1\"";
  ASSERT_EQ(win::RegSetValueExW(key, nullptr, 0, win::REG_SZ,
                                reinterpret_cast<const win::BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))),
            win::ERROR_SUCCESS);
  win::RegCloseKey(key);

  win::ShellRecorder recorder;
  const std::wstring address = L"kivoqiro://&UpFile=|/tmp/a.mp4|";
  EXPECT_GT(Result(win::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, kShow)),
            32);
  const std::wstring web = L"http://127.0.0.1/x";
  EXPECT_GT(Result(win::ShellExecuteW(nullptr, L"open", web.c_str(), nullptr, nullptr, kShow)), 32);
  const auto records = recorder.Executions();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].command, (Argv{kPeer, address}));
  EXPECT_EQ(records[1].command, (Argv{L"xdg-open", web}));
}

TEST_F(ShellTest, ChangeNotificationsAreRecordedOnly) {
  win::SHChangeNotify(win::SHCNE_ASSOCCHANGED, win::SHCNF_FLUSH, nullptr, nullptr);  // no one
  win::ShellRecorder recorder;
  win::SHChangeNotify(win::SHCNE_ASSOCCHANGED, win::SHCNF_IDLIST | win::SHCNF_FLUSH, nullptr,
                      nullptr);
  const auto seen = recorder.ChangeNotifications();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, win::SHCNE_ASSOCCHANGED);
  EXPECT_EQ(seen[0].flags, win::SHCNF_FLUSH);
}

// What a receiver will read: the handler's program by its real path (the peer through a link
// named "qiro"), the address as one argument, quoted where the command text needs it.
TEST_F(ShellTest, CommandLineForTellsWhatTheStartedProgramReads) {
  const std::wstring link = folder_.WidePath("qiro");
  ASSERT_EQ(symlink(QIRO_PROCESS_PEER, folder_.Path("qiro").c_str()), 0);
  static std::wstring handler;
  handler = L"\"" + link + L".exe\" \"%1\"";
  win::SetSchemeCommandLookup(
      [](const std::wstring& scheme) { return scheme == L"kivoqiro" ? handler : L""; });
  char real[PATH_MAX];
  ASSERT_NE(realpath(QIRO_PROCESS_PEER, real), nullptr);
  const std::wstring peer = win::detail::FromUtf8(real);

  EXPECT_EQ(win::ShellCommandLineFor(L"kivoqiro://&UpFile=|/v/a.mp4&", nullptr),
            peer + L" kivoqiro://&UpFile=|/v/a.mp4&");
  EXPECT_EQ(win::ShellCommandLineFor(L"kivoqiro://&UpFile=|/v/a b.mp4&", nullptr),
            peer + L" \"kivoqiro://&UpFile=|/v/a b.mp4&\"");
  EXPECT_EQ(win::ShellCommandLineFor(link.c_str(), L"play=http://v/1 x"),
            peer + L" play=http://v/1 x");
  const std::wstring opened = win::ShellCommandLineFor(L"https://v.example/1", nullptr);
  EXPECT_NE(opened.find(L"xdg-open https://v.example/1"), std::wstring::npos) << opened.size();
  EXPECT_EQ(win::ShellCommandLineFor(folder_.WidePath("missing.exe").c_str(), nullptr), L"");
  EXPECT_EQ(win::ShellCommandLineFor(L"", nullptr), L"");
}

TEST_F(ShellTest, ProgramStartsDetachedWithItsParameters) {
  const std::wstring marker = folder_.WidePath("started");
  win::SHELLEXECUTEINFOW info;
  info.fMask = win::SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"runas";
  const std::wstring program = kPeer + L".exe";
  const std::wstring params = L"touch \"" + marker + L"\"";
  info.lpFile = program.c_str();
  info.lpParameters = params.c_str();
  info.nShow = kShow;
  ASSERT_TRUE(win::ShellExecuteExW(&info));
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(win::WaitForSingleObject(info.hProcess, 30000), win::WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(win::GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 0u);
  win::CloseHandle(info.hProcess);
  EXPECT_EQ(win::GetFileAttributesW(marker.c_str()), win::FILE_ATTRIBUTE_NORMAL);

  // Detached: a session of its own.
  info.hProcess = nullptr;
  const std::wstring sleepParams = L"sleep";
  info.lpParameters = sleepParams.c_str();
  ASSERT_TRUE(win::ShellExecuteExW(&info));
  const DWORD pid = win::GetProcessId(info.hProcess);
  EXPECT_EQ(getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
  win::TerminateProcess(info.hProcess, 0);
  EXPECT_EQ(win::WaitForSingleObject(info.hProcess, 30000), win::WAIT_OBJECT_0);
  win::CloseHandle(info.hProcess);
}

TEST(PathIsURL, KnowsAFixedListOfSchemes) {
  struct Case {
    const wchar_t* text;
    bool url;
  };
  const Case cases[] = {
      {L"http://v.example.com/play/1.html", true},
      {L"HTTPS://v.example.com", true},
      {L"ftp://host/file", true},
      {L"file:///tmp/x", true},
      {L"mailto:a@b.c", true},
      {L"about:blank", true},
      {L"kivoqiro://&play=x", false},
      {L"www.example.com", false},
      {L"C:/videos/clip.mp4", false},
      {L"/tmp/clip.mp4", false},
      {L"http", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(win::PathIsURLW(c.text) != win::FALSE, c.url) << c.text;
  EXPECT_FALSE(win::PathIsURLW(nullptr));
}

// As the client enables a privilege: open the token, look the name up, adjust.
DWORD EnablePrivilege(const wchar_t* name, win::TOKEN_PRIVILEGES* previous = nullptr) {
  win::HANDLE token = nullptr;
  if (!win::OpenProcessToken(win::GetCurrentProcess(),
                             win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token)) {
    return win::GetLastError();
  }
  win::TOKEN_PRIVILEGES tp;
  tp.PrivilegeCount = 1;
  if (!win::LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid)) {
    const DWORD error = win::GetLastError();
    win::CloseHandle(token);
    return error;
  }
  tp.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
  DWORD length = 0;
  win::AdjustTokenPrivileges(token, win::FALSE, &tp, sizeof(win::TOKEN_PRIVILEGES), previous,
                             &length);
  const DWORD error = win::GetLastError();
  win::CloseHandle(token);
  return error;
}

TEST(Privileges, AreRecordedAndAnswerAsTheTestSetThem) {
  win::ShellRecorder recorder;
  EXPECT_EQ(EnablePrivilege(win::SE_SHUTDOWN_NAME), win::ERROR_SUCCESS);
  recorder.RefusePrivilege(win::SE_DEBUG_NAME);
  EXPECT_EQ(EnablePrivilege(win::SE_DEBUG_NAME), win::ERROR_NOT_ALL_ASSIGNED);
  EXPECT_EQ(EnablePrivilege(L"SeNoSuchPrivilege"), win::ERROR_NO_SUCH_PRIVILEGE);
  recorder.SetOpenTokenError(win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(EnablePrivilege(win::SE_SHUTDOWN_NAME), win::ERROR_ACCESS_DENIED);

  const auto changes = recorder.PrivilegeChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].name, win::SE_SHUTDOWN_NAME);
  EXPECT_TRUE(changes[0].enable && changes[0].granted);
  EXPECT_EQ(changes[1].name, win::SE_DEBUG_NAME);
  EXPECT_FALSE(changes[1].granted);

  EXPECT_FALSE(win::OpenThreadToken(nullptr, 0x28, win::TRUE, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NO_TOKEN);
}

TEST(Privileges, PreviousStateRestoresAndATokenNeedsAdjustAccess) {
  win::ShellRecorder recorder;
  win::TOKEN_PRIVILEGES previous;
  ASSERT_EQ(EnablePrivilege(win::SE_DEBUG_NAME, &previous), win::ERROR_SUCCESS);
  ASSERT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);  // it was disabled before
  win::TOKEN_PRIVILEGES again;
  ASSERT_EQ(EnablePrivilege(win::SE_DEBUG_NAME, &again), win::ERROR_SUCCESS);
  EXPECT_EQ(again.Privileges[0].Attributes, win::SE_PRIVILEGE_ENABLED);

  win::HANDLE token = nullptr;
  ASSERT_TRUE(
      win::OpenProcessToken(win::GetCurrentProcess(), win::TOKEN_ADJUST_PRIVILEGES, &token));
  ASSERT_TRUE(win::AdjustTokenPrivileges(token, win::FALSE, &previous, 0, nullptr, nullptr));
  win::TOKEN_PRIVILEGES now;
  DWORD length = 0;
  EXPECT_FALSE(win::AdjustTokenPrivileges(token, win::FALSE, &previous, 2, &now, &length));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof(win::TOKEN_PRIVILEGES));
  win::CloseHandle(token);
  ASSERT_EQ(EnablePrivilege(win::SE_DEBUG_NAME, &again), win::ERROR_SUCCESS);
  EXPECT_EQ(again.Privileges[0].Attributes, 0u);  // restored to disabled

  ASSERT_TRUE(win::OpenProcessToken(win::GetCurrentProcess(), win::TOKEN_QUERY, &token));
  EXPECT_FALSE(win::AdjustTokenPrivileges(token, win::TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  win::CloseHandle(token);
}

TEST(PowerOff, IsRecordedAndNeverCarriedOut) {
  EXPECT_FALSE(win::ExitWindowsEx(win::EWX_SHUTDOWN | win::EWX_FORCE, 0x80020003));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SUPPORTED);

  win::ShellRecorder recorder;
  recorder.SetPowerOffAnswer(win::TRUE, win::ERROR_SUCCESS);
  EXPECT_TRUE(win::ExitWindowsEx(win::EWX_SHUTDOWN | win::EWX_FORCE, 0x80020003));
  const auto offs = recorder.PowerOffs();
  ASSERT_EQ(offs.size(), 1u);
  EXPECT_EQ(offs[0].flags, 5u);
  EXPECT_EQ(offs[0].reason, 0x80020003u);
}

}  // namespace
