// Running the Codec tools: the two runners, the run context a conversion pauses and stops its
// tools through, and the contract every reader of a tool's output follows.
//
// The client never links the media tools. It runs the programs of the Codec folder under the
// program folder as hidden children and reads what they print through a pipe:
//
//   RunCodecTool     one invocation (a Convert::ExecuteParamBase) under a ToolRunContext: it
//                    starts the tool in the Codec folder with its output and error on one
//                    1 MiB pipe, starts a reader thread that parses the output while the tool
//                    runs, waits for the reader (or a stop), gives the tool a grace period
//                    to end, and writes a result code (RunCodecToolCode). MediaInfo queries,
//                    the FFmpeg stream probe, and the FFmpeg and MP4Box conversion runs go
//                    through it, each with its own reader.
//   RunPipedProcess  any tool command, with an optional reader thread, waited for without a
//                    time limit. The MediaInfo probe (media_info.h) and the photo tools (gm,
//                    7za) use it; it answers a RunPipedProcessCode and, when asked, the tool's
//                    exit code.
//
// Both start the tool from its argument vector (tool_command.h), so a path is one argument
// whatever it holds. Every child gets /dev/null as its standard input (a "q" there would end
// an encoder with exit 0 and a cut file), runs in a process group of its own, and its
// main-thread handle stands for that group: suspending or terminating it reaches the tool's
// own children too (platform/process.h).
//
// Handles: in ToolRunContext and ToolRunState an absent handle is INVALID_HANDLE_VALUE;
// RunPipedProcess and PipedReaderArgs use null.
//
// Pausing and stopping a run (what the conversion task does, from the user-interface thread):
//   pause   under context.lock: paused = true and ResetEvent(runEvent) (the reader halts in its
//           next WaitWhilePaused), and when readerThread, toolProcess and toolThread are all
//           valid win::SuspendThread(toolThread) (the tool's group stops);
//   resume  paused = false, SetEvent(runEvent), and with the same condition
//           win::ResumeThread(toolThread);
//   stop    under the lock set cancelled = true and resultCode = 1, then Cancel(): the tool is
//           terminated and stopEvent set; no later run under this context starts.
// A run that starts while paused keeps its run event reset (Reset), and its reader suspends
// the tool as soon as it attaches; a reader that attaches after a stop ends the tool and
// itself with code 1. So neither a pause nor a stop is lost between two runs or in the moment
// before a run's reader attaches.
//
// Time limits and paces come from tool_time_limits.h; readers keep them on real time.
#pragma once

#include <functional>
#include <string>

#include "client/media/tool_command.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/wintypes.h"

namespace media {
class ToolRunContext;
}

namespace Convert {

// One tool invocation: its command and the run context it runs under (not owned; may be
// none). Derived classes build their command in Execute, store it with SetCommandLine, run it
// with RunCodecTool and a reader of their own, and add a Parse that the reader calls with
// what it collected.
class ExecuteParamBase {
 public:
  explicit ExecuteParamBase(media::ToolRunContext* context) : context_(context) {}
  virtual ~ExecuteParamBase() = default;
  ExecuteParamBase(const ExecuteParamBase&) = delete;
  ExecuteParamBase& operator=(const ExecuteParamBase&) = delete;

  // The stored command, or null while none was set.
  virtual const media::ToolCommand* GetCommandLine() const;
  // Builds the command and runs it; true on success.
  virtual bool Execute() = 0;

  // Replace the stored command with a copy (a text alone: split as Windows splits it).
  void SetCommandLine(const media::ToolCommand& command);
  void SetCommandLine(const std::wstring& text);

  media::ToolRunContext* Context() const { return context_; }

 protected:
  bool hasCommandLine_ = false;
  media::ToolCommand commandLine_;
  media::ToolRunContext* const context_;
};

}  // namespace Convert

namespace media {

using win::HANDLE;

// ---- Result codes ----

// What RunCodecTool writes to its result variable. Readers write 1, 4, 6 and 7 themselves.
enum RunCodecToolCode : int {
  kToolSucceeded = 0,   // the reader reported success; also a reader that ended without
                        // success and without a code
  kToolStopped = 1,     // the stop event was set, or the reader saw it while waiting
  kToolNoPipe = 2,      // the pipe cannot be made
  kToolNotStarted = 3,  // the tool does not start
  kToolFailedExit = 4,  // FFmpeg ended with a non-zero exit code (its progress reader)
  kToolNoReader = 5,    // the reader thread does not start
  kToolTimedOut = 6,    // a time limit of the reader ran out
  kToolBadRun = 7,      // no invocation, a missing handle, path or media facts
  kToolBadCommand = 8,  // no command, or no blank in it
  kToolWaitFailed = 9,  // a handle cannot be duplicated, or a wait failed
};

// What RunPipedProcess answers.
enum RunPipedProcessCode : int {
  kPipedNotStarted = 0,  // the tool did not start
  kPipedNoReader = 1,    // the reader thread did not start
  kPipedNoPipe = 2,      // the pipe cannot be made
  kPipedRanToEnd = 3,    // the tool ran to its end
};

// ---- Progress ----

constexpr win::DWORD kElapsedNotMeasured = 0xFFFFFFFF;

// Handed by value to a progress callback.
struct ToolProgress {
  double percent = 0;                          // 0 to 100
  win::DWORD elapsedMs = kElapsedNotMeasured;  // since the run's reader started
  double bitRate = 0;                          // average video kbit/s; 0 when not measured
};

using ToolProgressCallback = void (*)(void* callbackData, ToolProgress progress);

struct ToolCallbackNode {
  ToolProgressCallback callback = nullptr;
  ToolCallbackNode* next = nullptr;
};

// ---- One run ----

// The record of one RunCodecTool run, on the runner's stack, handed to the reader thread.
// Every field is guarded by `lock`; readers write their outcome with Succeed or Fail.
struct ToolRunState {
  ToolRunState() = default;
  ToolRunState(const ToolRunState&) = delete;
  ToolRunState& operator=(const ToolRunState&) = delete;

  HANDLE pipeRead = win::INVALID_HANDLE_VALUE;    // read end as made
  HANDLE pipeWrite = win::INVALID_HANDLE_VALUE;   // write end as made: the tool's output
  HANDLE errorWrite = win::INVALID_HANDLE_VALUE;  // its duplicate: the tool's error output
  HANDLE readEnd = win::INVALID_HANDLE_VALUE;     // the handle every reader reads
  HANDLE writeCopy = win::INVALID_HANDLE_VALUE;   // the runner's own copy of the write end
  HANDLE readerThread = win::INVALID_HANDLE_VALUE;
  HANDLE toolThread = win::INVALID_HANDLE_VALUE;  // stands for the tool's process group
  HANDLE toolProcess = win::INVALID_HANDLE_VALUE;
  Convert::ExecuteParamBase* invocation = nullptr;
  bool succeeded = false;
  int resultCode = 0;
  mutable win::CRITICAL_SECTION lock;

  // The reader's outcome, under the lock.
  void Succeed();
  void Fail(int code);
};

// ---- The run context ----

// The pause, resume and stop handle of a task's tool runs, with the last run's result code and
// the progress callbacks of its steps. Owned by its task for the task's whole life. Every
// field is guarded by `lock`; the runner and the readers take it, then (nested) a run's lock,
// never the other way round.
class ToolRunContext {
 public:
  // The three events are made manual-reset and not signalled (INVALID_HANDLE_VALUE when one
  // cannot be made).
  ToolRunContext();
  // Closes the events and frees the callback list; run handles belong to the run.
  ~ToolRunContext();
  ToolRunContext(const ToolRunContext&) = delete;
  ToolRunContext& operator=(const ToolRunContext&) = delete;

  // Right before each tool run: no run handles, stopEvent reset, runEvent set (reset while
  // paused), finishedEvent reset, no current run. Leaves the callback cursor, resultCode,
  // cancelled and paused alone.
  void Reset();
  // When stopEvent exists: terminates the attached tool (its thread and process, when still
  // active, exit code 0), then sets stopEvent.
  void Cancel();
  // Appends a callback to the list; a null callback adds nothing.
  void AddProgressCallback(ToolProgressCallback callback);
  // Waits without a time limit until stopEvent or runEvent is set: 0 for a stop (it wins when
  // both are set), 1 for running, -1 when the wait fails (also when the calling thread is
  // asked to stop).
  int WaitWhilePaused();
  // Copies the run's reader, tool thread and tool process handles into the context and makes
  // it the current run; false only for a missing run. Readers that report no progress attach
  // so.
  bool AttachRun(ToolRunState* run);
  // As AttachRun, then moves the callback cursor to the next callback (the first when it was
  // none); true when a callback is now selected. Progress readers attach so: the owner adds one
  // callback per progress-reporting step, in the order of the steps, and sets callbackCursor
  // to null at the start of each job.
  bool AttachRunAndAdvance(ToolRunState* run);
  // Calls the selected callback with callbackData, outside the lock; false when there is no
  // callback selected or no callbackData.
  bool ReportProgress(const ToolProgress& progress);
  // Called by RunCodecTool when its run ends: when `run` is the current run, the context lets
  // go of it (no current run, no run handles), so that nothing acts on a tool that is gone.
  void DetachRun(const ToolRunState* run);

  ToolCallbackNode* callbackHead = nullptr;
  ToolCallbackNode* callbackTail = nullptr;
  ToolCallbackNode* callbackCursor = nullptr;  // the callback the next progress run uses
  void* callbackData = nullptr;                // handed to every callback (the owning task)
  HANDLE readerThread = win::INVALID_HANDLE_VALUE;
  HANDLE toolThread = win::INVALID_HANDLE_VALUE;
  HANDLE toolProcess = win::INVALID_HANDLE_VALUE;
  HANDLE stopEvent = win::INVALID_HANDLE_VALUE;      // set: stop the run in progress
  HANDLE runEvent = win::INVALID_HANDLE_VALUE;       // set: running; reset: paused
  HANDLE finishedEvent = win::INVALID_HANDLE_VALUE;  // set by the runner when a run ends
  int resultCode = 0;                                // of the last run (RunCodecToolCode)
  ToolRunState* currentRun = nullptr;
  mutable win::CRITICAL_SECTION lock;
  bool cancelled = false;  // set when the user stops the job; never cleared
  bool paused = false;     // set while the owner has paused its job (see the top of this file)
};

// ---- The runners ----

// Runs one invocation (see the top of this file).
//   reader         the reader's thread routine; its parameter is the run's ToolRunState*
//   stopEvent      the context's stopEvent, or INVALID_HANDLE_VALUE (or null) for none
//   command        the invocation's GetCommandLine(): the text is the tool's file name, a
//                  blank and the arguments; the tool is <program folder>Codec/<that name>
//                  (the .exe rule applies), started from the command's argument vector in
//                  the Codec folder
//   invocation     handed to the reader through the run record
//   finishedEvent  the context's finishedEvent, or INVALID_HANDLE_VALUE (or null); set when the
//                  run ends, on every path but a cancelled context
//   resultCode     receives the final code (under the context's lock when the invocation has
//                  a context); may be null
// True only when the reader reported success. An invocation whose context is cancelled is
// refused at once, leaving resultCode and finishedEvent alone. A stop (stopEvent) ends the
// run with code 1 whatever the reader did. A tool that has not ended toolExitGraceMs after
// its reader is terminated, so a run that reached the tool never outlives its reader by more
// than that plus terminateWaitMs. When the calling thread is asked to stop, the run ends with
// code 9, the tool terminated and the reader ended.
bool RunCodecTool(win::LPTHREAD_START_ROUTINE reader, HANDLE stopEvent, const ToolCommand* command,
                  Convert::ExecuteParamBase* invocation, HANDLE finishedEvent, int* resultCode);

// The block RunPipedProcess hands its reader. A reader that takes outputRead sets the field
// to null and closes the handle itself. inputWrite is always null: the tool's standard input
// is /dev/null.
struct PipedReaderArgs {
  HANDLE outputRead = nullptr;  // the tool's standard output
  HANDLE inputWrite = nullptr;
  void* owner = nullptr;  // the caller's record, handed through unchanged
};

struct PipedRunOptions {
  // Called with the tool's process and main-thread handles right after the start, and with
  // nulls right before RunPipedProcess closes them: an owner that must end the tool from
  // another thread keeps them (under a lock of its own) only in between.
  std::function<void(HANDLE process, HANDLE thread)> observer;
  // Receives the tool's exit code when it ran to its end.
  win::DWORD* exitCode = nullptr;
};

// Runs a complete tool command (program path first; RunPipedProcess adds no folder) with
// its standard output on a pipe and its standard error on /dev/null, in our current folder,
// and waits for the tool without a time limit, then for the reader. `reader` is a thread
// routine taking a PipedReaderArgs* (owner = `owner`), or null: then RunPipedProcess reads
// and drops the output itself, so a talkative tool never blocks on a full pipe. The output's
// writers are the tool (and what it starts) alone, so a reader sees the output end once they
// have all gone (ToolOutputFinished(outputRead, nullptr)); PeekToolOutput and ReadToolOutput
// serve it as they serve the RunCodecTool readers. When the calling thread is asked to stop,
// the tool is terminated, the reader ended, and the answer is kPipedNotStarted.
//
//     ToolCommand size;
//     size.AddProgram(core::GetAppDir() + L"Codec/gm.exe")
//         .AddOptions(L" identify -format ").AddQuotedPath(L"%wx%h ")
//         .AddOptions(L" ").AddQuotedPath(photo);
//     win::DWORD exitCode = 0;
//     PipedRunOptions options;
//     options.exitCode = &exitCode;
//     if (RunPipedProcess(&answer, size, ReadSizeAnswer, options) == kPipedRanToEnd) ...
int RunPipedProcess(void* owner, const ToolCommand& command, win::LPTHREAD_START_ROUTINE reader,
                    const PipedRunOptions& options = PipedRunOptions());

// Closes a non-null handle and sets it to null; answers what closing answered (0 for null).
win::BOOL CloseHandleAndClear(HANDLE& handle);

// ---- The reader contract ----
//
// Every reader of RunCodecTool:
//   1. Begins with BeginToolReader, which checks the run record (no record: end at once; no
//      invocation, or with a context a missing reader, tool or pipe handle, or no context
//      where the reader needs one: code 7) and attaches the run to the context; then a
//      cancelled context ends the tool and the reader (code 1), a paused one halts the tool.
//   2. Each pass of its loop, with a context, first calls WaitWhilePaused: a stop (any answer
//      but 1) ends the reader with code 1.
//   3. Polls the pipe: PeekToolOutput, then ReadToolOutput only when bytes are waiting, so a
//      pass never blocks in a read; it paces itself with ReaderSleep and times its limits with
//      ReaderNowMs (tool_time_limits.h).
//   4. Ends at once, with the answer its time limit would give, when ToolOutputFinished says
//      the tool can print nothing more (a tool that has exited leaves its reader nothing to
//      wait for); the limits stay for a tool that hangs.
//   5. Reports success with run->Succeed(), anything else with run->Fail(code) or nothing.
// Output is text in UTF-8 (what the tools print); DecodeToolOutput turns it into wide text.

enum class ReaderAttach { kAttach, kAttachAndAdvance };

// Step 1 of the contract. Answers the invocation when the reader may go on, else null (with
// code 7 written, unless there was no run record at all; code 1 for a cancelled context).
// `needsContext`: progress readers need one; the probe readers also run without (they then need
// only the read end).
Convert::ExecuteParamBase* BeginToolReader(ToolRunState* run, ReaderAttach attach,
                                           bool needsContext);
// The handles a reader polls, read under the run's lock: the pipe's read end and the tool.
struct ReaderHandles {
  HANDLE readEnd;
  HANDLE toolProcess;
};
ReaderHandles GetReaderHandles(ToolRunState* run);
// Bytes waiting in the pipe (0 also for a bad handle or a pipe whose writers have gone).
win::DWORD PeekToolOutput(HANDLE readEnd);
// Reads at most `maxBytes` (1024) of what is waiting, never blocking, and appends them, up to
// a first zero byte, to `collected`; answers the bytes read.
win::DWORD ReadToolOutput(HANDLE readEnd, std::string& collected, win::DWORD maxBytes = 1024);
// True when nothing is waiting in `readEnd` and the tool can print nothing more: every
// writer of the pipe has gone, or `tool` (a process or main-thread handle; null or
// INVALID_HANDLE_VALUE for none) has exited.
bool ToolOutputFinished(HANDLE readEnd, HANDLE tool);
// UTF-8 output to wide text; bytes that are not UTF-8 become U+FFFD, never an exception.
std::wstring DecodeToolOutput(const std::string& bytes);

}  // namespace media
