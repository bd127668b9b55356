#include "platform/process.h"
#include "platform/thread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/cmdline.h"
#include "platform/tests/child_process.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

extern char** environ;

namespace {

using qiro_test::Eventually;
using qiro_test::HasEnded;
using qiro_test::ProcessState;
using win::DWORD;
using win::HANDLE;

const std::wstring kPeer = win::detail::FromUtf8(QIRO_PROCESS_PEER);
constexpr DWORD kLongWait = 30000;  // "it ended" bound: generous for loaded sanitizer runs

// A started peer with its standard output and error on one pipe.
struct Peer {
  win::PROCESS_INFORMATION pi;
  HANDLE output = nullptr;

  ~Peer() {
    if (pi.hProcess) {
      win::TerminateProcess(pi.hProcess, 1);
      win::WaitForSingleObject(pi.hProcess, kLongWait);
      win::CloseHandle(pi.hProcess);
      win::CloseHandle(pi.hThread);
    }
    if (output) win::CloseHandle(output);
  }

  // Everything the peer writes until it (and all its children) closed the pipe.
  std::string ReadAll() const {
    std::string all;
    char buffer[4096];
    DWORD n = 0;
    while (win::ReadFile(output, buffer, sizeof buffer, &n, nullptr)) all.append(buffer, n);
    EXPECT_EQ(win::GetLastError(), win::ERROR_BROKEN_PIPE);
    return all;
  }

  std::string ReadLine() const {
    std::string line;
    char c;
    DWORD n = 0;
    while (win::ReadFile(output, &c, 1, &n, nullptr) && c != '\n') line += c;
    return line;
  }

  DWORD WaitExitCode() const {
    EXPECT_EQ(win::WaitForSingleObject(pi.hProcess, kLongWait), win::WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(win::GetExitCodeProcess(pi.hProcess, &code));
    return code;
  }
};

// Starts the peer: `arguments` follow the program in the command text.
bool StartPeer(Peer* peer, const std::wstring& arguments, const wchar_t* program = nullptr,
               const wchar_t* directory = nullptr) {
  HANDLE write = nullptr;
  if (!win::CreatePipe(&peer->output, &write, nullptr, 0)) return false;
  win::STARTUPINFOW si;
  si.dwFlags = win::STARTF_USESTDHANDLES | win::STARTF_USESHOWWINDOW;
  si.hStdInput = win::GetStdHandle(win::STD_INPUT_HANDLE);
  si.hStdOutput = write;
  si.hStdError = write;
  std::wstring command = win::BuildCommandLine({kPeer}) + L" " + arguments;
  const bool ok = win::CreateProcessW(program ? program : kPeer.c_str(), command.data(), nullptr,
                                      nullptr, win::TRUE, win::CREATE_NO_WINDOW, nullptr, directory,
                                      &si, &peer->pi) != win::FALSE;
  const DWORD error = win::GetLastError();
  win::CloseHandle(write);  // the child holds the only write end now
  win::SetLastError(error);
  return ok;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Both ends of a new pipe, closed at the end of the scope unless already closed.
struct PipePair {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  explicit PipePair(DWORD size = 0) { EXPECT_TRUE(win::CreatePipe(&read, &write, nullptr, size)); }
  ~PipePair() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() { Close(&read); }
  void CloseWrite() { Close(&write); }
  static void Close(HANDLE* h) {
    if (*h) win::CloseHandle(*h);
    *h = nullptr;
  }
};

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST(Process, ChildSeesEndOfInputAndNoStrayDescriptor) {
  // Our own standard input holds data, and a descriptor without close-on-exec is open:
  // the child must get neither.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "data", 4), 4);
  const int savedInput = dup(0);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  const int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);

  Peer given;  // our stdin handle given as the child's
  const bool startedGiven = StartPeer(&given, L"report");
  Peer inherited;  // no standard handles at all
  std::wstring command = win::BuildCommandLine({kPeer, L"report"});
  win::STARTUPINFOW plain;
  const bool startedPlain =
      win::CreateProcessW(nullptr, command.data(), nullptr, nullptr, win::TRUE, 0, nullptr, nullptr,
                          &plain, &inherited.pi) != win::FALSE;
  dup2(savedInput, 0);
  close(savedInput);
  close(stray);
  close(fds[0]);
  close(fds[1]);
  ASSERT_TRUE(startedGiven);
  ASSERT_TRUE(startedPlain);

  EXPECT_EQ(given.ReadAll(), "fds=0,1,2 stdin=/dev/null,eof\n");
  EXPECT_EQ(given.WaitExitCode(), 0u);
  EXPECT_EQ(inherited.WaitExitCode(), 0u);
}

TEST(Process, ArgumentsFolderAndExitCodeReachTheChild) {
  TempFolder folder;
  Peer args;
  ASSERT_TRUE(StartPeer(&args, LR"(args "two words" "q\"uote" back\\slash "" tail)"));
  EXPECT_EQ(args.ReadAll(),
            win::detail::ToUtf8(kPeer) + "\nargs\ntwo words\nq\"uote\nback\\\\slash\n\ntail\n");

  Peer cwd;
  const std::wstring here = folder.WidePath();
  ASSERT_TRUE(StartPeer(&cwd, L"cwd", nullptr, here.c_str()));
  EXPECT_EQ(cwd.ReadAll(), folder.Path() + "\n");

  Peer exit;
  ASSERT_TRUE(StartPeer(&exit, L"exit 7"));
  EXPECT_EQ(exit.WaitExitCode(), 7u);

  // A command text that begins with a blank: argument zero becomes the program path.
  Peer blank;
  HANDLE write = nullptr;
  ASSERT_TRUE(win::CreatePipe(&blank.output, &write, nullptr, 0));
  win::STARTUPINFOW si;
  si.dwFlags = win::STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  std::wstring text = L" args x";
  ASSERT_TRUE(win::CreateProcessW(kPeer.c_str(), text.data(), nullptr, nullptr, win::TRUE, 0,
                                  nullptr, nullptr, &si, &blank.pi));
  win::CloseHandle(write);
  EXPECT_EQ(blank.ReadAll(), win::detail::ToUtf8(kPeer) + "\nargs\nx\n");

  Peer missingFolder;
  EXPECT_FALSE(StartPeer(&missingFolder, L"cwd", nullptr, folder.WidePath("none").c_str()));
  EXPECT_EQ(win::GetLastError(), win::ERROR_DIRECTORY);
}

TEST(Process, ChildRebuildsItsCommandLineSoItSplitsBack) {
  const std::vector<std::wstring> argv = {
      kPeer, L"cmdline", L"UpFile=|/tmp/a b.mp4|", LR"(q"t)", L"", LR"(end\)", L"中文"};
  Peer peer;
  ASSERT_TRUE(StartPeer(&peer, win::BuildCommandLine(argv).substr(kPeer.size() + 1)));
  std::string line = peer.ReadAll();
  ASSERT_FALSE(line.empty());
  line.pop_back();  // the newline
  EXPECT_EQ(win::SplitCommandLine(win::detail::FromUtf8(line)), argv);
}

TEST(Process, ChildReadsTheExactCommandTextItWasStartedWith) {
  // Runs of blanks and quotes stay as the starter wrote them; the program may be named as the
  // starter likes (here with the `.exe` the client writes).
  const std::wstring texts[] = {
      L"\"" + kPeer + L".exe\" cmdline /tmp/a  b.flv",
      kPeer + LR"( cmdline   "quoted  path" "")",
      L" cmdline\ttab",
  };
  for (const std::wstring& given : texts) {
    SCOPED_TRACE(win::detail::ToUtf8(given));
    Peer peer;
    HANDLE write = nullptr;
    ASSERT_TRUE(win::CreatePipe(&peer.output, &write, nullptr, 0));
    win::STARTUPINFOW si;
    si.dwFlags = win::STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    std::wstring text = given;
    ASSERT_TRUE(win::CreateProcessW(given[0] == L' ' ? kPeer.c_str() : nullptr, text.data(),
                                    nullptr, nullptr, win::TRUE, 0, nullptr, nullptr, &si,
                                    &peer.pi));
    win::CloseHandle(write);
    EXPECT_EQ(peer.ReadAll(), win::detail::ToUtf8(given) + "\n");
  }

  // A text meant for this process is not handed on: a child started from an argument vector
  // rebuilds its own.
  ASSERT_EQ(setenv(win::detail::kCommandLineVariable, "elsewhere  given", 1), 0);
  Peer rebuilt;
  HANDLE write = nullptr;
  ASSERT_TRUE(win::CreatePipe(&rebuilt.output, &write, nullptr, 0));
  win::STARTUPINFOW si;
  si.dwFlags = win::STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  const bool started =
      win::CreateProcessWithArguments(nullptr, {kPeer, L"cmdline", L"a  b"}, nullptr, nullptr,
                                      win::TRUE, 0, nullptr, nullptr, &si, &rebuilt.pi);
  unsetenv(win::detail::kCommandLineVariable);
  win::CloseHandle(write);
  ASSERT_TRUE(started);
  EXPECT_EQ(rebuilt.ReadAll(), win::detail::ToUtf8(kPeer) + " cmdline \"a  b\"\n");
}

TEST(Process, ArgumentVectorReachesTheChildUnsplit) {
  // Names that a command text would split or join again: a quote that closes the quoting and
  // adds arguments, blanks, a trailing backslash (which would escape a closing quote).
  const std::vector<std::wstring> tail = {LR"(/tmp/a" -y "b.mp4)", L"two  blanks", LR"(dir\)", L"",
                                          L"中文"};
  struct Case {
    const wchar_t* program;  // null: argument zero names the program
    std::wstring argumentZero;
    std::wstring childSees;  // the child's argument zero
  };
  const Case cases[] = {
      {nullptr, kPeer, kPeer},
      {kPeer.c_str(), L"", kPeer},  // an empty argument zero becomes the program path
      {kPeer.c_str(), L"named", L"named"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::detail::ToUtf8(c.argumentZero));
    std::vector<std::wstring> argv = {c.argumentZero, L"args"};
    argv.insert(argv.end(), tail.begin(), tail.end());
    Peer peer;
    HANDLE write = nullptr;
    ASSERT_TRUE(win::CreatePipe(&peer.output, &write, nullptr, 0));
    win::STARTUPINFOW si;
    si.dwFlags = win::STARTF_USESTDHANDLES;
    si.hStdOutput = write;
    ASSERT_TRUE(win::CreateProcessWithArguments(c.program, argv, nullptr, nullptr, win::TRUE, 0,
                                                nullptr, nullptr, &si, &peer.pi));
    win::CloseHandle(write);
    std::string expected = win::detail::ToUtf8(c.childSees) + "\nargs\n";
    for (const auto& a : tail) expected += win::detail::ToUtf8(a) + "\n";
    EXPECT_EQ(peer.ReadAll(), expected);
  }

  win::PROCESS_INFORMATION pi;
  win::STARTUPINFOW si;
  EXPECT_FALSE(win::CreateProcessWithArguments(nullptr, {}, nullptr, nullptr, win::FALSE, 0,
                                               nullptr, nullptr, &si, &pi));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
  TempFolder folder;
  EXPECT_FALSE(win::CreateProcessWithArguments(nullptr, {folder.WidePath("missing")}, nullptr,
                                               nullptr, win::FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(Process, OutputAndErrorShareOnePipeOrGoToAGivenFile) {
  Peer both;
  ASSERT_TRUE(StartPeer(&both, L"out-err"));
  EXPECT_EQ(both.ReadAll(), "out\nerr\n");

  TempFolder folder;
  const int fd = open(folder.Path("log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  HANDLE file = win::MakeDescriptorHandle(fd);
  Peer toFile;
  win::STARTUPINFOW si;
  si.dwFlags = win::STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = nullptr;  // no standard error: /dev/null
  std::wstring command = win::BuildCommandLine({kPeer, L"out-err"});
  ASSERT_TRUE(win::CreateProcessW(nullptr, command.data(), nullptr, nullptr, win::TRUE, 0, nullptr,
                                  nullptr, &si, &toFile.pi));
  win::CloseHandle(file);
  EXPECT_EQ(toFile.WaitExitCode(), 0u);
  EXPECT_EQ(ReadFileText(folder.Path("log")), "out\n");
}

TEST(Process, PipedInputReachesTheChild) {
  PipePair input;
  Peer peer;
  HANDLE outWrite = nullptr;
  ASSERT_TRUE(win::CreatePipe(&peer.output, &outWrite, nullptr, 0));
  win::STARTUPINFOW si;
  si.dwFlags = win::STARTF_USESTDHANDLES;
  si.hStdInput = input.read;
  si.hStdOutput = outWrite;
  std::wstring command = win::BuildCommandLine({kPeer, L"echo"});
  ASSERT_TRUE(win::CreateProcessW(nullptr, command.data(), nullptr, nullptr, win::TRUE, 0, nullptr,
                                  nullptr, &si, &peer.pi));
  input.CloseRead();
  win::CloseHandle(outWrite);
  DWORD written = 0;
  ASSERT_TRUE(win::WriteFile(input.write, "piped", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  input.CloseWrite();
  EXPECT_EQ(peer.ReadAll(), "piped");
}

TEST(Process, MissingOrUnusableProgramsFailClearly) {
  TempFolder folder;
  std::ofstream(folder.Path("plain.txt")) << "not a program";
  struct Case {
    std::wstring program;
    DWORD error;
  };
  const Case cases[] = {
      {folder.WidePath("missing"), win::ERROR_FILE_NOT_FOUND},
      {folder.WidePath("missing.exe"), win::ERROR_FILE_NOT_FOUND},
      {folder.WidePath("none/prog"), win::ERROR_PATH_NOT_FOUND},
      {folder.WidePath("plain.txt"), win::ERROR_ACCESS_DENIED},
      {folder.WidePath(), win::ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    win::PROCESS_INFORMATION pi;
    win::STARTUPINFOW si;
    std::wstring command = L"x";
    EXPECT_FALSE(win::CreateProcessW(c.program.c_str(), command.data(), nullptr, nullptr,
                                     win::FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(win::GetLastError(), c.error) << win::detail::ToUtf8(c.program);
    EXPECT_EQ(pi.hProcess, nullptr);
  }
  win::PROCESS_INFORMATION pi;
  win::STARTUPINFOW si;
  std::wstring command = L"x";
  EXPECT_FALSE(win::CreateProcessW(kPeer.c_str(), command.data(), nullptr, nullptr, win::FALSE,
                                   win::CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_SUPPORTED);
}

TEST(Process, ExeRuleResolvesTheNameWithoutExe) {
  TempFolder folder;
  std::ofstream(folder.Path("tool")) << "";
  std::ofstream(folder.Path("both.exe")) << "";
  std::ofstream(folder.Path("both")) << "";
  EXPECT_EQ(win::ResolveProgramPath(folder.WidePath("tool.exe")), folder.WidePath("tool"));
  EXPECT_EQ(win::ResolveProgramPath(folder.WidePath("tool.EXE")), folder.WidePath("tool"));
  EXPECT_EQ(win::ResolveProgramPath(folder.WidePath("both.exe")), folder.WidePath("both.exe"));
  EXPECT_EQ(win::ResolveProgramPath(folder.WidePath("none.exe")), folder.WidePath("none.exe"));
  EXPECT_EQ(win::ResolveProgramPath(folder.WidePath("tool")), folder.WidePath("tool"));

  // The client names its programs with ".exe"; the peer has none.
  Peer peer;
  const std::wstring withExe = kPeer + L".exe";
  ASSERT_TRUE(StartPeer(&peer, L"exit 3", withExe.c_str()));
  EXPECT_EQ(peer.WaitExitCode(), 3u);

  struct NameCase {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  };
  const NameCase names[] = {
      {L"ffmpeg", L"ffmpeg.exe", true},      {L"FFmpeg.EXE", L"ffmpeg", true},
      {L"qiro.exe", L"QIRO.exe", true},      {L"qiro", L"qiro2.exe", false},
      {L"ffmpeg.exe.exe", L"ffmpeg", false}, {L".exe", L"", true},
  };
  for (const auto& n : names) EXPECT_EQ(win::ProcessNameEquals(n.a, n.b), n.equal) << n.a;
}

TEST(Process, TerminateEndsTheGroupAndLeavesNoZombie) {
  TempFolder folder;
  Peer peer;
  ASSERT_TRUE(StartPeer(&peer, L"family " + folder.WidePath()));
  const DWORD grandchild = static_cast<DWORD>(std::stoul(peer.ReadLine()));
  const DWORD child = peer.pi.dwProcessId;
  DWORD code = 0;
  ASSERT_TRUE(win::GetExitCodeProcess(peer.pi.hProcess, &code));
  EXPECT_EQ(code, win::STILL_ACTIVE);

  ASSERT_TRUE(win::TerminateProcess(peer.pi.hProcess, 42));
  EXPECT_EQ(peer.WaitExitCode(), 42u);
  EXPECT_EQ(ProcessState(child), 0) << "the child is reaped once its handle is signalled";
  // The grandchild, now another parent's, is killed too.
  EXPECT_TRUE(Eventually([&] { return HasEnded(grandchild); }));
  EXPECT_FALSE(win::TerminateProcess(peer.pi.hProcess, 1));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
  // The thread handle stands for the process too.
  EXPECT_EQ(win::WaitForSingleObject(peer.pi.hThread, 0), win::WAIT_OBJECT_0);
}

TEST(Process, SuspendStopsTheWholeGroupAndResumeContinuesIt) {
  TempFolder folder;
  Peer peer;
  ASSERT_TRUE(StartPeer(&peer, L"family " + folder.WidePath()));
  const DWORD grandchild = static_cast<DWORD>(std::stoul(peer.ReadLine()));
  const DWORD child = peer.pi.dwProcessId;
  const std::string childFile = folder.Path("child");
  const std::string grandchildFile = folder.Path("grandchild");
  ASSERT_TRUE(Eventually([&] { return FileSize(childFile) > 0 && FileSize(grandchildFile) > 0; }));

  EXPECT_EQ(win::SuspendThread(peer.pi.hThread), 0u);  // the main-thread handle, as the client
  EXPECT_EQ(win::SuspendProcess(peer.pi.hProcess), 1u);
  ASSERT_TRUE(Eventually([&] { return ProcessState(child) == 'T'; }));
  ASSERT_TRUE(Eventually([&] { return ProcessState(grandchild) == 'T'; }));
  const long childSize = FileSize(childFile);
  const long grandchildSize = FileSize(grandchildFile);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(FileSize(childFile), childSize);
  EXPECT_EQ(FileSize(grandchildFile), grandchildSize);
  EXPECT_EQ(win::WaitForSingleObject(peer.pi.hProcess, 0), win::WAIT_TIMEOUT);

  EXPECT_EQ(win::ResumeProcess(peer.pi.hProcess), 2u);  // still suspended once
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ProcessState(child), 'T');
  EXPECT_EQ(win::ResumeThread(peer.pi.hThread), 1u);
  EXPECT_TRUE(Eventually([&] { return FileSize(childFile) > childSize; }));
  EXPECT_TRUE(Eventually([&] { return FileSize(grandchildFile) > grandchildSize; }));
  EXPECT_EQ(win::ResumeProcess(peer.pi.hProcess), 0u);  // not suspended: nothing happens

  // A suspended group still ends when terminated.
  EXPECT_EQ(win::SuspendProcess(peer.pi.hProcess), 0u);
  ASSERT_TRUE(win::TerminateProcess(peer.pi.hProcess, 9));
  EXPECT_EQ(peer.WaitExitCode(), 9u);
  EXPECT_TRUE(Eventually([&] { return HasEnded(grandchild); }));
  EXPECT_EQ(win::SuspendProcess(peer.pi.hProcess), static_cast<DWORD>(-1));
}

TEST(Process, SeveralThreadsWaitOnOneChild) {
  Peer peer;
  ASSERT_TRUE(StartPeer(&peer, L"sleep"));
  std::atomic<int> ended{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      HANDLE both[2] = {peer.pi.hProcess, peer.pi.hThread};
      if (win::WaitForSingleObject(peer.pi.hProcess, kLongWait) == win::WAIT_OBJECT_0 &&
          win::WaitForMultipleObjects(2, both, win::TRUE, kLongWait) == win::WAIT_OBJECT_0) {
        ++ended;
      }
    });
  }
  EXPECT_EQ(win::WaitForSingleObject(peer.pi.hProcess, 20), win::WAIT_TIMEOUT);
  ASSERT_TRUE(win::TerminateProcess(peer.pi.hProcess, 5));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(peer.WaitExitCode(), 5u);
}

TEST(Process, SnapshotListsChildrenWhichOpenByIdEndsAndWaitsFor) {
  Peer first;
  Peer second;
  ASSERT_TRUE(StartPeer(&first, L"sleep"));
  ASSERT_TRUE(StartPeer(&second, L"sleep"));

  // As the client ends the tools it started: by name and parent, through the process list.
  HANDLE snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
  ASSERT_NE(snapshot, win::INVALID_HANDLE_VALUE);
  auto* entry = new win::PROCESSENTRY32W{};
  entry->dwSize = sizeof(win::PROCESSENTRY32W);
  const std::wstring peerName = kPeer.substr(kPeer.rfind(L'/') + 1) + L".exe";
  std::vector<DWORD> found;
  bool sawSelf = false;
  for (bool more = win::Process32FirstW(snapshot, entry); more;
       more = win::Process32NextW(snapshot, entry)) {
    sawSelf = sawSelf || entry->th32ProcessID == win::GetCurrentProcessId();
    if (entry->th32ParentProcessID != win::GetCurrentProcessId() ||
        !win::ProcessNameEquals(entry->szExeFile, peerName)) {
      continue;
    }
    EXPECT_EQ(entry->szExePath, kPeer);
    EXPECT_EQ(entry->dwUserId, static_cast<DWORD>(getuid()));
    EXPECT_NE(entry->szUserName[0], L'\0');
    found.push_back(entry->th32ProcessID);
  }
  EXPECT_EQ(win::GetLastError(), win::ERROR_NO_MORE_FILES);
  EXPECT_TRUE(sawSelf);
  win::CloseHandle(snapshot);
  EXPECT_EQ(found, (std::vector<DWORD>{std::min(first.pi.dwProcessId, second.pi.dwProcessId),
                                       std::max(first.pi.dwProcessId, second.pi.dwProcessId)}));

  for (DWORD pid : found) {
    HANDLE h = win::OpenProcess(win::PROCESS_ALL_ACCESS, win::FALSE, pid);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(win::GetProcessId(h), pid);
    ASSERT_TRUE(win::TerminateProcess(h, 1));
    EXPECT_EQ(win::WaitForSingleObject(h, kLongWait), win::WAIT_OBJECT_0);
    win::CloseHandle(h);
  }
  EXPECT_EQ(first.WaitExitCode(), 1u);  // the same child as its own handle
  EXPECT_EQ(second.WaitExitCode(), 1u);

  entry->dwSize = 4;
  snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
  EXPECT_FALSE(win::Process32FirstW(snapshot, entry));
  EXPECT_EQ(win::GetLastError(), win::ERROR_BAD_LENGTH);
  win::CloseHandle(snapshot);
  delete entry;
}

TEST(Process, OpenByIdReachesAProcessWeDidNotStart) {
  pid_t pid = 0;
  char sleepArg[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {sleepArg, seconds, nullptr};
  ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
  HANDLE h = win::OpenProcess(win::PROCESS_ALL_ACCESS, win::FALSE, static_cast<DWORD>(pid));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(win::WaitForSingleObject(h, 10), win::WAIT_TIMEOUT);
  EXPECT_EQ(win::SuspendProcess(h), 0u);
  EXPECT_TRUE(Eventually([&] { return ProcessState(static_cast<DWORD>(pid)) == 'T'; }));
  EXPECT_EQ(win::ResumeProcess(h), 1u);
  ASSERT_TRUE(win::TerminateProcess(h, 6));
  EXPECT_EQ(win::WaitForSingleObject(h, kLongWait), win::WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(win::GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 6u);
  win::CloseHandle(h);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);  // it is this test's own child to reap
  EXPECT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(win::OpenProcess(win::PROCESS_ALL_ACCESS, win::FALSE, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST(Pipe, PeekShowsWaitingBytesWithoutConsumingThem) {
  PipePair pipe(1048576);
  auto object = win::ObjectAs<win::DescriptorObject>(pipe.read);
  ASSERT_TRUE(object);
  EXPECT_EQ(fcntl(object->Descriptor(), F_GETPIPE_SZ), 1048576);

  DWORD peeked = 1;
  DWORD waiting = 1;
  ASSERT_TRUE(win::PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, 0u);  // empty, writer open: answers at once
  DWORD n = 0;
  ASSERT_TRUE(win::WriteFile(pipe.write, "hello", 5, &n, nullptr));
  char buffer[16] = {};
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(win::PeekNamedPipe(pipe.read, buffer, 3, &peeked, &waiting, nullptr));
    EXPECT_EQ(peeked, 3u);
    EXPECT_EQ(waiting, 5u);
    EXPECT_EQ(std::string(buffer, 3), "hel");
  }
  ASSERT_TRUE(win::ReadFile(pipe.read, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "hello");

  pipe.CloseWrite();
  EXPECT_FALSE(win::PeekNamedPipe(pipe.read, buffer, sizeof buffer, &peeked, &waiting, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_BROKEN_PIPE);
  EXPECT_FALSE(win::ReadFile(pipe.read, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_BROKEN_PIPE);
}

TEST(Pipe, WriteWithoutReaderFailsWithoutEndingTheProcess) {
  PipePair pipe;
  pipe.CloseRead();
  DWORD n = 0;
  EXPECT_FALSE(win::WriteFile(pipe.write, "x", 1, &n, nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_NO_DATA);
}

TEST(Pipe, BlockedReadEndsWhenTheThreadIsAskedToStop) {
  PipePair pipe;
  std::atomic<bool> stop{false};
  std::atomic<bool> reading{false};
  DWORD error = 0;
  std::thread reader([&] {
    win::detail::CurrentStopFlag() = &stop;
    char c;
    DWORD n = 0;
    reading = true;
    if (!win::ReadFile(pipe.read, &c, 1, &n, nullptr)) error = win::GetLastError();
    win::detail::CurrentStopFlag() = nullptr;
  });
  while (!reading) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(error, win::ERROR_OPERATION_ABORTED);
}

}  // namespace
