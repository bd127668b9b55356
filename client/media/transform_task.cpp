// The conversion task's job, its worker hooks and its progress. The command request is in
// transform_task_request.cpp, the database row in transform_task_record.cpp.
#include "client/media/transform_task.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/conversion_presets.h"
#include "client/core/conversion_server.h"
#include "client/core/file_helpers.h"
#include "client/core/text.h"
#include "client/media/media_probe.h"

namespace media {

namespace {

bool IsValid(HANDLE h) { return h != nullptr && h != win::INVALID_HANDLE_VALUE; }

// A run is in progress: its reader, tool and process are attached (under the context's lock).
bool RunAttached(const ToolRunContext& context) {
  return IsValid(context.readerThread) && IsValid(context.toolProcess) &&
         IsValid(context.toolThread);
}

std::wstring TwoDigits(unsigned long long value) {
  wchar_t text[24];
  std::swprintf(text, sizeof text / sizeof text[0], L"%02llu", value);
  return text;
}

}  // namespace

// ---- VTransformDataBase ----

VTransformDataBase::VTransformDataBase(const std::wstring& source, const std::wstring& output,
                                       const std::wstring& parameters, core::LocalDb& db)
    : sourcePath(source), paramList(parameters), db_(db) {
  files.sourcePath = source;
  files.outputPath = output;
}

VTransformDataBase::~VTransformDataBase() { StopJob(win::INFINITE); }

bool VTransformDataBase::Start(bool createSuspended) {
  return utility::CWorker::Start(createSuspended);
}

void VTransformDataBase::Stop() { StopJob(win::INFINITE); }

void VTransformDataBase::StopAndWait() { StopJob(stopWaitMs); }

void VTransformDataBase::StopJob(win::DWORD waitMs) {
  {
    win::CritSecLock hold(runContext.lock);
    runContext.cancelled = true;
    runContext.resultCode = kToolStopped;
  }
  runContext.Cancel();  // the tool in progress, when one is attached, and the stop event
  bool inFlight = false;
  {
    std::lock_guard<std::mutex> hold(runLock_);
    inFlight = runsInFlight_ > 0;
  }
  if (!inFlight && !HasThread()) return;
  // The worker's stop token: its sleeps, waits and requests end at once, also while paused.
  utility::CWorker::Stop();
  std::unique_lock<std::mutex> hold(runLock_);
  if (runThread_ == win::GetCurrentThreadId()) return;  // asked from inside the job itself
  if (waitMs == win::INFINITE) {
    runEnded_.wait(hold, [this] { return runsInFlight_ == 0; });
  } else {
    runEnded_.wait_for(hold, std::chrono::milliseconds(waitMs),
                       [this] { return runsInFlight_ == 0; });
  }
  phase = kPhaseFailed;
}

void VTransformDataBase::RunBegins() {
  std::lock_guard<std::mutex> hold(runLock_);
  ++runsInFlight_;
  runThread_ = win::GetCurrentThreadId();
}

void VTransformDataBase::RunEnds() {
  std::lock_guard<std::mutex> hold(runLock_);
  if (--runsInFlight_ == 0) runThread_ = 0;
  runEnded_.notify_all();
}

void VTransformDataBase::OnPause() {
  win::CritSecLock hold(runContext.lock);
  if (runContext.paused) return;  // a second Pause halts nothing more
  runContext.paused = true;
  win::ResetEvent(runContext.runEvent);
  if (RunAttached(runContext)) win::SuspendThread(runContext.toolThread);
}

void VTransformDataBase::OnResume() {
  win::CritSecLock hold(runContext.lock);
  if (!runContext.paused) return;
  runContext.paused = false;
  win::SetEvent(runContext.runEvent);
  if (RunAttached(runContext)) win::ResumeThread(runContext.toolThread);
}

bool VTransformDataBase::Stopped() {
  win::CritSecLock hold(runContext.lock);
  return runContext.cancelled;
}

std::wstring VTransformDataBase::GetSourcePath() {
  core::ScopedLock hold(lock);
  return files.sourcePath;
}

std::wstring VTransformDataBase::GetOutputPath() {
  core::ScopedLock hold(lock);
  return files.outputPath;
}

bool VTransformDataBase::GetFileInfo() {
  core::ScopedLock hold(lock);
  const std::wstring& source = files.sourcePath;
  if (source.empty() || !core::IsRegularFile(source)) return false;
  files.fileName = core::GetFileName(source);
  files.extension = core::GetFileExtension(source);
  sourceSize = core::GetFileSize64(source);
  return true;
}

bool VTransformDataBase::GetMediaInfo() {
  const std::wstring source = GetSourcePath();
  if (source.empty() || !core::IsRegularFile(source)) return false;
  return ProbeMediaFile(media, source, &runContext);
}

void VTransformDataBase::ParseParamList() {
  if (paramList.empty()) return;
  std::vector<std::wstring> items;
  core::SplitWide(items, paramList, L"|");
  for (const std::wstring& item : items) ParseParamItem(item, params);
}

void VTransformDataBase::ParseParamItem(const std::wstring& item, TranscodeParams& target) {
  if (item.size() < 2 || item[0] != L'$') return;
  if (item[1] == L'f') target.formatKey = item.substr(2);
  if (item[1] == L'u') target.sizeKey = item.substr(2);
}

// ---- VTransformData ----

VTransformData::VTransformData(const std::wstring& source, const std::wstring& output,
                               const std::wstring& parameters, core::LocalDb& db)
    : VTransformDataBase(source, output, parameters, db) {
  {
    win::CritSecLock hold(runContext.lock);
    runContext.callbackData = this;
  }
  runContext.AddProgressCallback(&VTransformData::OnProgress);
  runContext.AddProgressCallback(&VTransformData::OnProgressValue);
}

// Run is this class's: the job must be over before its members go.
VTransformData::~VTransformData() { Stop(); }

void VTransformData::SendTaskNotify(const wchar_t* type) {
  DuiLib::CPaintManagerUI* manager = owner ? owner->NotifyManager() : nullptr;
  if (manager) manager->SendNotify(nullptr, type, 0, reinterpret_cast<win::LPARAM>(this));
}

void VTransformData::SendStatistics(int code) {
  DuiLib::CPaintManagerUI* manager = owner ? owner->NotifyManager() : nullptr;
  if (manager) manager->SendNotify(nullptr, kNotifyStatistics, static_cast<win::WPARAM>(code), 0);
}

win::DWORD VTransformData::EndStopped() {
  phase = kPhaseFailed;
  return 0;
}

win::DWORD VTransformData::Run() {
  RunBegins();
  struct RunEnd {
    VTransformData* task;
    ~RunEnd() { task->RunEnds(); }
  } runEnd{this};

  {
    win::CritSecLock hold(runContext.lock);
    runContext.callbackCursor = nullptr;  // FFmpeg reports to OnProgress, MP4Box to the second
  }
  if (Stopped()) return EndStopped();
  if (!core::IsRegularFile(GetSourcePath())) {
    Finishing();
    SendTaskNotify(kNotifyFileMissing);
    return 0;
  }
  if (phase == kPhaseNew) {
    SendTaskNotify(kNotifyGetFileInfo);
    if (!GetFileInfo()) {
      Finishing();
      SendTaskNotify(kNotifyGetFileInfoError);
      SendStatistics(kStatisticsConversionFailed);
      return 0;
    }
    phase = kPhaseFileInfo;
  }
  if (phase < 0) return 0;

  SendTaskNotify(kNotifyGetMediaInfo);
  if (!GetMediaInfo()) {
    if (Stopped()) return EndStopped();
    Finishing();
    SendTaskNotify(kNotifyGetMediaInfoError);
    SendStatistics(kStatisticsConversionFailed);
    return 0;
  }
  phase = kPhaseProbed;
  phase = kPhaseReady;

  {
    core::ScopedLock hold(lock);
    params.source = files.sourcePath;
    params.output = files.outputPath;
  }
  params.mediaRef = &media;
  ParseParamList();

  std::wstring trans;
  std::wstring normalize;
  bool stoppedInGap = false;
  bool fromServer = false;
  if (!params.sizeKey.empty()) {
    fromServer = core::RunConversionAttempts(
        [&](int* retryIntervalMs) {
          return RequestConvertCommand(&trans, &normalize, retryIntervalMs);
        },
        &stoppedInGap);
  }
  if (stoppedInGap || Stopped()) return EndStopped();

  const bool converted = fromServer ? ConvertWithCommand(trans, normalize) : ConvertWithPreset();
  if (converted) {
    phase = kPhaseConverted;
    Finishing();
    SendTaskNotify(kNotifySuccess);
    SendStatistics(kStatisticsConverted);
    return 1;
  }
  if (Stopped()) return EndStopped();
  phase = kPhaseFailed;
  int code = 0;
  {
    win::CritSecLock hold(runContext.lock);
    code = runContext.resultCode;
  }
  if (code != kToolStopped) {
    Finishing();
    SendTaskNotify(kNotifyError);
    SendStatistics(kStatisticsConversionFailed);
  }
  return 0;
}

bool VTransformData::ConvertWithPreset() {
  const core::TranscodePreset* preset = core::FindPreset(params.formatKey, params.sizeKey);
  if (!preset) return false;
  return TranscodeWithPreset(core::MakeAppSubDir(core::kTempDirName), &params, *preset,
                             &runContext);
}

bool VTransformData::ConvertWithCommand(const std::wstring& trans, const std::wstring& normalize) {
  return TranscodeWithCommand(normalize, core::MakeAppSubDir(core::kTempDirName), &params, trans,
                              &runContext);
}

void VTransformData::GetRemainingTime(std::wstring* days, std::wstring* hours,
                                      std::wstring* minutes, std::wstring* seconds) const {
  const double done = fraction;
  if (done == 0) {
    *days = *hours = *minutes = *seconds = L"0";
    return;
  }
  const double elapsed = static_cast<double>(static_cast<unsigned>(elapsedMs.load()));
  double remaining = std::trunc(elapsed * (1 - done) / done);
  if (!(remaining >= 0)) remaining = 0;
  // The estimate's low 32 bits, as unsigned milliseconds.
  unsigned long long r = static_cast<unsigned long long>(std::fmod(remaining, 4294967296.0));
  *days = TwoDigits(r / 86400000);
  r %= 86400000;
  *hours = TwoDigits(r / 3600000);
  r %= 3600000;
  *minutes = TwoDigits(r / 60000);
  r %= 60000;
  *seconds = TwoDigits(r / 1000);
}

void VTransformData::OnProgress(void* data, ToolProgress progress) {
  auto* task = static_cast<VTransformData*>(data);
  if (!task) return;
  task->elapsedMs = static_cast<int>(progress.elapsedMs);
  task->fraction = progress.percent / 100;
  // Not while paused: the row shows "paused" then (tested without waiting).
  if (win::WaitForSingleObject(task->runContext.runEvent, 0) == win::WAIT_OBJECT_0 && task->owner) {
    task->owner->UpdateRowProgress(task);
  }
}

void VTransformData::OnProgressValue(void* data, ToolProgress progress) {
  auto* task = static_cast<VTransformData*>(data);
  if (task) task->stageValue = static_cast<int>(progress.percent);
}

}  // namespace media
