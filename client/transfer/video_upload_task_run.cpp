// The run of a video upload on its worker thread: from the upload hosts to the confirmation,
// and the callbacks of its FTP uploads.
#include "client/core/app_dir.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/transfer/video_upload_task.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/handle.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {
namespace {

bool Stopped() { return win::ThisThreadShouldStop(); }

bool IsSet(win::HANDLE event) {
  return event && win::WaitForSingleObject(event, 0) == win::WAIT_OBJECT_0;
}

}  // namespace

win::DWORD VUploadData::ThreadProc(void* parameter) {
  auto* task = static_cast<VUploadData*>(parameter);
  if (!task) return 1;
  win::DWORD result = 0;
  do {
    task->inTail_ = false;
    if (task->BeginUpload()) {
      task->UploadMain();
      result = 0;
    } else {
      task->ReleaseBuffers();
      result = 1;
    }
    task->EnterTail();  // a run that ended without a word to the list (a stop)
  } while (!Stopped() && task->worker.Finish());
  return result;
}

bool VUploadData::WaitOrStop(win::HANDLE event) {
  return win::WaitForSingleObject(event, win::INFINITE) == win::WAIT_OBJECT_0 && win::CheckPoint();
}

bool VUploadData::BeginUpload() {
  log.CloseFile();  // the log of an earlier run
  BuildLogPath();
  log.Open(logPath);
  log.Print(L"Begin Upload Local File: %ls.\r\n", transfer.localPath.c_str());
  AllocateMessageBuffer();
  convertHosts.clear();
  GetConvertHosts(convertHosts);
  if (!convertHosts.empty() && messageBuffer) return true;
  if (Stopped()) return false;
  log.Print(L"Get Convert Host Fail.\r\n");
  UploadLogFile();
  NotifyOwner(L"process_error_noretry", kNewTaskFailedText);
  return false;
}

void VUploadData::UploadMain() {
  phase = 0;
  transfer.readCallback = &VUploadData::ReadUploadData;
  transfer.readContext = this;
  if (!GetFileInfo()) {
    if (Stopped()) return;
    NotifyOwner(L"process_error_noretry", kFileInfoFailedText);
    UploadLogFile();
    return;
  }
  if (!win::CheckPoint()) return;

  phase = 1;
  // A speed test of an earlier run that nobody ended would share the uploader with this one.
  while (!EndSpeedTest()) {
    if (Stopped()) return;
  }
  log.Print(L"Begin Create Check Speed Thread.\r\n");
  if (!StartSpeedTestThread()) log.Print(L"Create Check Speed Thread Fail.\r\n");
  if (!win::CheckPoint()) return;

  if (!GetMediaInfo()) {
    if (Stopped()) return;
    NotifyOwner(L"process_error_noretry", kMediaInfoFailedText);
    ReportStats();
    UploadLogFile();
    return;
  }
  if (!win::CheckPoint()) return;

  log.Print(L"Get File MD5 Begin.\r\n");
  const std::int64_t md5Start = internal::NowSeconds();
  if (owner) owner->SetUploadStatusText(this, 3);
  const bool hashed = ComputeFileMd5(transfer.localPath);
  md5Seconds = internal::NowSeconds() - pauseLength - md5Start;
  if (Stopped()) return;
  log.Print(L"Get File MD5 Finished.\r\n");
  if (!hashed) {
    log.Print(L"Get File MD5 Fail!\r\n");
    UploadLogFile();
    NotifyOwner(L"process_error_noretry", kFileInfoFailedText);
    SendStatistics(core::kStatVideoUploadFailed);
    return;
  }
  log.Print(L"Get File MD5: %ls.\r\n", md5.c_str());
  phase = 3;

  CheckVideoResult result;
  if (phase == 3 && uploadType == -1 && !CheckVideoWithRetry(result)) {
    if (Stopped()) return;
    UploadLogFile();
    ReportStats();
    return;
  }
  if (!win::CheckPoint()) return;

  win::HANDLE speedTest = nullptr;
  {
    core::ScopedLock hold(speedTestLock_);
    if (speedTestThread) {
      win::DuplicateHandle(nullptr, speedTestThread, nullptr, &speedTest, 0, win::FALSE, 0);
    }
  }
  if (uploadType == 1 && speedTest && speedTestDone) {
    log.Print(L"Wait Check Speed Finish.\r\n");
    bool waited = WaitOrStop(speedTestDone);
    if (waited) {
      log.Print(L"Notify Upload In CheckSpeed Function To Exist.\r\n");
      win::ResetEvent(runEvent);  // the speed test's upload ends at its next read
      waited = WaitOrStop(speedTest);
      if (waited) log.Print(L"Upload In Check Speed Function Had Exist.\r\n");
    }
    if (!waited) {
      win::CloseHandle(speedTest);
      return;
    }
  }
  if (speedTest) win::CloseHandle(speedTest);
  while (!EndSpeedTest()) {
    if (Stopped()) return;
  }
  if (!win::CheckPoint()) return;
  ResumeRunEvent();
  phase = 4;

  if (uploadType == 1) {
    const std::wstring configured = core::GetConvertHost();
    if (!configured.empty()) {
      host = configured;
      serviceVideoName = BuildRemoteName();
      transfer.remotePath = BuildFtpUrl(configured) + serviceVideoName.Get();
    }
    transfer.progressCallback = &VUploadData::OnCurlProgress;
    transfer.progressData = this;
    transfer.readCallback = &VUploadData::ReadUploadData;
    transfer.readContext = this;
  }
  if (host.Get().empty()) {
    const std::wstring first = convertHosts.empty() ? std::wstring() : convertHosts.front();
    host = first;
    serviceVideoName = BuildRemoteName();
    transfer.remotePath = BuildFtpUrl(first) + serviceVideoName.Get();
    storedRemotePath = StripFtpAccount(transfer.remotePath);
    log.Print(
        L"Host Is Empty, Set Host From Convert List.\r\nSeviceVideoName: %ls.\r\nHost: %ls.\r\n",
        serviceVideoName.Get().c_str(), first.c_str());
  }

  if (phase == 4) {
    for (;;) {
      if (!WaitOrStop(runEvent)) return;
      if (owner) owner->SetRunningStatus(this, kUploadingText, kUploadingTooltip);
      const int outcome = Upload(result);
      if (Stopped()) return;
      if (outcome == 0) continue;  // paused during the transfer: wait for the next start
      if (outcome == 1) {
        UploadLogFile();
        SendStatistics(core::kStatVideoUploadFailed);
        break;
      }
      EnterTail();
      SendStatistics(core::kStatVideoUploaded);
      if (owner && owner->HasRow(this)) {
        owner->SaveUploadRecord(this);
        owner->PostVideoInfo(this);
        SendToOwner(L"success", 0, reinterpret_cast<win::LPARAM>(this));
      }
      ReportStats();
      break;
    }
  }
  if (phase == 7) SendToOwner(L"shutdown", 0, 0);
}

int VUploadData::Upload(CheckVideoResult& result) {
  if (phase != 4 && phase != 5) return 1;
  if (phase == 4) {
    if (uploadType == 0) {
      uploadType = 1;
      log.Print(L"Change Upload Type From Convert Upload To Direct Upload.\r\n");
    }
    const int configured = core::ReadDebugConfigInt(L"uploadtype", -1);
    if (configured != -1) {
      log.Print(L"Debug Configure Change Upload Type To %u.\r\n",
                static_cast<unsigned>(configured));
      uploadType = configured;
    }
    int code = 0;
    if (uploadType == 1) {
      transMessage = core::Utf8ToWide(result.transMsg);
      transfer.progressCallback = &VUploadData::OnCurlProgress;
      transfer.progressData = this;
      cutShort_ = false;
      const std::int64_t start = internal::NowSeconds();
      code = ftp.PutFileResumable(transfer);
      uploadTimeUsed = uploadTimeUsed.Get() + (internal::NowSeconds() - start - pauseLength);
      log.Print(L"PutFile Result:\t%d\r\n", code);
    } else {
      uploadTimeUsed = 0;
    }
    if (Stopped()) return 1;
    if (code != 0) {
      SendStatistics(core::kStatRequestFailed);
      NotifyOwner(L"process_error", kUploadFailedText);
      return 1;
    }
    // A pause ends the transfer as if the file were complete. Such an attempt is never
    // confirmed, also when a start has set runEvent again since.
    if (cutShort_ || !IsSet(runEvent)) return 0;
    if (serviceVideoName.Get().empty()) {
      const std::size_t slash = transfer.remotePath.rfind(L'/');
      const int position = slash == std::wstring::npos ? -1 : static_cast<int>(slash);
      log.Print(L"Find ServiceVideoName From RemotePath, Find Pos %d.\r\n", position);
      if (slash != std::wstring::npos) {
        serviceVideoName = transfer.remotePath.substr(slash + 1);
        log.Print(L"ServiceVideoName Now Is %ls.\r\n", serviceVideoName.Get().c_str());
      }
    }
    phase = 5;
  }
  result.transType = uploadType;
  if (SaveVideoInfo(result, serviceVideoName) != 1) {
    if (Stopped()) return 1;
    NotifyOwner(L"process_error_noretry", result.ErrorText());
    return 1;
  }
  phase = 7;
  return 2;
}

int VUploadData::OnCurlProgress(void* data, double, double, double, double uploaded) {
  auto* task = static_cast<VUploadData*>(data);
  if (!task) return 0;
  const std::int64_t now = internal::NowSeconds();
  if (task->lastProgressTime < 0) task->lastProgressTime = now;
  if (task->runEvent && !IsSet(task->runEvent)) {
    task->lastProgressTime = now;
    return 0;
  }
  const std::int64_t dt = now - task->lastProgressTime;
  if (dt < 1) return 0;
  task->transfer.progress.Update(static_cast<std::int64_t>(uploaded), dt);
  task->transfer.progress.NotifyReceivers(0, task);
  task->lastProgressTime = now;
  return 0;
}

std::size_t VUploadData::ReadUploadData(char* buffer, std::size_t size, std::size_t count,
                                        void* source) {
  auto* from = static_cast<core::FtpSource*>(source);
  if (!from) return CURL_READFUNC_ABORT;
  auto* task = static_cast<VUploadData*>(from->context);
  if (task) {
    if (task->readHookForTesting) task->readHookForTesting(*task, *from, false);
    if (task->runEvent && !IsSet(task->runEvent)) {
      task->cutShort_ = true;
      if (task->readHookForTesting) task->readHookForTesting(*task, *from, true);
      return 0;  // the end of the data: the next attempt appends from the server's size
    }
  }
  return core::FtpReadCallback(buffer, size, count, source);
}

}  // namespace transfer
