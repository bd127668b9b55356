// One whole video upload (VUploadData) to the site emulator, end to end: the host list, the
// MD5, the check, the speed test, the FTP upload and the confirmation, against `curl -T` of the
// same file to the same upload host and port, side by side, best of several rounds. The video
// is raw video in AVI, made once by ffmpeg, so that MediaInfo reads it.
//
// Two ratios: the upload phase alone (from the host choice, when the first upload begins, to
// the confirmation) against one `curl -T`, and the whole run against two `curl -T` back to
// back. On a link this fast the speed test's trial sends the whole file before its budget
// ends and the real upload sends it again under a new name, so a run moves the file twice.
// The FTP helper's 2 s waits are retry policy, not transfer: they run on a manual clock. The
// upload hosts wait 5 ms for a first speaker (HTTP) before they greet as FTP hosts.
// Usage: bench_upload [MiB, default 256] [rounds, default 3]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "client/core/app_dir.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/task_queue.h"
#include "client/transfer/video_upload_task.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/cookies.h"
#include "platform/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// The task's list: answers the notifications as the upload list does and notes when the
// first upload began, when the upload was confirmed and when the run ended.
class TimingOwner : public transfer::VideoUploadOwner, public DuiLib::INotifyUI {
 public:
  explicit TimingOwner(core::TaskQueue<transfer::VUploadData>* queue) : queue_(queue) {
    manager_.AddNotifier(this);
  }
  ~TimingOwner() override { manager_.RemoveNotifier(this); }
  TimingOwner(const TimingOwner&) = delete;
  TimingOwner& operator=(const TimingOwner&) = delete;

  DuiLib::CPaintManagerUI* GetPaintManager() override { return &manager_; }
  void RenderRowStatus(transfer::VUploadData*) override {}
  void SetUploadStatusText(transfer::VUploadData*, int) override {}
  void SetRunningStatus(transfer::VUploadData*, const std::wstring&, const std::wstring&) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (!uploading_) uploading_ = Clock::now();
  }
  bool HasRow(transfer::VUploadData*) override { return true; }
  void SaveUploadRecord(transfer::VUploadData*) override {}
  int PostVideoInfo(transfer::VUploadData*) override { return 1; }
  std::int64_t SpeedTestSeconds() override { return transfer::kDefaultSpeedTestSeconds; }

  // The queue's operations go outside the lock: a stop joins the speed test, which may be
  // waiting for it in SetRunningStatus.
  void Notify(DuiLib::TNotifyUI& msg) override {
    auto* task = reinterpret_cast<transfer::VUploadData*>(msg.lParam);
    if (msg.sType == L"success" && task) {
      queue_->SetState(task, core::QueueOp::kComplete);
    } else if (msg.sType.rfind(L"process_error", 0) == 0 && task) {
      queue_->SetState(task, core::QueueOp::kFailNoRetry);
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (msg.sType == L"statistics" && msg.wParam == core::kStatVideoUploaded) {
      confirmed_ = Clock::now();
    } else if (msg.sType.rfind(L"process_error", 0) == 0) {
      failed_ = true;
      done_.notify_all();
    } else if (msg.sType == L"shutdown") {
      ended_ = Clock::now();
      done_.notify_all();
    }
  }

  // Waits for the run's "shutdown" (or its failure): false on a failure or after 10 minutes.
  bool AwaitEnd() {
    std::unique_lock<std::mutex> hold(lock_);
    return done_.wait_for(hold, std::chrono::minutes(10), [&] { return ended_ || failed_; }) &&
           !failed_ && uploading_ && confirmed_;
  }
  Clock::time_point Uploading() { return *uploading_; }
  Clock::time_point Confirmed() { return *confirmed_; }
  Clock::time_point Ended() { return *ended_; }

 private:
  DuiLib::CPaintManagerUI manager_;
  core::TaskQueue<transfer::VUploadData>* queue_;
  std::mutex lock_;
  std::condition_variable done_;
  std::optional<Clock::time_point> uploading_, confirmed_, ended_;
  bool failed_ = false;
};

struct RunTimes {
  double upload = -1;  // from the host choice to the confirmation
  double whole = -1;   // from the start to the end of the run
  std::string role;    // the upload host that took the video
};

RunTimes TimeRun(devsite::Emulator& site, const std::string& local) {
  RunTimes times;
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  core::TaskQueue<transfer::VUploadData> queue;
  TimingOwner owner(&queue);
  auto task = std::make_unique<transfer::VUploadData>(win::Utf8ToWide(local));
  task->owner = &owner;
  const auto start = Clock::now();
  queue.Enqueue(task.get());
  const bool ok = owner.AwaitEnd();
  queue.SetState(task.get(), core::QueueOp::kPause);
  while (!task->StopWorker()) {
  }
  if (!ok) return times;
  times.upload = bench::Seconds(owner.Confirmed() - owner.Uploading());
  times.whole = bench::Seconds(owner.Ended() - start);
  const std::string host = win::WideToUtf8(task->host.Get());
  for (const char* role : {"upload_host1", "upload_host2", "upload_host3"}) {
    if (site.Host(role) == host) times.role = role;
  }
  return times;
}

// Empties the upload hosts' folders: each run leaves its trial file and its video there.
void ClearUploadHosts(const devsite::Emulator& site) {
  std::error_code ignored;
  const std::filesystem::path hosts = site.StateDir() + "/upload_hosts";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(hosts, ignored)) {
    if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

double TimeCurl(const std::string& local, const std::string& url) {
  const auto start = Clock::now();
  if (!bench::RunQuietly({"curl", "-s", "-S", "-T", local, url})) return -1;
  return bench::Seconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  devsite::Emulator site;
  site.SetProtocolWaitMs(5);
  if (!site.Start()) {
    std::fprintf(stderr, "bench_upload: the site emulator did not start: %s\n",
                 site.LastError().c_str());
    return 1;
  }
  bench::ScratchFolder folder;
  const std::string app = folder.path() + "/app/";
  const std::string temp = folder.path() + "/temp/";
  std::filesystem::create_directories(app + "Codec");
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(folder.path() + "/cookies");
  std::ofstream(app + "version.ini") << "[version]\nqiro=20900\n";
  std::filesystem::create_symlink("/usr/bin/mediainfo", app + "Codec/MediaInfo");
  core::SetAppDirForTesting(win::Utf8ToWide(app));
  core::SetTempDirForTesting(win::Utf8ToWide(temp));
  core::SiteConfig::SetPath(win::Utf8ToWide(site.SiteIni()));
  win::cookies::SetStoreRoot(folder.path() + "/cookies");
  core::LoginSession::SetMemberId(L"bench01");

  // Raw 1280x720 frames of 1,382,400 bytes each, as many as the size asks for.
  const std::string local = folder.path() + "/video.avi";
  const long frames = (mib * (1L << 20) + 1382399) / 1382400;
  if (!bench::RunQuietly({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "testsrc=size=1280x720:rate=25", "-frames:v", std::to_string(frames),
                          "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-f", "avi", "-y", local})) {
    std::fprintf(stderr, "bench_upload: ffmpeg made no video\n");
    return 1;
  }
  const double bytes = static_cast<double>(std::filesystem::file_size(local));

  double bestUpload = 1e300, bestWhole = 1e300, bestCurl = 1e300, bestTwoCurl = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const RunTimes run = TimeRun(site, local);
    ClearUploadHosts(site);
    if (run.upload <= 0 || run.role.empty()) continue;
    const std::string peer = site.FtpUrl(run.role, "upload", "/curl.avi");
    const std::string received = site.ReceivedPath(run.role, "upload", "/curl.avi");
    std::remove(received.c_str());
    const double one = TimeCurl(local, peer);
    std::remove(received.c_str());
    const auto twoStart = Clock::now();
    const bool two = TimeCurl(local, peer) > 0 && (std::remove(received.c_str()), true) &&
                     TimeCurl(local, peer) > 0;
    const double twoSeconds = bench::Seconds(Clock::now() - twoStart);
    ClearUploadHosts(site);
    if (one <= 0 || !two) continue;
    bestUpload = std::min(bestUpload, run.upload);
    bestWhole = std::min(bestWhole, run.whole);
    bestCurl = std::min(bestCurl, one);
    bestTwoCurl = std::min(bestTwoCurl, twoSeconds);
  }
  core::LoginSession::Free();
  win::cookies::SetStoreRoot("");
  core::SiteConfig::SetPath(L"");
  core::SetAppDirForTesting(L"");
  core::SetTempDirForTesting(L"");
  site.Stop();
  if (bestUpload > 1e299 || bestCurl > 1e299) {
    std::fprintf(stderr, "bench_upload: a run or an upload failed\n");
    return 1;
  }
  std::printf("video upload of %.0f MiB to the site emulator, best of %d rounds\n",
              bytes / (1 << 20), rounds);
  std::printf("  upload phase (host choice to confirmation)  %7.3f s\n", bestUpload);
  std::printf("  curl -T                                     %7.3f s\n", bestCurl);
  std::printf("  whole run (start to \"shutdown\")            %7.3f s\n", bestWhole);
  std::printf("  two curl -T back to back                    %7.3f s\n", bestTwoCurl);
  std::printf("  ratio upload phase (curl / ours): %.2f (goal >= 0.90)\n", bestCurl / bestUpload);
  std::printf("  ratio whole run (two curl / ours): %.2f (goal >= 0.90)\n",
              bestTwoCurl / bestWhole);
  return 0;
}
