// RunPipedProcess: a tool command with its output on a pipe, waited for without a time limit.
#include <string>

#include "client/media/tool_runner.h"
#include "client/media/tool_runner_internal.h"
#include "client/media/tool_time_limits.h"
#include "platform/handle.h"
#include "platform/process.h"

namespace media {

namespace {

using win::DWORD;

// Without a reader: reads and drops what the tool prints until it has ended, so it never
// blocks on a full pipe. Answers false when the calling thread was asked to stop first.
bool DrainUntilEnded(HANDLE output, HANDLE process) {
  std::string dropped;
  for (;;) {
    const DWORD woke = win::WaitForSingleObject(process, CurrentToolTimeLimits().pipeReaderPaceMs);
    while (ReadToolOutput(output, dropped, 65536) > 0) dropped.clear();
    if (woke == win::WAIT_OBJECT_0) return true;
    if (woke != win::WAIT_TIMEOUT) return false;
  }
}

}  // namespace

int RunPipedProcess(void* owner, const ToolCommand& command, win::LPTHREAD_START_ROUTINE reader,
                    const PipedRunOptions& options) {
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  if (!win::CreatePipe(&outputRead, &outputWrite, nullptr, 0)) return kPipedNoPipe;

  win::STARTUPINFOW startup;
  win::GetStartupInfoW(&startup);
  startup.dwFlags = win::STARTF_USESHOWWINDOW | win::STARTF_USESTDHANDLES;
  startup.wShowWindow = 0;      // hidden
  startup.hStdInput = nullptr;  // /dev/null: the tool sees the end of its input at once
  startup.hStdOutput = outputWrite;
  startup.hStdError = nullptr;  // /dev/null
  win::PROCESS_INFORMATION tool;
  const bool started =
      !command.Arguments().empty() &&
      win::CreateProcessWithArguments(nullptr, command.Arguments(), nullptr, nullptr, win::TRUE, 0,
                                      nullptr, nullptr, &startup, &tool);
  // The tool holds the only write end now, so the output ends when the tool and what it
  // started have gone.
  CloseHandleAndClear(outputWrite);
  if (!started) {
    CloseHandleAndClear(outputRead);
    return kPipedNotStarted;
  }
  if (options.observer) options.observer(tool.hProcess, tool.hThread);
  auto closeTool = [&] {
    if (options.observer) options.observer(nullptr, nullptr);
    CloseHandleAndClear(tool.hProcess);
    CloseHandleAndClear(tool.hThread);
  };

  PipedReaderArgs args;
  args.outputRead = outputRead;
  args.owner = owner;
  HANDLE readerThread = nullptr;
  if (reader) {
    readerThread = win::CreateThread(nullptr, 0, reader, &args, 0, nullptr);
    if (!readerThread) {
      closeTool();
      CloseHandleAndClear(args.outputRead);
      return kPipedNoReader;
    }
  }

  const bool ended =
      reader ? win::WaitForSingleObject(tool.hProcess, win::INFINITE) == win::WAIT_OBJECT_0
             : DrainUntilEnded(args.outputRead, tool.hProcess);
  if (ended && options.exitCode) win::GetExitCodeProcess(tool.hProcess, options.exitCode);
  // Asked to stop: the tool does not outlive the run, and the reader (which works on `args`)
  // ends before it returns.
  if (!ended) internal::TerminateTool(tool.hThread, tool.hProcess, 1);
  closeTool();
  internal::EnsureThreadEnded(readerThread);
  CloseHandleAndClear(readerThread);
  CloseHandleAndClear(args.outputRead);  // unless the reader took it
  return ended ? kPipedRanToEnd : kPipedNotStarted;
}

}  // namespace media
