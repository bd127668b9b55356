// The speed test of a video upload: the trials on the upload hosts, the choice and the upload
// to the chosen host, on the task's speed-test thread.
#include "client/transfer/speed_test.h"

#include "client/core/file_helpers.h"
#include "client/core/net/ftp_uploader.h"
#include "client/transfer/video_upload_task.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {

SpeedTestChoice ChooseUploadHost(
    const std::vector<std::wstring>& hosts, std::int64_t fileSize, std::int64_t budgetSeconds,
    const std::function<double(std::size_t index, const std::wstring& host)>& measure,
    core::TaskLog* log) {
  SpeedTestChoice choice;
  const auto print = [log](const wchar_t* format, auto... values) {
    if (log) log->Print(format, values...);
  };
  for (std::size_t i = 0; i < hosts.size() && !win::ThisThreadShouldStop(); ++i) {
    const std::wstring& host = hosts[i];
    if (host.empty()) {
      print(L"Index %d IP is NULL, Skip This One.\r\n", static_cast<int>(i));
      continue;
    }
    const std::int64_t t0 = internal::NowSeconds();
    const double speed = measure(i, host);
    const long long seconds = internal::NowSeconds() - t0;
    ++choice.tested;
    if (speed <= 0) {
      print(L"Server:%ls\tCheckTime: %lld\tNo Speed, Skip To Next.\r\n", host.c_str(), seconds);
      continue;
    }
    print(L"Server:%ls\tCheckTime: %lld\tAVG Speed:%f\t\r\n", host.c_str(), seconds, speed);
    if (speed > choice.speed) {
      choice.speed = speed;
      choice.best = static_cast<int>(i);
    }
    // Enough: the whole file goes up at this speed within twice the test's whole budget.
    const double budget = 2.0 * static_cast<double>(hosts.size()) * budgetSeconds;
    if (static_cast<double>(fileSize) / choice.speed <= budget) break;
  }
  return choice;
}

win::DWORD VUploadData::SpeedTestThreadProc(void* task) {
  if (!task) return 0;
  static_cast<VUploadData*>(task)->SpeedTest();
  return 1;
}

void VUploadData::SpeedTest() {
  if (transfer.remotePath.empty()) {
    SpeedTrialClock clock;
    clock.budgetSeconds = owner ? owner->SpeedTestSeconds() : kDefaultSpeedTestSeconds;
    const std::int64_t size = core::GetFileSize64(transfer.localPath);
    const std::wstring trialName = BuildRemoteName();
    log.Print(L"Check (%d servers) Speed.\r\n", static_cast<int>(convertHosts.size()));
    if (owner) owner->SetUploadStatusText(this, 1);
    const SpeedTestChoice choice = ChooseUploadHost(
        convertHosts, size, clock.budgetSeconds,
        [&](std::size_t, const std::wstring& trialHost) {
          core::TransferContext trial;
          trial.localPath = transfer.localPath;
          trial.remotePath = BuildFtpUrl(trialHost) + trialName;
          trial.readCallback = &VUploadData::ReadSpeedTestData;
          trial.readContext = &clock;
          return static_cast<double>(ftp.MeasureUploadSpeed(&trial));
        },
        &log);
    if (win::ThisThreadShouldStop()) return;
    win::SetEvent(speedTestDone);
    if (choice.best >= 0) {
      host = convertHosts[static_cast<std::size_t>(choice.best)];
      serviceVideoName = BuildRemoteName();
      transfer.remotePath = BuildFtpUrl(host) + serviceVideoName.Get();
      storedRemotePath = StripFtpAccount(transfer.remotePath);
      log.Print(L"Select Host: %ls.\r\n", host.Get().c_str());
    }
  } else {
    win::SetEvent(speedTestDone);
  }
  // The task is paused, or the worker has taken over: the upload is the worker's.
  if (win::WaitForSingleObject(runEvent, 10) != win::WAIT_OBJECT_0) return;
  if (owner) owner->SetRunningStatus(this, kUploadingText, kUploadingTooltip);
  log.Print(L"Continue Upload File With Best Host: %ls.\r\n", host.Get().c_str());
  transfer.progressCallback = &VUploadData::OnCurlProgress;
  transfer.progressData = this;
  transfer.readCallback = &VUploadData::ReadUploadData;
  transfer.readContext = this;
  const int result = ftp.PutFileResumable(transfer);
  log.Print(L"CheckSpeedFun PutFile Result %d.\r\n", result);
}

std::size_t VUploadData::ReadSpeedTestData(char* buffer, std::size_t size, std::size_t count,
                                           void* source) {
  auto* from = static_cast<core::FtpSource*>(source);
  if (!from) return CURL_READFUNC_ABORT;
  auto* clock = static_cast<SpeedTrialClock*>(from->context);
  if (clock) {
    const std::int64_t now = internal::NowSeconds();
    if (clock->startSeconds < 0) clock->startSeconds = now;
    if (now - clock->startSeconds >= clock->budgetSeconds) {
      clock->startSeconds = now;  // the next trial's time begins here
      return 0;                   // the trial ends as if the file were complete
    }
  }
  return core::FtpReadCallback(buffer, size, count, source);
}

}  // namespace transfer
