// The two runners against fake tools in a program folder of the test's own.
#include "client/media/tool_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/media/tests/media_test_support.h"
#include "client/media/tool_time_limits.h"
#include "platform/process.h"
#include "platform/utf8.h"

namespace media {
namespace {

using media_test::Eventually;
using media_test::HasEnded;
using media_test::ProcessState;
using media_test::ProgramFolder;
using media_test::ScopedLimits;
using win::DWORD;

std::string Narrow(const std::wstring& s) { return win::detail::ToUtf8(s); }

// An invocation whose Execute runs its command with the reader it was given.
class TestInvocation : public Convert::ExecuteParamBase {
 public:
  TestInvocation(ToolRunContext* context, win::LPTHREAD_START_ROUTINE reader)
      : ExecuteParamBase(context), reader_(reader) {}
  bool Execute() override {
    ToolRunContext* c = Context();
    return RunCodecTool(reader_, c ? c->stopEvent : win::INVALID_HANDLE_VALUE, GetCommandLine(),
                        this, c ? c->finishedEvent : win::INVALID_HANDLE_VALUE,
                        c ? &c->resultCode : &ownCode);
  }
  int Code() const {
    if (!Context()) return ownCode;
    win::CritSecLock hold(Context()->lock);
    return Context()->resultCode;
  }

  int ownCode = -1;
  std::string collected;  // what the reader read
  bool reported = false;  // what ReportProgress answered

 private:
  win::LPTHREAD_START_ROUTINE reader_;
};

// Waits for "end" in the output, as the probe readers do: success once it came, code 6 when
// the tool has ended without it or the silence limit ran out, code 1 for a stop.
DWORD MarkerReader(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  auto* invocation =
      static_cast<TestInvocation*>(BeginToolReader(run, ReaderAttach::kAttach, false));
  if (!invocation) return 0;
  ToolRunContext* context = invocation->Context();
  const auto [readEnd, tool] = GetReaderHandles(run);
  const ToolTimeLimits limits = CurrentToolTimeLimits();
  const win::ULONGLONG start = ReaderNowMs();
  for (;;) {
    if (context && context->WaitWhilePaused() != 1) {
      run->Fail(kToolStopped);
      return 0;
    }
    if (ReadToolOutput(readEnd, invocation->collected) > 0) {
      if (invocation->collected.find("end") != std::string::npos) {
        run->Succeed();
        return 0;
      }
      continue;
    }
    if (ToolOutputFinished(readEnd, tool) || ReaderNowMs() - start > limits.answerSilenceMs) {
      run->Fail(kToolTimedOut);
      return 0;
    }
    ReaderSleep(limits.toolReaderPaceMs);
  }
}

// Ends without success and without a code.
DWORD SilentReader(void* parameter) {
  BeginToolReader(static_cast<ToolRunState*>(parameter), ReaderAttach::kAttach, false);
  return 0;
}

// A progress-reporting reader: attaches with the cursor's advance and reports once.
DWORD ProgressReader(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  auto* invocation =
      static_cast<TestInvocation*>(BeginToolReader(run, ReaderAttach::kAttachAndAdvance, true));
  if (!invocation) return 0;
  invocation->reported = invocation->Context()->ReportProgress({50, 1234, 300});
  run->Succeed();
  return 0;
}

bool IsSet(HANDLE event) { return win::WaitForSingleObject(event, 0) == win::WAIT_OBJECT_0; }

// Stops the job as the conversion task does: cancelled for good, the run in progress ended.
void StopJob(ToolRunContext& context) {
  {
    win::CritSecLock hold(context.lock);
    context.cancelled = true;
    context.resultCode = kToolStopped;
  }
  context.Cancel();
}

struct CodeCase {
  const char* name;
  const char* command;  // null: no command at all
  const char* script;   // Codec/tool, when given
  win::LPTHREAD_START_ROUTINE reader;
  bool withInvocation;
  bool succeeds;
  int code;
  const char* collected;
};

TEST(RunCodecTool, AnswersTheCodeOfEachOutcome) {
  ProgramFolder program;
  ScopedLimits limits;
  const CodeCase cases[] = {
      {"no command", nullptr, nullptr, MarkerReader, true, false, kToolBadCommand, ""},
      {"no blank", "tool.exe", "echo end", MarkerReader, true, false, kToolBadCommand, ""},
      {"tool missing", "absent.exe -x", nullptr, MarkerReader, true, false, kToolNotStarted, ""},
      {"answer (the .exe rule finds Codec/tool)", "tool.exe -x", "printf 'a:b:end'", MarkerReader,
       true, true, kToolSucceeded, "a:b:end"},
      // The reader ends at once when the tool has gone, with its time limit's answer.
      {"tool exits without the marker", "tool.exe -x", "echo nothing", MarkerReader, true, false,
       kToolTimedOut, "nothing\n"},
      {"standard input is at its end", "tool.exe -x",
       "if read line; then echo data:end; else echo eof:end; fi", MarkerReader, true, true,
       kToolSucceeded, "eof:end\n"},
      {"error output shares the pipe", "tool.exe -x", "echo err >&2; echo :end", MarkerReader, true,
       true, kToolSucceeded, "err\n:end\n"},
      {"reader ends without success or code", "tool.exe -x", "echo end", SilentReader, true, false,
       kToolSucceeded, ""},
      {"no invocation", "tool.exe -x", "echo end", MarkerReader, false, false, kToolBadRun, ""},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) program.WriteTool("tool", c.script);
    ToolRunContext context;
    context.Reset();
    context.resultCode = -1;
    TestInvocation invocation(&context, c.reader);
    if (c.command) invocation.SetCommandLine(win::detail::FromUtf8(c.command));
    int code = -1;
    const bool ok = c.withInvocation
                        ? invocation.Execute()
                        : RunCodecTool(c.reader, context.stopEvent, invocation.GetCommandLine(),
                                       nullptr, context.finishedEvent, &code);
    EXPECT_EQ(ok, c.succeeds);
    EXPECT_EQ(c.withInvocation ? invocation.Code() : code, c.code);
    EXPECT_EQ(invocation.collected, c.collected);
    EXPECT_TRUE(IsSet(context.finishedEvent));
  }
}

// One run of Codec/tool under a context of its own, with the marker reader.
class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    context.Reset();
    invocation.SetCommandLine(L"tool.exe -x");
  }

  ProgramFolder program;
  ScopedLimits limits;
  ToolRunContext context;
  TestInvocation invocation{&context, MarkerReader};
};

TEST_F(ToolRun, AStoppedJobRefusesEveryLaterRun) {
  program.WriteTool("tool", "echo end");
  StopJob(context);
  EXPECT_FALSE(invocation.Execute());
  EXPECT_EQ(invocation.Code(), kToolStopped);
  EXPECT_FALSE(IsSet(context.finishedEvent)) << "left untouched";
  EXPECT_EQ(invocation.collected, "");
}

TEST_F(ToolRun, AToolLingeringAfterSuccessIsEndedAfterItsGrace) {
  program.WriteWatchedTool("tool", "echo :end; wait");
  EXPECT_TRUE(invocation.Execute());
  EXPECT_EQ(invocation.Code(), kToolSucceeded);
  // The tool's whole group went: its own child too.
  EXPECT_TRUE(Eventually([&] { return HasEnded(program.ToolPid("tool")); }));
  EXPECT_TRUE(Eventually([&] { return HasEnded(program.ChildPid("tool")); }));
  win::CritSecLock hold(context.lock);
  EXPECT_EQ(context.currentRun, nullptr) << "the context let go of the ended run";
  EXPECT_EQ(context.toolProcess, win::INVALID_HANDLE_VALUE);
}

TEST_F(ToolRun, StopWhilePausedEndsTheRunAndEveryToolProcess) {
  // It waits in the shell itself: a shell stopped while it starts a command waits in the
  // kernel for that command instead, and never shows as stopped.
  program.WriteWatchedTool("tool", "echo tick; wait");
  std::atomic<bool> result{true};
  std::thread worker([&] { result = invocation.Execute(); });

  const int pid = program.ToolPid("tool");
  const int child = program.ChildPid("tool");
  ASSERT_TRUE(Eventually([&] {
    win::CritSecLock hold(context.lock);
    return context.toolThread != win::INVALID_HANDLE_VALUE;
  })) << "the reader attached the run";
  {  // Pause, as the conversion task does.
    win::CritSecLock hold(context.lock);
    EXPECT_EQ(win::SuspendThread(context.toolThread), 0u);
    win::ResetEvent(context.runEvent);
  }
  EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 'T' && ProcessState(child) == 'T'; }));
  StopJob(context);
  worker.join();

  EXPECT_FALSE(result);
  EXPECT_EQ(invocation.Code(), kToolStopped);
  EXPECT_TRUE(IsSet(context.finishedEvent));
  EXPECT_TRUE(Eventually([&] { return HasEnded(pid) && HasEnded(child); }));
  EXPECT_FALSE(invocation.Execute()) << "a stopped job runs nothing more";
}

// A stop that lands after the runner's check but before the reader attached: the reader finds
// the context cancelled and ends the tool and itself at once.
DWORD ReaderStoppedBeforeAttach(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  ToolRunContext* context;
  {
    win::CritSecLock hold(run->lock);
    context = run->invocation->Context();
  }
  {
    win::CritSecLock hold(context->lock);
    context->cancelled = true;
    context->resultCode = kToolStopped;
  }
  if (BeginToolReader(run, ReaderAttach::kAttachAndAdvance, true)) run->Succeed();
  return 0;
}

TEST_F(ToolRun, AStopJustBeforeTheReaderAttachesEndsTheToolAtOnce) {
  program.WriteTool("tool", "exec sleep 300");  // a tool that would run for minutes
  TestInvocation stopped(&context, ReaderStoppedBeforeAttach);
  stopped.SetCommandLine(L"tool.exe -x");
  const win::ULONGLONG start = ReaderNowMs();
  EXPECT_FALSE(stopped.Execute());
  EXPECT_EQ(stopped.Code(), kToolStopped);
  EXPECT_LT(ReaderNowMs() - start, 60000u) << "ended, not waited for";
}

TEST_F(ToolRun, ARunThatStartsWhilePausedHaltsUntilResumed) {
  program.WriteWatchedTool("tool", "wait");
  {  // Paused between two runs: no tool to halt yet.
    win::CritSecLock hold(context.lock);
    context.paused = true;
  }
  context.Reset();
  EXPECT_NE(win::WaitForSingleObject(context.runEvent, 0), win::WAIT_OBJECT_0)
      << "the pause holds over the reset";
  std::atomic<bool> result{true};
  std::thread worker([&] { result = invocation.Execute(); });
  DWORD pid = 0;
  ASSERT_TRUE(Eventually([&] {
    win::CritSecLock hold(context.lock);
    if (context.toolProcess == win::INVALID_HANDLE_VALUE) return false;
    pid = win::GetProcessId(context.toolProcess);
    return true;
  }));
  EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 'T'; })) << "halted at its attach";
  {  // Resume, as the conversion task does.
    win::CritSecLock hold(context.lock);
    context.paused = false;
    win::SetEvent(context.runEvent);
    win::ResumeThread(context.toolThread);
  }
  // It goes on: only now does it get to record itself and start its child.
  EXPECT_EQ(static_cast<DWORD>(program.ToolPid("tool")), pid);
  const int child = program.ChildPid("tool");
  StopJob(context);
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_TRUE(Eventually([&] { return HasEnded(pid) && HasEnded(child); }));
}

TEST(RunCodecTool, EachProgressRunReportsToTheNextCallback) {
  ProgramFolder program;
  program.WriteTool("tool", "echo x");
  struct Reports {
    std::vector<std::string> calls;
  } reports;
  ToolRunContext context;
  context.callbackData = &reports;
  context.AddProgressCallback(nullptr);  // adds nothing
  context.AddProgressCallback([](void* data, ToolProgress p) {
    static_cast<Reports*>(data)->calls.push_back("first " + std::to_string(int(p.percent)));
  });
  context.AddProgressCallback([](void* data, ToolProgress p) {
    static_cast<Reports*>(data)->calls.push_back("second " + std::to_string(p.elapsedMs));
  });
  context.callbackCursor = nullptr;  // the start of a job

  std::vector<bool> reported;
  for (int run = 0; run < 3; ++run) {
    context.Reset();
    TestInvocation invocation(&context, ProgressReader);
    invocation.SetCommandLine(L"tool.exe -x");
    EXPECT_TRUE(invocation.Execute());
    reported.push_back(invocation.reported);
  }
  EXPECT_EQ(reported, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(reports.calls, (std::vector<std::string>{"first 50", "second 1234"}));

  // A progress reader needs a context.
  TestInvocation alone(nullptr, ProgressReader);
  alone.SetCommandLine(L"tool.exe -x");
  EXPECT_FALSE(alone.Execute());
  EXPECT_EQ(alone.Code(), kToolBadRun);
}

TEST(RunCodecTool, APathReachesTheToolAsOneArgument) {
  ProgramFolder program;
  const std::string record = program.Path("args");
  program.WriteTool("tool", "printf '%s\\0' \"$@\" > '" + record + "'; echo :end");
  // A quote that would close the quoting and add arguments, blanks, a trailing backslash.
  const std::wstring path = LR"(/tmp/in put" -y "x.mp4\)";
  ToolCommand command;
  command.AddProgram(L"tool.exe").AddOptions(L" -i ").AddQuotedPath(path).AddOptions(L"  -f 3gp ");
  EXPECT_EQ(command.Text(), L"tool.exe -i \"" + path + L"\"  -f 3gp ");

  ToolRunContext context;
  context.Reset();
  TestInvocation invocation(&context, MarkerReader);
  invocation.SetCommandLine(command);
  ASSERT_TRUE(invocation.Execute());
  EXPECT_EQ(Narrow(invocation.GetCommandLine()->Text()), Narrow(command.Text())) << "byte for byte";
  std::string expected;
  for (const std::string& argument :
       {std::string("-i"), Narrow(path), std::string("-f"), std::string("3gp")}) {
    expected += argument + '\0';
  }
  EXPECT_EQ(qiro_test::ReadFile(record), expected);
}

// Runs `job` on a thread of the layer and asks that thread to stop once the watched tool
// `name` runs, as a stopped worker is; answers what the job answered, once every process of
// the tool's group has gone.
int AnswerOfAStoppedCaller(const ProgramFolder& program, const std::string& name,
                           std::function<int()> job) {
  struct Job {
    std::function<int()> run;
    int answer = -1;
  } state{std::move(job), -1};
  HANDLE worker = win::CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* j = static_cast<Job*>(p);
        j->answer = j->run();
        return 0;
      },
      &state, 0, nullptr);
  EXPECT_NE(worker, nullptr);
  const int pid = program.ToolPid(name);
  const int child = program.ChildPid(name);
  win::TerminateThread(worker, 0);
  EXPECT_EQ(win::WaitForSingleObject(worker, 30000), win::WAIT_OBJECT_0);
  win::CloseHandle(worker);
  EXPECT_TRUE(Eventually([&] { return HasEnded(pid) && HasEnded(child); }));
  return state.answer;
}

TEST_F(ToolRun, ACallerAskedToStopEndsTheRunAndItsTool) {
  program.WriteWatchedTool("tool", "wait");
  EXPECT_EQ(AnswerOfAStoppedCaller(program, "tool", [&] { return invocation.Execute() ? 1 : 0; }),
            0);
  EXPECT_EQ(invocation.Code(), kToolWaitFailed);
}

// ---- RunPipedProcess ----

// Collects everything the tool prints, into the owner's text.
DWORD CollectAll(void* parameter) {
  auto* args = static_cast<PipedReaderArgs*>(parameter);
  auto* text = static_cast<std::string*>(args->owner);
  HANDLE output = args->outputRead;
  args->outputRead = nullptr;
  while (!ToolOutputFinished(output, nullptr)) {
    if (ReadToolOutput(output, *text) == 0) ReaderSleep(5);
  }
  CloseHandleAndClear(output);
  return 0;
}

ToolCommand Tool(const ProgramFolder& program, const std::string& name) {
  ToolCommand command;
  command.AddProgram(program.WidePath("Codec/" + name));
  return command;
}

TEST(RunPipedProcess, RunsTheToolToItsEndAndHandsOutWhatItDid) {
  ProgramFolder program;
  ScopedLimits limits;
  program.WriteTool("answer", "printf 'out'; echo err >&2; read line || printf ' eof'; exit 5");
  std::string text;
  DWORD exitCode = 0;
  std::vector<bool> observed;  // handle given, in order
  PipedRunOptions options;
  options.exitCode = &exitCode;
  options.observer = [&](HANDLE process, HANDLE thread) {
    observed.push_back(process != nullptr && thread != nullptr);
    if (process) {
      EXPECT_NE(win::GetProcessId(process), 0u);
    }
  };
  EXPECT_EQ(RunPipedProcess(&text, Tool(program, "answer"), CollectAll, options), kPipedRanToEnd);
  EXPECT_EQ(text, "out eof") << "error output goes nowhere; input is at its end";
  EXPECT_EQ(exitCode, 5u);
  EXPECT_EQ(observed, (std::vector<bool>{true, false}));

  // Without a reader the output is drained: a tool printing more than a pipe holds ends.
  program.WriteTool("talker", "head -c 4194304 /dev/zero; exit 3");
  EXPECT_EQ(RunPipedProcess(nullptr, Tool(program, "talker"), nullptr, options), kPipedRanToEnd);
  EXPECT_EQ(exitCode, 3u);

  exitCode = 99;
  EXPECT_EQ(RunPipedProcess(nullptr, Tool(program, "absent"), CollectAll, options),
            kPipedNotStarted);
  EXPECT_EQ(RunPipedProcess(nullptr, ToolCommand(), CollectAll, options), kPipedNotStarted);
  EXPECT_EQ(exitCode, 99u) << "untouched when the tool did not run";
}

TEST(RunPipedProcess, ACallerAskedToStopEndsTheToolAndItsReader) {
  ProgramFolder program;
  program.WriteWatchedTool("hang", "wait");
  std::string text;
  EXPECT_EQ(AnswerOfAStoppedCaller(
                program, "hang",
                [&] { return RunPipedProcess(&text, Tool(program, "hang"), CollectAll); }),
            kPipedNotStarted);
}

TEST(ToolRunContext, WaitWhilePausedAnswersStopRunOrFailure) {
  ToolRunContext context;
  context.Reset();  // running
  EXPECT_EQ(context.WaitWhilePaused(), 1);
  win::SetEvent(context.stopEvent);  // both set: the stop wins
  EXPECT_EQ(context.WaitWhilePaused(), 0);

  win::ResetEvent(context.stopEvent);
  win::ResetEvent(context.runEvent);  // paused: released by the run event
  std::thread resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    win::SetEvent(context.runEvent);
  });
  EXPECT_EQ(context.WaitWhilePaused(), 1);
  resume.join();

  win::CloseHandle(context.stopEvent);  // a wait on a closed handle fails
  context.stopEvent = win::INVALID_HANDLE_VALUE;
  EXPECT_EQ(context.WaitWhilePaused(), -1);
  context.Cancel();  // no stop event: nothing to do
}

TEST(CloseHandleAndClear, ClosesAndClearsOrAnswersZero) {
  HANDLE event = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
  EXPECT_NE(CloseHandleAndClear(event), 0);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(CloseHandleAndClear(event), 0);
}

}  // namespace
}  // namespace media
