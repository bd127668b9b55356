// The crash handler in processes that really crash (crash_probe), with a stub in place of the
// crash reporter that records how it was started, and scripts/readdump reading the dumps.
#include "client/core/crash_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.h"
#include "platform/tests/temp_folder.h"

extern char** environ;

namespace core {
namespace {

namespace fs = std::filesystem;

// 2013-01-31 01:05:07 UTC, 09:05:07 in China's time zone (no summer time).
constexpr const char* kEpoch = "1359594307";
constexpr const char* kZone = "TZ=CST-8";
constexpr const char* kDumpName = "2013_1_31_9_5_7.dmp";

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int status = -1;     // as waitpid gives it
  std::string output;  // stdout and stderr
  bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
  bool Killed(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
};

// Runs a program with extra environment entries, its output in a file; waits at most 60 s for
// it and for the programs it left running. The crash handler waits only a while for the
// reporter it starts; a reporter still running then is handed to this process (a subreaper,
// see SetUpTestSuite) when the probe ends, so that its record is complete once it is reaped.
Outcome RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outputFile) {
  std::vector<std::string> environment(env);
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> args;
  std::vector<char*> envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Outcome run;
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &run.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &run.status, 0);
      run.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (waitpid(-1, nullptr, WNOHANG) >= 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.output = Read(outputFile);
  return run;
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    struct rlimit none {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &none);     // the probes that die by their signal leave no core file
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // the reporters the probes leave become our children
  }

  std::string Dumps() const { return folder_.Path("dumps"); }
  std::string DumpPath() const { return Dumps() + "/" + kDumpName; }
  std::string Record() const { return folder_.Path("reporter.txt"); }

  void SetUp() override { fs::create_directory(Dumps()); }

  Outcome Crash(const std::string& scenario, const std::string& reporter = CRASH_STUB_REPORTER) {
    return RunProgram({CRASH_PROBE, scenario, Dumps(), reporter, kEpoch},
                      {kZone, "CRASH_STUB_RECORD=" + Record()}, folder_.Path("probe.out"));
  }

  // What scripts/readdump prints of the dump, and its exit code.
  Outcome ReadDump(const std::string& dump) {
    return RunProgram({QIRO_SOURCE_DIR "/scripts/readdump", dump}, {},
                      folder_.Path("readdump.out"));
  }

  // The block of readdump's output that holds `text` (blocks are separated by empty lines).
  static std::string BlockWith(const std::string& output, const std::string& text) {
    std::size_t at = output.find(text);
    if (at == std::string::npos) return "";
    const std::size_t begin = output.rfind("\n\n", at);
    const std::size_t end = output.find("\n\n", at);
    return output.substr(begin == std::string::npos ? 0 : begin,
                         end == std::string::npos ? std::string::npos : end - begin);
  }

  TempFolder folder_;
};

TEST_F(CrashHandlerTest, NullWriteOnAWorkerDumpsEveryThreadAndStartsTheReporterWithThePath) {
  const Outcome run = Crash("worker-null");
  EXPECT_TRUE(run.Exited(0)) << run.status << " " << run.output;

  struct stat info;
  ASSERT_EQ(stat(DumpPath().c_str(), &info), 0) << "no " << kDumpName;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // One start, the dump's path as the one argument, /dev/null as input, nothing inherited
  // beyond the standard descriptors, and a session of its own.
  EXPECT_EQ(Read(Record()), DumpPath() + "|stdin=null|fds=0,1,2|session=own\n");

  const Outcome dump = ReadDump(DumpPath());
  ASSERT_TRUE(dump.Exited(0)) << dump.output;
  EXPECT_NE(dump.output.find("signal:        SIGSEGV (11), code 1 (SEGV_MAPERR)"),
            std::string::npos)
      << dump.output;
  EXPECT_NE(dump.output.find("fault address: 0x0\n"), std::string::npos) << dump.output;
  const std::string crashed = BlockWith(dump.output, "(crashed)");
  EXPECT_NE(crashed.find("#0 "), std::string::npos) << dump.output;
  EXPECT_NE(crashed.find("CrashOnNullPointer"), std::string::npos) << dump.output;
  EXPECT_NE(crashed.find("crash_probe.cpp:"), std::string::npos) << dump.output;
  EXPECT_NE(crashed.find("rip "), std::string::npos) << dump.output;
  const std::string sleeper = BlockWith(dump.output, "SleeperWaits");
  EXPECT_NE(sleeper.find("thread "), std::string::npos) << dump.output;
  EXPECT_EQ(sleeper.find("(crashed)"), std::string::npos) << dump.output;
  // The thread that blocks every signal could not answer; the others (main, sleeper) did.
  EXPECT_NE(dump.output.find(": did not answer"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("main"), std::string::npos) << dump.output;
}

TEST_F(CrashHandlerTest, CrashesOtherThanAFaultAreDumpedToo) {
  struct Case {
    const char* scenario;
    const char* signal;
    const char* frame;  // a function on the crashed thread's stack
  };
  const Case cases[] = {
      {"uncaught", "SIGABRT (6)", "ThrowingThread"},
      {"overflow", "SIGSEGV (11)", "Recurse"},  // caught on the thread's signal stack
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    fs::remove(DumpPath());
    fs::remove(Record());
    const Outcome run = Crash(c.scenario);
    EXPECT_TRUE(run.Exited(0)) << run.status << " " << run.output;
    EXPECT_EQ(Read(Record()), DumpPath() + "|stdin=null|fds=0,1,2|session=own\n");
    const Outcome dump = ReadDump(DumpPath());
    EXPECT_TRUE(dump.Exited(0)) << dump.output;
    EXPECT_NE(dump.output.find(std::string("signal:        ") + c.signal), std::string::npos)
        << dump.output;
    EXPECT_NE(BlockWith(dump.output, "(crashed)").find(c.frame), std::string::npos) << dump.output;
  }
}

TEST_F(CrashHandlerTest, TwoThreadsCrashingAtOnceLeaveOneDumpAndOneReporter) {
  const Outcome run = Crash("two-at-once");
  EXPECT_TRUE(run.Exited(0)) << run.status << " " << run.output;
  EXPECT_EQ(Read(Record()), DumpPath() + "|stdin=null|fds=0,1,2|session=own\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dumps()), fs::directory_iterator()), 1);
  const Outcome dump = ReadDump(DumpPath());
  EXPECT_TRUE(dump.Exited(0)) << dump.output;
}

TEST_F(CrashHandlerTest, AReporterThatCannotStartLeavesTheCrashToTheSystem) {
  const std::string notAProgram = folder_.Path("faultsend");
  std::ofstream(notAProgram) << "neither a script nor a program\n";
  fs::permissions(notAProgram, fs::perms::owner_all);
  for (const std::string& reporter : {folder_.Path("missing/faultsend"), notAProgram}) {
    SCOPED_TRACE(reporter);
    const Outcome run = Crash("worker-null", reporter);
    EXPECT_TRUE(run.Killed(SIGSEGV)) << run.status << " " << run.output;
    EXPECT_TRUE(fs::exists(DumpPath()));  // written before the reporter was tried
  }
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(CrashHandlerTest, NoSecretOfTheStackOrOfARegisterReachesTheDump) {
  const Outcome run = Crash("secret");
  EXPECT_TRUE(run.Exited(0)) << run.status << " " << run.output;
  const std::string dump = Read(DumpPath());
  ASSERT_GT(dump.size(), 100u);
  EXPECT_EQ(dump.find("hunter2-session-cookie"), std::string::npos);
  EXPECT_EQ(dump.find("hunter"), std::string::npos);
  EXPECT_EQ(dump.find("p4ssw0rd"), std::string::npos);
  const Outcome read = ReadDump(DumpPath());
  EXPECT_TRUE(read.Exited(0)) << read.output;
#if defined(__x86_64__)
  const std::string crashed = BlockWith(read.output, "(crashed)");
  EXPECT_NE(crashed.find("r12     (masked)"), std::string::npos) << read.output;
  EXPECT_NE(crashed.find("r13     (masked)"), std::string::npos) << read.output;
#endif
}

TEST_F(CrashHandlerTest, ADumpThatCannotBeCreatedOrWrittenIsReported) {
  // Someone planted a link where the dump goes: it is not followed.
  const std::string target = folder_.Path("elsewhere.txt");
  std::ofstream(target) << "untouched";
  fs::create_symlink(target, DumpPath());
  Outcome run = Crash("worker-null");
  EXPECT_TRUE(run.Exited(0)) << run.status;
  EXPECT_NE(run.output.find("Failed to create the mini-dump file '" + DumpPath() + "' (error 40)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Read(target), "untouched");
  EXPECT_FALSE(fs::exists(Record()));  // nothing to report

  // Files of at most 100 bytes: the dump is cut short, the reporter still starts.
  fs::remove(DumpPath());
  run = Crash("size-limit");
  EXPECT_TRUE(run.Exited(0)) << run.status;
  EXPECT_NE(run.output.find("Failed to save the mini-dump file to '" + DumpPath() + "' (error 27)"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Read(Record()), DumpPath() + "|stdin=null|fds=0,1,2|session=own\n");
  const Outcome dump = ReadDump(DumpPath());
  EXPECT_TRUE(dump.Exited(1));
  EXPECT_NE(dump.output.find("was cut short"), std::string::npos) << dump.output;
}

TEST(DumpFileName, LocalDateAndTimeWithoutPadding) {
  struct Case {
    std::int64_t utc;
    std::int32_t offset;
    const wchar_t* name;
  };
  const Case cases[] = {
      {1359594307, 8 * 3600, L"2013_1_31_9_5_7.dmp"},
      {1359594307, 0, L"2013_1_31_1_5_7.dmp"},
      {1359594307, -2 * 3600, L"2013_1_30_23_5_7.dmp"},  // west of UTC: the day before
      {1330473600, 0, L"2012_2_29_0_0_0.dmp"},           // a leap day
      {1356998399, 0, L"2012_12_31_23_59_59.dmp"},
      {1356998399, 1, L"2013_1_1_0_0_0.dmp"},
      {0, 0, L"1970_1_1_0_0_0.dmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DumpFileName(c.utc, c.offset), c.name) << c.utc << " " << c.offset;
  }
}

TEST(EnableDebugPrivilege, EnablesAndHandsBackThePreviousStateUnlessRefused) {
  win::ShellRecorder recorder;
  win::HANDLE token = nullptr;
  ASSERT_TRUE(win::OpenProcessToken(win::GetCurrentProcess(),
                                    win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token));
  win::TOKEN_PRIVILEGES previous;
  EXPECT_TRUE(EnableDebugPrivilege(token, &previous));
  ASSERT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);  // it was off
  EXPECT_TRUE(win::AdjustTokenPrivileges(token, win::FALSE, &previous, 0, nullptr, nullptr));
  const auto changes = recorder.PrivilegeChanges();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].name, L"SeDebugPrivilege");
  EXPECT_TRUE(changes[0].enable && changes[0].granted);
  EXPECT_FALSE(changes[1].enable);

  recorder.RefusePrivilege(win::SE_DEBUG_NAME);
  EXPECT_FALSE(EnableDebugPrivilege(token, nullptr));
  win::CloseHandle(token);
}

}  // namespace
}  // namespace core
