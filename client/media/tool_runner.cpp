// RunCodecTool, the run context and the readers' helpers. RunPipedProcess is in
// tool_runner_piped.cpp; what both need is in tool_runner_internal.h.
#include "client/media/tool_runner.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/core/app_dir.h"
#include "client/core/text.h"
#include "client/media/tool_runner_internal.h"
#include "client/media/tool_time_limits.h"
#include "platform/handle.h"
#include "platform/process.h"

namespace Convert {

const media::ToolCommand* ExecuteParamBase::GetCommandLine() const {
  return hasCommandLine_ ? &commandLine_ : nullptr;
}

void ExecuteParamBase::SetCommandLine(const media::ToolCommand& command) {
  commandLine_ = command;
  hasCommandLine_ = true;
}

void ExecuteParamBase::SetCommandLine(const std::wstring& text) {
  SetCommandLine(media::ToolCommand::FromText(text));
}

}  // namespace Convert

namespace media {

namespace {

using win::CritSecLock;
using win::DWORD;
using win::INVALID_HANDLE_VALUE;

bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

HANDLE OrInvalid(HANDLE h) { return h ? h : INVALID_HANDLE_VALUE; }

void CloseIfValid(HANDLE& h) {
  if (IsValid(h)) win::CloseHandle(h);
  h = INVALID_HANDLE_VALUE;
}

void SetIfValid(HANDLE event) {
  if (IsValid(event)) win::SetEvent(event);
}

HANDLE NewManualEvent() {
  return OrInvalid(win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr));
}

}  // namespace

namespace internal {

bool StillActive(HANDLE h) {
  DWORD code = 0;
  return IsValid(h) && win::GetExitCodeProcess(h, &code) && code == win::STILL_ACTIVE;
}

void TerminateTool(HANDLE toolThread, HANDLE toolProcess, win::UINT exitCode) {
  if (StillActive(toolThread)) win::TerminateThread(toolThread, exitCode);
  if (StillActive(toolProcess)) win::TerminateProcess(toolProcess, exitCode);
}

void EnsureThreadEnded(HANDLE thread) {
  if (!IsValid(thread)) return;
  if (win::WaitForSingleObject(thread, win::INFINITE) == win::WAIT_OBJECT_0) return;
  // The calling thread is being stopped, so its waits end at once: ask the reader to stop as
  // well (its waits and sleeps end too), then wait for it on real time, which a stop does not
  // cut short. Its record lives on our stack: it must be gone before we return.
  win::TerminateThread(thread, 1);
  DWORD code = win::STILL_ACTIVE;
  while (win::GetExitCodeThread(thread, &code) && code == win::STILL_ACTIVE) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace internal

using internal::EnsureThreadEnded;
using internal::StillActive;
using internal::TerminateTool;

// ---- ToolRunState ----

void ToolRunState::Succeed() {
  CritSecLock hold(lock);
  succeeded = true;
}

void ToolRunState::Fail(int code) {
  CritSecLock hold(lock);
  resultCode = code;
}

// ---- ToolRunContext ----

ToolRunContext::ToolRunContext()
    : stopEvent(NewManualEvent()), runEvent(NewManualEvent()), finishedEvent(NewManualEvent()) {}

ToolRunContext::~ToolRunContext() {
  CloseIfValid(stopEvent);
  CloseIfValid(runEvent);
  CloseIfValid(finishedEvent);
  CritSecLock hold(lock);
  while (callbackHead) {
    ToolCallbackNode* next = callbackHead->next;
    delete callbackHead;
    callbackHead = next;
  }
  callbackTail = callbackCursor = nullptr;
}

void ToolRunContext::Reset() {
  CritSecLock hold(lock);
  readerThread = toolThread = toolProcess = INVALID_HANDLE_VALUE;
  if (IsValid(stopEvent)) win::ResetEvent(stopEvent);
  if (IsValid(runEvent)) {
    if (paused) {
      win::ResetEvent(runEvent);  // the owner's pause holds for the next run too
    } else {
      win::SetEvent(runEvent);
    }
  }
  if (IsValid(finishedEvent)) win::ResetEvent(finishedEvent);
  currentRun = nullptr;
}

void ToolRunContext::Cancel() {
  CritSecLock hold(lock);
  if (!IsValid(stopEvent)) return;
  TerminateTool(toolThread, toolProcess, 0);
  win::SetEvent(stopEvent);
}

void ToolRunContext::AddProgressCallback(ToolProgressCallback callback) {
  if (!callback) return;
  CritSecLock hold(lock);
  auto* node = new ToolCallbackNode{callback, nullptr};
  if (callbackTail) {
    callbackTail->next = node;
  } else {
    callbackHead = node;
  }
  callbackTail = node;
}

int ToolRunContext::WaitWhilePaused() {
  HANDLE events[2];
  {
    CritSecLock hold(lock);
    events[0] = stopEvent;
    events[1] = runEvent;
  }
  switch (win::WaitForMultipleObjects(2, events, win::FALSE, win::INFINITE)) {
    case win::WAIT_OBJECT_0:
      return 0;
    case win::WAIT_OBJECT_0 + 1:
      return 1;
    default:
      return -1;
  }
}

bool ToolRunContext::AttachRun(ToolRunState* run) {
  if (!run) return false;
  CritSecLock hold(lock);
  {
    CritSecLock holdRun(run->lock);
    readerThread = run->readerThread;
  }
  {
    CritSecLock holdRun(run->lock);
    toolProcess = run->toolProcess;
  }
  {
    CritSecLock holdRun(run->lock);
    toolThread = run->toolThread;
  }
  currentRun = run;
  return true;
}

bool ToolRunContext::AttachRunAndAdvance(ToolRunState* run) {
  CritSecLock hold(lock);
  if (!AttachRun(run)) return false;
  callbackCursor = callbackCursor ? callbackCursor->next : callbackHead;
  return callbackCursor != nullptr;
}

bool ToolRunContext::ReportProgress(const ToolProgress& progress) {
  ToolProgressCallback callback = nullptr;
  void* data = nullptr;
  {
    CritSecLock hold(lock);
    if (callbackCursor) callback = callbackCursor->callback;
    data = callbackData;
  }
  if (!callback || !data) return false;
  callback(data, progress);
  return true;
}

void ToolRunContext::DetachRun(const ToolRunState* run) {
  CritSecLock hold(lock);
  if (!run || currentRun != run) return;
  currentRun = nullptr;
  readerThread = toolThread = toolProcess = INVALID_HANDLE_VALUE;
}

// ---- RunCodecTool ----

namespace {

// Writes the final code: under the context's lock when the variable may be the context's own,
// which the user-interface thread reads under that lock.
void WriteCode(Convert::ExecuteParamBase* invocation, int* resultCode, int code) {
  if (!resultCode) return;
  ToolRunContext* context = invocation ? invocation->Context() : nullptr;
  if (context) {
    CritSecLock hold(context->lock);
    *resultCode = code;
  } else {
    *resultCode = code;
  }
}

bool IsCancelled(Convert::ExecuteParamBase* invocation) {
  ToolRunContext* context = invocation ? invocation->Context() : nullptr;
  if (!context) return false;
  CritSecLock hold(context->lock);
  return context->cancelled;
}

// The end of a run, however it ends: the context lets go of the run, every handle of the run
// is closed, then the finished event is set and the code written.
class RunEnd {
 public:
  RunEnd(ToolRunState& run, Convert::ExecuteParamBase* invocation, HANDLE finishedEvent,
         int* resultCode)
      : run_(run),
        invocation_(invocation),
        finishedEvent_(finishedEvent),
        resultCode_(resultCode) {}
  ~RunEnd() {
    ToolRunContext* context = invocation_ ? invocation_->Context() : nullptr;
    if (context) context->DetachRun(&run_);
    {
      CritSecLock hold(run_.lock);
      for (HANDLE* h : {&run_.toolThread, &run_.toolProcess, &run_.pipeRead, &run_.pipeWrite,
                        &run_.errorWrite, &run_.readEnd, &run_.writeCopy, &run_.readerThread}) {
        CloseIfValid(*h);
      }
    }
    SetIfValid(finishedEvent_);
    WriteCode(invocation_, resultCode_, code_);
  }
  RunEnd(const RunEnd&) = delete;
  RunEnd& operator=(const RunEnd&) = delete;

  // Records the run's code; answers false, the runner's answer on every path but success.
  bool Fail(int code) {
    code_ = code;
    return false;
  }

 private:
  ToolRunState& run_;
  Convert::ExecuteParamBase* invocation_;
  HANDLE finishedEvent_;
  int* resultCode_;
  int code_ = kToolSucceeded;
};

// Terminates a tool that is still running and gives it terminateWaitMs to go.
void EndTool(ToolRunState& run, DWORD waitMs) {
  HANDLE thread;
  HANDLE process;
  {
    CritSecLock hold(run.lock);
    thread = run.toolThread;
    process = run.toolProcess;
  }
  TerminateTool(thread, process, 0);
  if (IsValid(process)) win::WaitForSingleObject(process, waitMs);
}

bool Duplicate(HANDLE source, HANDLE* target) {
  HANDLE copy = nullptr;
  const bool ok = win::DuplicateHandle(win::GetCurrentProcess(), source, win::GetCurrentProcess(),
                                       &copy, 0, win::FALSE, 0) != win::FALSE;
  *target = ok ? OrInvalid(copy) : INVALID_HANDLE_VALUE;
  return ok && IsValid(copy);
}

}  // namespace

bool RunCodecTool(win::LPTHREAD_START_ROUTINE reader, HANDLE stopEvent, const ToolCommand* command,
                  Convert::ExecuteParamBase* invocation, HANDLE finishedEvent, int* resultCode) {
  if (IsCancelled(invocation)) return false;
  ToolRunState run;
  RunEnd end(run, invocation, finishedEvent, resultCode);

  if (!command) return end.Fail(kToolBadCommand);
  const std::wstring& text = command->Text();
  const std::size_t blank = text.find(L' ');
  if (blank == std::wstring::npos) return end.Fail(kToolBadCommand);
  const std::wstring codecFolder = core::GetAppDir() + L"Codec/";
  const std::wstring program = codecFolder + text.substr(0, blank);
  // Argument zero empty: the tool sees its own path there, as it would on Windows.
  std::vector<std::wstring> arguments{L""};
  if (!command->Arguments().empty()) {
    arguments.insert(arguments.end(), command->Arguments().begin() + 1, command->Arguments().end());
  }

  const ToolTimeLimits limits = CurrentToolTimeLimits();
  {
    CritSecLock hold(run.lock);
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!win::CreatePipe(&read, &write, nullptr, internal::kToolPipeBytes)) {
      return end.Fail(kToolNoPipe);
    }
    run.pipeRead = read;
    run.pipeWrite = write;
    if (!Duplicate(run.pipeWrite, &run.errorWrite) || !Duplicate(run.pipeRead, &run.readEnd) ||
        !Duplicate(run.pipeWrite, &run.writeCopy)) {
      return end.Fail(kToolWaitFailed);
    }

    win::STARTUPINFOW startup;
    win::GetStartupInfoW(&startup);
    startup.dwFlags = win::STARTF_USESHOWWINDOW | win::STARTF_USESTDHANDLES;
    startup.wShowWindow = 0;                                       // hidden
    startup.hStdInput = win::GetStdHandle(win::STD_INPUT_HANDLE);  // the child gets /dev/null
    startup.hStdOutput = run.pipeWrite;
    startup.hStdError = run.errorWrite;
    win::PROCESS_INFORMATION started;
    if (!win::CreateProcessWithArguments(program.c_str(), arguments, nullptr, nullptr, win::TRUE,
                                         win::NORMAL_PRIORITY_CLASS, nullptr, codecFolder.c_str(),
                                         &startup, &started)) {
      return end.Fail(kToolNotStarted);
    }
    run.toolProcess = started.hProcess;
    run.toolThread = started.hThread;
    run.invocation = invocation;
    // Held until its record is complete: the reader must find every handle in place.
    run.readerThread =
        OrInvalid(win::CreateThread(nullptr, 0, reader, &run, win::CREATE_SUSPENDED, nullptr));
  }
  if (!IsValid(run.readerThread)) {
    // No one would read the tool's output: it must not run on unattended.
    EndTool(run, limits.terminateWaitMs);
    return end.Fail(kToolNoReader);
  }
  win::ResumeThread(run.readerThread);

  // A wait of ours that failed: the reader must be gone before its record is.
  auto endReaderAndTool = [&](int code) {
    EndTool(run, 0);
    EnsureThreadEnded(run.readerThread);
    EndTool(run, limits.terminateWaitMs);
    return end.Fail(code);
  };

  if (IsValid(stopEvent)) {
    const HANDLE waits[2] = {stopEvent, run.readerThread};
    const DWORD woke = win::WaitForMultipleObjects(2, waits, win::FALSE, win::INFINITE);
    if (woke == win::WAIT_OBJECT_0) {
      if (win::WaitForSingleObject(run.readerThread, win::INFINITE) != win::WAIT_OBJECT_0) {
        return endReaderAndTool(kToolStopped);
      }
      EndTool(run, limits.terminateWaitMs);
      return end.Fail(kToolStopped);
    }
    if (woke != win::WAIT_OBJECT_0 + 1) return endReaderAndTool(kToolWaitFailed);
  } else if (win::WaitForSingleObject(run.readerThread, win::INFINITE) != win::WAIT_OBJECT_0) {
    return endReaderAndTool(kToolWaitFailed);
  }

  // The reader has ended: the tool gets its grace period, then is terminated.
  if (win::WaitForSingleObject(run.toolProcess, limits.toolExitGraceMs) != win::WAIT_OBJECT_0) {
    EndTool(run, limits.terminateWaitMs);
  }
  CritSecLock hold(run.lock);
  if (run.succeeded) return true;
  return end.Fail(run.resultCode);
}

// ---- Readers ----

Convert::ExecuteParamBase* BeginToolReader(ToolRunState* run, ReaderAttach attach,
                                           bool needsContext) {
  if (!run) return nullptr;
  Convert::ExecuteParamBase* invocation;
  bool handlesValid;
  bool readEndValid;
  {
    CritSecLock hold(run->lock);
    invocation = run->invocation;
    handlesValid = IsValid(run->readerThread) && IsValid(run->toolProcess) &&
                   IsValid(run->toolThread) && IsValid(run->readEnd);
    readEndValid = IsValid(run->readEnd);
  }
  ToolRunContext* context = invocation ? invocation->Context() : nullptr;
  const bool usable = invocation && (context ? handlesValid : !needsContext && readEndValid);
  if (!usable) {
    run->Fail(kToolBadRun);
    return nullptr;
  }
  if (context) {
    CritSecLock hold(context->lock);
    if (attach == ReaderAttach::kAttachAndAdvance) {
      context->AttachRunAndAdvance(run);
    } else {
      context->AttachRun(run);
    }
    // A stop or a pause that came after the runner's check but before this attach found no
    // tool to act on: it acts now.
    if (context->cancelled) {
      TerminateTool(context->toolThread, context->toolProcess, 0);
      run->Fail(kToolStopped);
      return nullptr;
    }
    if (context->paused) win::SuspendThread(context->toolThread);
  }
  return invocation;
}

ReaderHandles GetReaderHandles(ToolRunState* run) {
  CritSecLock hold(run->lock);
  return {run->readEnd, run->toolProcess};
}

DWORD PeekToolOutput(HANDLE readEnd) {
  DWORD waiting = 0;
  if (!win::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) return 0;
  return waiting;
}

DWORD ReadToolOutput(HANDLE readEnd, std::string& collected, DWORD maxBytes) {
  const DWORD waiting = PeekToolOutput(readEnd);
  const DWORD wanted = std::min(waiting, maxBytes);
  if (wanted == 0) return 0;
  std::string buffer(wanted, '\0');
  DWORD read = 0;
  if (!win::ReadFile(readEnd, buffer.data(), wanted, &read, nullptr)) return 0;
  buffer.resize(read);
  collected.append(buffer.c_str());  // text ends at a first zero byte
  return read;
}

bool ToolOutputFinished(HANDLE readEnd, HANDLE tool) {
  // The tool's end first: once it has exited, everything it printed is in the pipe.
  const bool toolEnded = IsValid(tool) && win::WaitForSingleObject(tool, 0) == win::WAIT_OBJECT_0;
  DWORD waiting = 0;
  if (!win::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) {
    return win::GetLastError() == win::ERROR_BROKEN_PIPE;
  }
  return toolEnded && waiting == 0;
}

std::wstring DecodeToolOutput(const std::string& bytes) { return core::Utf8ToWide(bytes); }

win::BOOL CloseHandleAndClear(HANDLE& handle) {
  if (!handle) return 0;
  const win::BOOL closed = win::CloseHandle(handle);
  handle = nullptr;
  return closed;
}

}  // namespace media
