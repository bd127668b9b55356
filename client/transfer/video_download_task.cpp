#include "client/transfer/video_download_task.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cwchar>

#include "client/core/app_dir.h"
#include "client/core/file_helpers.h"
#include "client/core/net/login_session.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {
namespace {

constexpr size_t kNotifiedChars = 125;

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             win::CurrentClock().WallNow().time_since_epoch())
      .count();
}

bool Stopped() { return win::ThisThreadShouldStop(); }

std::wstring WithoutUdf(const std::wstring& path) {
  const std::wstring udf = GetUdfExtension();
  if (path.size() >= udf.size() && path.compare(path.size() - udf.size(), udf.size(), udf) == 0) {
    return path.substr(0, path.size() - udf.size());
  }
  return path;
}

}  // namespace

std::wstring DownloadFailureText(int code, int writeError) {
  if (code != kDownloadWriteFailed) return kIncompleteText;
  const bool full = writeError == ENOSPC || writeError == EFBIG || writeError == EDQUOT;
  return full ? kDiskFullText : kFolderUnwritableText;
}

VDownloadData::VDownloadData() { transfer.progress.AddReceiver(this); }

VDownloadData::~VDownloadData() {
  StopWorker();
  messageBuffer.reset();
  log.Close();
  if (!logPath.empty()) std::remove(core::PathToOs(logPath).c_str());
  CloseDownloadHandle(handle);
}

// ---- the queue's operations ----

bool VDownloadData::Paused() const { return pauseEvent.IsSet(); }

void VDownloadData::Render() {
  if (owner) owner->RenderRowStatus(this);
}

void VDownloadData::Start() {
  pauseEvent.Reset();
  worker.Start(&VDownloadData::DownloadMain, this);
  Render();
}

void VDownloadData::Wait() {
  pauseEvent.Set();
  Render();
}

void VDownloadData::Pause() {
  pauseEvent.Set();
  Render();
}

void VDownloadData::Fail() {
  pauseEvent.Set();
  Render();
}

void VDownloadData::Complete() { Render(); }

void VDownloadData::Idle() { Render(); }

bool VDownloadData::StopWorker() {
  pauseEvent.Set();
  return worker.Stop();
}

std::wstring VDownloadData::FinishedPath() const { return WithoutUdf(localPath); }

// ---- reports ----

void VDownloadData::SendToOwner(const wchar_t* type, win::WPARAM wParam, win::LPARAM lParam) {
  if (!owner || !owner->GetOwner() || Stopped()) return;
  owner->GetOwner()->SendNotify(nullptr, type, wParam, lParam);
}

void VDownloadData::SendStatistics(int code) {
  SendToOwner(L"statistics", static_cast<win::WPARAM>(code), 0);
}

void VDownloadData::NotifyOwner(const wchar_t* type, const std::wstring& text) {
  if (!messageBuffer) return;
  messageBuffer[0] = 0;
  std::wcsncpy(messageBuffer.get(), text.c_str(), kNotifiedChars);
  messageBuffer[kNotifiedChars] = 0;
  SendToOwner(type, reinterpret_cast<win::WPARAM>(messageBuffer.get()),
              reinterpret_cast<win::LPARAM>(this));
}

void VDownloadData::OnProgress(int, core::ITask*) {
  const std::uint32_t remaining = static_cast<std::uint32_t>(transfer.progress.remaining.load());
  SendToOwner(L"updateprogress", remaining, reinterpret_cast<win::LPARAM>(this));
}

int VDownloadData::OnCurlProgress(void* data, double, double now, double, double) {
  auto* task = static_cast<VDownloadData*>(data);
  const std::int64_t nowMs = static_cast<std::int64_t>(win::GetTickCount64());
  if (task->Paused()) {
    task->progressTimerMs_ = nowMs;
    return -1;
  }
  if (task->progressTimerMs_ < 0) task->progressTimerMs_ = nowMs;
  const std::int64_t elapsed = (nowMs - task->progressTimerMs_) / 1000;
  if (elapsed <= 0) return 0;
  task->transfer.progress.Update(static_cast<std::int64_t>(now), elapsed);
  task->transfer.progress.NotifyReceivers(0, task);
  task->progressTimerMs_ = nowMs;
  return 0;
}

// ---- the worker ----

bool VDownloadData::BeginTask() {
  messageBuffer.reset(new (std::nothrow) wchar_t[kMessageBufferChars]());
  if (!messageBuffer) {
    pauseEvent.Set();
    return false;
  }
  std::wstring name = title;
  core::RemoveBlanks(name);
  title = name;
  transfer.progressCallback = &VDownloadData::OnCurlProgress;
  transfer.progressData = this;
  progressTimerMs_ = -1;
  BuildLogPath();
  log.Open(logPath);
  return true;
}

void VDownloadData::BuildLogPath() {
  std::wstring folder = core::GetTempDir();
  if (folder.empty()) folder = L"/tmp/";
  logStartTime = NowSeconds();
  wchar_t name[1024];
  std::swprintf(name, sizeof name / sizeof name[0], L"%d_%lld_%ls_%ls_vdownload.log",
                core::GetVersionNumber(), static_cast<long long>(logStartTime),
                LogPageName(pageAddress).c_str(),
                core::LogNamePart(core::LoginSession::MemberId()).c_str());
  logPath = folder + name;
}

void VDownloadData::ResolveAndProbe() {
  MediaAddress found;
  if (!ResolveMediaUrl(pageAddress, found)) {
    SendStatistics(core::kStatRequestFailed);
    return;
  }
  if (found.media.empty()) return;
  remoteAddress = found.media;
  title = found.title;
  remoteSize = ProbeRemoteFileSize(found.media, handle);
}

// The tail of a failure: the log gets its last lines and goes to the feedback account, then
// the row is told.
void VDownloadData::FinishFailed(int code) {
  const std::wstring text = DownloadFailureText(code, handle.writeError);
  message = text;
  UploadLogFile();
  NotifyOwner(L"error", text);
}

void VDownloadData::FinishComplete() {
  transfer.progress.percent = 100;
  const std::wstring from = localPath;
  const std::wstring target = WithoutUdf(from);
  if (std::rename(core::PathToOs(from).c_str(), core::PathToOs(target).c_str()) != 0) {
    const int error = errno;
    log.Print(L"Move File Failed. ErrorCode: %d. Target File: %ls.\r\n", error, target.c_str());
    message = std::wstring(kFolderUnwritableText);
    UploadLogFile();
    NotifyOwner(L"error", message);
    return;
  }
  localPath = target;
  NotifyOwner(L"success", L"");
  SendStatistics(core::kStatDownloadFinished);
  SendToOwner(L"shutdown", 0, 0);
}

void VDownloadData::UploadLogFile() { core::SendTaskLog(log, logPath, kDownloadLogFolder); }

win::DWORD VDownloadData::DownloadMain(void* data) {
  auto* task = static_cast<VDownloadData*>(data);
  do {
    if (!task->BeginTask()) {
      task->worker.EnterTail();
      continue;
    }
    task->log.Print(L"Download Task Begin.\r\nLocalPath: %ls.\r\nRemotePath: %ls.\r\n",
                    task->localPath.Get().c_str(), task->remoteAddress.Get().c_str());
    int code = kDownloadStopped;
    while (code == kDownloadStopped) {
      if (!task->pauseEvent.WaitWhileSet()) return 0;
      task->ResolveAndProbe();
      if (Stopped()) return 0;
      task->transfer.localPath = task->localPath;
      task->transfer.remotePath = task->remoteAddress;
      task->transfer.remoteSize = task->remoteSize;
      code = DownloadFileResumable(&task->transfer, task->handle);
      if (Stopped()) return 0;
    }
    task->worker.EnterTail();
    if (code != 0) {
      task->log.Print(L"GetFile Return ErrorCode: %d.\r\n", code);
      if (!task->failedOnce) {
        task->SendStatistics(core::kStatDownloadFailedFirst);
        task->failedOnce = 1;
      }
      task->SendStatistics(core::kStatRequestFailed);
    }
    const std::int64_t size = core::GetFileSize64(task->localPath);
    task->log.Print(L"Local File Size Now Is %lld.\r\n", static_cast<long long>(size));
    const std::int64_t remote = task->remoteSize;
    if (remote > 0 && size == remote) {
      task->FinishComplete();
    } else {
      task->FinishFailed(code);
    }
    // The pause state is left as the queue set it: a Start during the tail has reset it for
    // the run that follows.
    task->messageBuffer.reset();
  } while (!Stopped() && task->worker.Finish());
  return 0;
}

}  // namespace transfer
