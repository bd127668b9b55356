// Whole runs of the video upload task against the site emulator's upload API and upload hosts,
// with a list that answers the task's notifications as the upload list does. The FTP helper's
// 2 s waits run on a manual clock; the video is raw video in AVI, which MediaInfo reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/core/net/login_session.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/task_queue.h"
#include "client/core/text.h"
#include "client/media/tests/media_test_support.h"
#include "client/transfer/tests/upload_task_support.h"
#include "client/transfer/video_upload_task.h"
#include "platform/sync.h"
#include "platform/tests/child_process.h"
#include "platform/thread.h"

namespace transfer {
namespace {

using devsite::Fault;
using qiro_test::Eventually;
using testing::CheckReply;
using testing::kCheckPath;
using testing::kHostsPath;
using testing::kSavePath;
using testing::ReadBytes;
using testing::RecordingOwner;
using testing::TaskFolders;

constexpr std::size_t kNone = std::string::npos;
const char* const kUploadHosts[] = {"upload_host1", "upload_host2", "upload_host3"};

std::string Utf8(const std::wstring& text) { return core::WideToUtf8(text); }

// Raw video in AVI of about `frames` × width × height × 1.5 bytes, made once per process.
const std::string& Video(const std::string& name, const std::string& size, int frames) {
  static TempFolder folder;
  static std::map<std::string, std::string> made;
  std::string& path = made[name];
  if (path.empty()) {
    path = folder.Path(name);
    ::TestChild ffmpeg({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
                        "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-f", "avi", "-y", path});
    EXPECT_TRUE(ffmpeg.Started() && ffmpeg.Finish() == 0) << "ffmpeg made no " << name;
  }
  return path;
}

// A logged-in member, a program folder with MediaInfo, a list that drives its queue, the
// manual clock, and one task on a copy of the small video.
class UploadRunSiteTest : public core::testing::NetSiteTest {
 public:  // the tables' steps reach the fixture too
  void SetUp() override {
    NetSiteTest::SetUp();
    core::LoginSession::SetMemberId(L"member01");
    std::filesystem::create_directories(folders.App("Codec"));
    std::filesystem::create_symlink("/usr/bin/mediainfo", folders.App("Codec/MediaInfo"));
    for (const char* path : {kCheckPath, kSavePath})
      std::remove(Site().ServedPath("upload_api", path).c_str());
    std::remove(Site().ServedPath("upload_api", kHostsPath).c_str());
    owner.drive(&queue);
  }
  void TearDown() override {
    if (task) {
      queue.SetState(task.get(), core::QueueOp::kPause);
      EXPECT_TRUE(task->StopWorker());
      task.reset();
    }
    NetSiteTest::TearDown();
  }

  // The task of a copy of a video (the small one when none is named).
  VUploadData& MakeTask(const std::string& video = "") {
    const std::string source = video.empty() ? Video("small.avi", "160x120", 50) : video;
    local = folders.Path("clip.avi");
    std::filesystem::remove_all(local);
    std::filesystem::copy_file(source, local, std::filesystem::copy_options::overwrite_existing);
    task = std::make_unique<VUploadData>(core::Utf8ToWide(local));
    task->owner = &owner;
    return *task;
  }
  // Starts the task through the queue and waits for the end of its run.
  void Run() {
    queue.Enqueue(task.get());
    AwaitEnd();
  }
  void AwaitEnd() {
    ASSERT_TRUE(Eventually([&] { return !task->worker.Alive(); })) << Log();
  }

  // No trial gives a speed (each host refuses its trial), so the worker uploads to the first
  // listed host itself, from byte 0.
  void NoTrialSpeed() {
    for (const char* role : kUploadHosts) {
      ASSERT_GT(Site().SetFault(Fault::Status(role, "", 550).Method("STOR").Once()), 0);
    }
  }
  // Every upload host refuses every upload.
  void RefuseUploads() {
    for (const char* role : kUploadHosts) {
      ASSERT_GT(Site().SetFault(Fault::Status(role, "", 550).Method("STOR")), 0);
    }
  }

  // The run's log once the run has ended (closed first), or while it runs (as flushed so far).
  std::string Log() {
    if (!task) return "";
    task->log.CloseFile();
    return ReadBytes(core::PathToOs(task->logPath));
  }
  std::string PeekLog() { return ReadBytes(core::PathToOs(task->logPath)); }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != kNone; at = text.find(what, at + 1)) ++n;
    return n;
  }
  std::string RoleOf(const std::wstring& host) {
    for (const char* role : kUploadHosts) {
      if (Site().Host(role) == Utf8(host)) return role;
    }
    return "";
  }
  // The task's video on its host, as the host holds it.
  std::string Uploaded() {
    return Site().Received(RoleOf(task->host), "upload", "/" + Utf8(task->serviceVideoName));
  }
  std::string Source() { return ReadBytes(local); }
  // The FTP commands on a path of a host, in order; a transfer's end as "end <bytes>" or
  // "cut <bytes>".
  std::vector<std::string> Commands(const std::string& role, const std::string& path) {
    std::vector<std::string> seen;
    for (const auto& logged : Site().Requests()) {
      if (logged.role != role || logged.path != path || logged.user.empty()) continue;
      if (logged.transfer_end) {
        seen.push_back((logged.completed ? "end " : "cut ") + std::to_string(logged.body_length));
      } else {
        seen.push_back(logged.method);
      }
    }
    return seen;
  }
  std::vector<Json::Value> Records(const std::string& name) {
    std::vector<Json::Value> records;
    for (const std::string& line : Site().RecordLines(name)) {
      records.push_back(core::testing::ParseJson(line));
    }
    return records;
  }
  // Whether the run's log reached "errorlog/" of the feedback account.
  bool LogSent() {
    const std::wstring name = task->logPath.substr(task->logPath.rfind(L'/') + 1);
    return !Site().Received("log", "/errorlog/" + Utf8(name)).empty();
  }
  // The events of the list that are in `wanted`, in order.
  std::vector<std::wstring> Events(const std::vector<std::wstring>& wanted) {
    std::vector<std::wstring> seen;
    for (const std::wstring& event : owner.events()) {
      if (std::find(wanted.begin(), wanted.end(), event) != wanted.end()) seen.push_back(event);
    }
    return seen;
  }
  static bool OnWorker(VUploadData& t) { return t.worker.ThreadId() == win::GetCurrentThreadId(); }
  // Calls `act` on the worker's reads of its own FTP upload: the `n`th read that finds data
  // left (`cut` false), and the one that ends the attempt for a pause (`cut` true).
  void OnWorkerRead(int n, std::function<void(VUploadData&, bool cut)> act) {
    auto reads = std::make_shared<std::atomic<int>>(0);
    task->readHookForTesting = [reads, n, act](VUploadData& t, core::FtpSource& source, bool cut) {
      if (!OnWorker(t)) return;
      if (cut) {
        act(t, true);
      } else if (std::ftell(source.file) < t.transfer.localSize && ++*reads == n) {
        act(t, false);
      }
    };
  }

  // The name of the video on its host, as the list saw it when the upload began.
  std::string RunningName() {
    std::lock_guard<std::mutex> hold(nameLock);
    return runningName;
  }
  void NoteRunningName(VUploadData& t) {
    std::lock_guard<std::mutex> hold(nameLock);
    runningName = Utf8(t.serviceVideoName);
  }

  TaskFolders folders;
  win::ManualClock clock;
  win::ScopedClock useClock{clock};
  core::TaskQueue<VUploadData> queue;
  RecordingOwner owner;
  std::string local;
  std::unique_ptr<VUploadData> task;
  std::mutex nameLock;
  std::string runningName;
  std::atomic<bool> mark{false};
};

// statistics 1, the record, the information, "success", the upload statistic, "shutdown".
TEST_F(UploadRunSiteTest, AConfirmedRunTellsTheListInOrderAndTheHostHoldsTheFile) {
  MakeTask();
  // The main window's timer job saves the row every 2 s while the worker writes these.
  std::atomic<bool> saving{true};
  const std::wstring password = core::Utf8ToWide(Site().IniValue("ftp", "upload_password"));
  std::thread saver([&] {
    while (saving) {
      const std::wstring row = task->host.Get() + task->storedRemotePath.Get() +
                               task->serviceVideoName.Get() + task->message.Get();
      const std::int64_t numbers = task->videoId + task->uploadType + task->uploadTimeUsed;
      EXPECT_EQ(row.find(password), std::wstring::npos);
      (void)numbers;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::size_t statsAtShutdown = 99;
  owner.onNotify = [&](const testing::Heard& heard) {
    if (heard.type == L"shutdown") statsAtShutdown = Site().RecordLines("user_upload_stat").size();
  };
  Run();
  saving = false;
  saver.join();
  EXPECT_EQ(
      Events({L"statistics 1", L"SaveUploadRecord", L"PostVideoInfo", L"success", L"shutdown"}),
      (std::vector<std::wstring>{L"statistics 1", L"SaveUploadRecord", L"PostVideoInfo", L"success",
                                 L"shutdown"}));
  EXPECT_EQ(statsAtShutdown, 1u) << "the upload statistic goes before \"shutdown\"";
  EXPECT_EQ(owner.statistics(), (std::vector<int>{39, 1}));
  EXPECT_TRUE(owner.failures().empty());
  EXPECT_EQ(task->state, core::kTaskFinished);
  EXPECT_EQ(task->phase, 7);
  EXPECT_GT(task->videoId.Get(), 0);

  const std::string role = RoleOf(task->host);
  ASSERT_FALSE(role.empty()) << Utf8(task->host);
  EXPECT_TRUE(Uploaded() == Source()) << Uploaded().size() << " of " << Source().size();
  EXPECT_EQ(task->storedRemotePath.Get(),
            L"ftp://" + task->host.Get() + L"/" + task->serviceVideoName.Get())
      << "stored without the account";
  const auto saves = Records("save_videoinfo");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["role"].asString(), role);
  EXPECT_EQ(saves[0]["fields"]["v_file"].asString(), Utf8(task->serviceVideoName));
  EXPECT_EQ(saves[0]["fields"]["trans_type"].asString(), "1");
  const std::string log = Log();
  EXPECT_EQ(log.find(Site().IniValue("ftp", "upload_password")), kNone) << log;
  EXPECT_NE(log.find("Select Host: " + Utf8(task->host) + "."), kNone) << log;
  EXPECT_FALSE(LogSent());
  EXPECT_EQ(task->SpeedTestThreadId(), 0u);
}

// The list's own answer to the information ("success", or a failure) completes the task
// before the run's "success" does: failing or completing a finished run again changes nothing.
TEST_F(UploadRunSiteTest, TheInformationsAnswerBeforeTheRunsSuccessIsHarmless) {
  for (const std::wstring answer : {L"success", L"process_error_noretry"}) {
    SCOPED_TRACE(Utf8(answer));
    ASSERT_TRUE(Site().Reset());
    owner.Clear();
    owner.postAnswer = answer;
    MakeTask();
    Run();
    EXPECT_EQ(Events({L"PostVideoInfo", L"success", L"process_error_noretry", L"shutdown"}),
              (std::vector<std::wstring>{L"PostVideoInfo", answer, L"success", L"shutdown"}));
    EXPECT_EQ(task->state, core::kTaskFinished);
    EXPECT_EQ(Records("user_upload_stat").size(), 1u);
    queue.SetState(task.get(), core::QueueOp::kPause);
    task.reset();
  }
}

// Cut at byte N: the next attempt asks the size and appends from N.
TEST_F(UploadRunSiteTest, AnUploadCutAtByteNGoesOnFromN) {
  MakeTask();
  NoTrialSpeed();
  constexpr long long kCut = 300000;
  bool set = false;
  owner.onRunning = [&](VUploadData& t) {
    if (set || !OnWorker(t)) return;
    set = true;
    Site().SetFault(
        Fault::CloseAt("upload_host1", "/" + Utf8(t.serviceVideoName), kCut).Method("STOR").Once());
  };
  Run();
  ASSERT_EQ(task->state, core::kTaskFinished) << Log();
  EXPECT_EQ(RoleOf(task->host), "upload_host1");
  const auto commands = Commands("upload_host1", "/" + Utf8(task->serviceVideoName));
  const auto cut = std::find(commands.begin(), commands.end(), "cut " + std::to_string(kCut));
  ASSERT_NE(cut, commands.end()) << ::testing::PrintToString(commands);
  EXPECT_EQ(
      std::vector<std::string>(cut + 1, commands.end()),
      (std::vector<std::string>{"SIZE", "APPE", "end " + std::to_string(Source().size() - kCut)}));
  EXPECT_TRUE(Uploaded() == Source());
}

// A pause during the FTP upload ends the transfer; the start continues the same remote file.
TEST_F(UploadRunSiteTest, APauseDuringTheUploadIsContinuedByAppending) {
  MakeTask();
  NoTrialSpeed();
  OnWorkerRead(3, [&](VUploadData& t, bool cut) {
    if (!cut) queue.SetState(&t, core::QueueOp::kPause);
  });
  queue.Enqueue(task.get());
  ASSERT_TRUE(Eventually([&] { return task->state == core::kTaskPaused; }));
  // The attempt has ended; the worker waits for the start.
  ASSERT_TRUE(Eventually([&] { return PeekLog().find("PutFile Result:\t0") != kNone; }));
  const std::int64_t timeBefore = task->uploadTimeUsed;
  const std::wstring name = task->serviceVideoName;
  EXPECT_EQ(task->state, core::kTaskPaused);
  EXPECT_FALSE(owner.HasHeard(L"success"));
  task->readHookForTesting = nullptr;
  queue.Enqueue(task.get());
  AwaitEnd();
  ASSERT_EQ(task->state, core::kTaskFinished) << Log();
  EXPECT_EQ(task->serviceVideoName.Get(), name);
  std::vector<std::string> transfers;  // the commands without the size probes
  for (const std::string& command : Commands("upload_host1", "/" + Utf8(name))) {
    if (command != "SIZE") transfers.push_back(command);
  }
  ASSERT_EQ(transfers.size(), 4u) << ::testing::PrintToString(transfers) << Log();
  EXPECT_EQ(transfers[0], "STOR");
  EXPECT_EQ(transfers[1].rfind("end ", 0), 0u) << "a pause ends the transfer, no failure";
  EXPECT_EQ(transfers[2], "APPE");
  EXPECT_GT(task->uploadTimeUsed.Get(), timeBefore) << "pause " << task->pauseLength << Log();
  EXPECT_TRUE(Uploaded() == Source());
  EXPECT_EQ(Records("save_videoinfo").size(), 1u);
}

// A pause and a start inside one read: the transfer ended early all the same, so the run
// appends the rest before it confirms; the emulator refuses a partial file.
TEST_F(UploadRunSiteTest, APauseAndStartWithinOneReadNeverConfirmsAPrefix) {
  MakeTask();
  NoTrialSpeed();
  bool started = false;
  OnWorkerRead(3, [&](VUploadData& t, bool cut) {
    if (!cut) {
      queue.SetState(&t, core::QueueOp::kPause);
    } else if (!started) {
      started = true;
      queue.Enqueue(&t);
    }
  });
  Run();
  EXPECT_TRUE(started);
  EXPECT_EQ(task->state, core::kTaskFinished) << Log();
  EXPECT_TRUE(owner.failures().empty()) << Utf8(owner.failures().front());
  const auto saves = Records("save_videoinfo");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["fields"]["v_file"].asString(), Utf8(task->serviceVideoName));
  const auto commands = Commands("upload_host1", "/" + Utf8(task->serviceVideoName));
  EXPECT_NE(std::find(commands.begin(), commands.end(), "APPE"), commands.end())
      << ::testing::PrintToString(commands);
  EXPECT_TRUE(Uploaded() == Source());
}

// A pause while the MD5 runs and the speed test lives halts the worker; the start lets it go
// on and starts the ended speed test again, which tests no host again and uploads.
TEST_F(UploadRunSiteTest, APauseDuringTheMd5HaltsTheWorkerUntilTheStart) {
  MakeTask();
  owner.onStatus = [&](VUploadData& t, int phase) {
    if (phase == 3) queue.SetState(&t, core::QueueOp::kPause);
  };
  queue.Enqueue(task.get());
  ASSERT_TRUE(Eventually([&] { return task->state == core::kTaskPaused; }));
  ASSERT_TRUE(Eventually([&] { return !task->SpeedTestAlive(); })) << Log();
  // The speed test has ended; the worker still waits before its first MD5 chunk.
  EXPECT_TRUE(task->worker.Alive());
  EXPECT_EQ(PeekLog().find("Get File MD5 Finished."), kNone);
  EXPECT_TRUE(task->md5.empty());
  const std::size_t continuedBefore = Count(PeekLog(), "Continue Upload File With Best Host");
  owner.onStatus = nullptr;
  // The check takes a while, so that the new speed test reaches its upload first.
  ASSERT_GT(Site().SetFault(Fault::Delay("upload_api", kCheckPath, 500).Once()), 0);
  queue.Enqueue(task.get());
  AwaitEnd();
  ASSERT_EQ(task->state, core::kTaskFinished) << Log();
  const std::string log = Log();
  EXPECT_EQ(Count(log, "Check (3 servers) Speed."), 1u) << log;
  EXPECT_EQ(Count(log, "Continue Upload File With Best Host"), continuedBefore + 1) << log;
  EXPECT_TRUE(Uploaded() == Source());
}

// A refusing check: the server's text, its report, statistics 14, the log sent, no
// confirmation, and the speed test ended.
TEST_F(UploadRunSiteTest, ARefusedCheckEndsTheRun) {
  ASSERT_TRUE(Site().ServeFile("upload_api", kCheckPath,
                               CheckReply(R"("result": "-1204", "errormsg": "服务器拒绝上传")")));
  MakeTask();
  Run();
  EXPECT_EQ(owner.failures(), std::vector<std::wstring>{L"服务器拒绝上传"});
  EXPECT_EQ(task->message.Get(), L"服务器拒绝上传");
  EXPECT_EQ(task->state, core::kTaskFailedNoRetry);
  EXPECT_EQ(owner.statistics(), std::vector<int>{14});
  const auto reports = Records("upload_error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["fields"][3][1].asString(), "-1204");
  EXPECT_TRUE(LogSent());
  EXPECT_TRUE(Records("save_videoinfo").empty());
  EXPECT_EQ(Records("user_upload_stat").size(), 1u);
  EXPECT_FALSE(task->SpeedTestAlive());
  EXPECT_EQ(task->SpeedTestThreadId(), 0u);
}

// Three hosts, the first one slow: with a large file and a short budget the trials do not end
// there, and the faster host takes the video.
TEST_F(UploadRunSiteTest, ASlowHostIsNotChosen) {
  // 30 MB take 15 s at the slow host's rate, more than 2 × 3 hosts × 1 s.
  MakeTask(Video("large.avi", "640x480", 65));
  owner.speedTestSeconds = 1;
  ASSERT_GT(Site().SetFault(Fault::Throttle("upload_host1", 2000000)), 0);
  queue.Enqueue(task.get());
  // The trial on the slow host sends for a while of real time, then its budget runs out.
  ASSERT_TRUE(Eventually([&] {
    for (const auto& logged : Site().Requests()) {
      if (logged.role == "upload_host1" && logged.method == "STOR" && !logged.transfer_end) {
        return Site().Received("upload_host1", "upload", logged.path).size() >= 1000000;
      }
    }
    return false;
  }));
  clock.Advance(std::chrono::seconds(2));
  AwaitEnd();
  ASSERT_EQ(task->state, core::kTaskFinished) << Log();
  EXPECT_EQ(RoleOf(task->host), "upload_host2") << Log();
  const std::string log = Log();
  EXPECT_NE(log.find("Server:" + Site().Host("upload_host1")), kNone) << log;
  EXPECT_EQ(log.find("Server:" + Site().Host("upload_host3")), kNone) << "the trials ended early";
  EXPECT_TRUE(Uploaded() == Source());
}

// A retry after a failed FTP upload (here while the run still sends its log) runs again: it
// asks no check again and continues the same file on the same host.
TEST_F(UploadRunSiteTest, ARetryAfterAnFtpFailureKeepsTheTypeHostAndName) {
  MakeTask();
  NoTrialSpeed();
  int fault = -1;
  std::wstring host, name;
  std::set<win::DWORD> workers;
  owner.onRunning = [&](VUploadData& t) {
    if (!OnWorker(t)) return;
    workers.insert(win::GetCurrentThreadId());
    if (fault < 0) {
      fault = Site().SetFault(
          Fault::Status("upload_host1", "/" + Utf8(t.serviceVideoName), 550).Method("STOR"));
    }
  };
  owner.onNotify = [&](const testing::Heard& heard) {
    if (heard.type != L"process_error") return;
    EXPECT_EQ(task->state, core::kTaskFailed);
    host = task->host;
    name = task->serviceVideoName;
    EXPECT_TRUE(Site().ClearFault(fault));
    queue.Enqueue(task.get());  // the row's "retry"
  };
  Run();
  ASSERT_EQ(task->state, core::kTaskFinished) << Log();
  EXPECT_EQ(owner.failures(), std::vector<std::wstring>{kUploadFailedText});
  EXPECT_EQ(workers.size(), 1u) << "the same worker ran again";
  EXPECT_EQ(task->host.Get(), host);
  EXPECT_EQ(task->serviceVideoName.Get(), name);
  EXPECT_EQ(Records("check_video").size(), 1u);
  const auto saves = Records("save_videoinfo");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["fields"]["v_file"].asString(), Utf8(name));
  EXPECT_TRUE(Uploaded() == Source());
  EXPECT_EQ(owner.statistics(), (std::vector<int>{39, 27, 2, 1}));
  // The task hears its transfer's progress once, however many runs it had.
  owner.Clear();
  task->transfer.progress.NotifyReceivers(0, task.get());
  EXPECT_EQ(owner.events(), std::vector<std::wstring>{L"updateprogress"});
}

// debugon.ini: uploadtype=2 confirms without FTP; converthost takes that host under a new name.
TEST_F(UploadRunSiteTest, DebugSettingsChangeTheUploadTypeAndTheHost) {
  {
    SCOPED_TRACE("uploadtype=2");
    folders.DebugOn("uploadtype=2\n");
    MakeTask();
    NoTrialSpeed();
    Run();
    ASSERT_EQ(task->state, core::kTaskFinished) << Log();
    const auto saves = Records("save_videoinfo");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["fields"]["trans_type"].asString(), "2");
    EXPECT_EQ(saves[0]["fields"]["v_file"].asString(), Utf8(task->serviceVideoName));
    EXPECT_TRUE(Commands("upload_host1", "/" + Utf8(task->serviceVideoName)).empty());
    EXPECT_EQ(task->uploadTimeUsed.Get(), 0);
    const std::string log = Log();
    EXPECT_NE(log.find("Debug Configure Change Upload Type To 2."), kNone);
    // No host gave a speed: the speed test's upload has no address.
    EXPECT_NE(log.find("CheckSpeedFun PutFile Result 52."), kNone) << log;
    queue.SetState(task.get(), core::QueueOp::kPause);
    task.reset();
  }
  {
    SCOPED_TRACE("converthost");
    ASSERT_TRUE(Site().Reset());
    const std::string third = Site().Host("upload_host3");
    folders.DebugOn("converthost=" + third + "\n");
    MakeTask();
    Run();
    ASSERT_EQ(task->state, core::kTaskFinished) << Log();
    EXPECT_EQ(Utf8(task->host), third);
    const std::wstring chosen = task->storedRemotePath;  // the speed test's choice
    EXPECT_EQ(chosen.find(core::Utf8ToWide(third)), std::wstring::npos) << Utf8(chosen);
    EXPECT_EQ(chosen.find(task->serviceVideoName.Get()), std::wstring::npos) << "a new name";
    const auto saves = Records("save_videoinfo");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0]["role"].asString(), "upload_host3");
    EXPECT_TRUE(Uploaded() == Source());
  }
}

// Each failure of a run tells the list once and sends the log.
TEST_F(UploadRunSiteTest, EachFailureNotifiesOnce) {
  struct Case {
    const char* name;
    std::function<void(UploadRunSiteTest&)> prepare;  // before the task is made
    std::function<void(UploadRunSiteTest&)> arrange;  // after
    std::wstring failure;
    std::vector<int> statistics;
    int state;
  };
  const auto replaceFile = [](UploadRunSiteTest& t) {
    t.owner.onStatus = [&t](VUploadData&, int phase) {
      if (phase != 3) return;
      std::filesystem::remove(t.local);
      std::filesystem::create_directory(t.local);  // no longer a file MD5 can open
    };
  };
  const auto sized = [](std::int64_t size) {
    return [size](UploadRunSiteTest& t) {
      t.task = std::make_unique<VUploadData>(t.folders.File("sized.avi", size));
      t.task->owner = &t.owner;
    };
  };
  const Case cases[] = {
      {"no upload host",
       [](UploadRunSiteTest& t) {
         t.Site().ServeFile("upload_api", kHostsPath, R"({"result": 1, "idc_data": []})");
       },
       nullptr,
       kNewTaskFailedText,
       {},
       core::kTaskFailedNoRetry},
      {"file missing",
       nullptr,
       [](UploadRunSiteTest& t) { std::filesystem::remove(t.local); },
       kFileMissingText,
       {},
       core::kTaskFailedNoRetry},
      {"too small", nullptr, sized(1000), kFileTooSmallText, {2}, core::kTaskFailedNoRetry},
      {"too large",
       nullptr,
       sized(kMaxUploadFileSize + 1),
       kFileTooLargeText,
       {2},
       core::kTaskFailedNoRetry},
      {"not a video",
       nullptr,
       [](UploadRunSiteTest& t) { testing::WriteBytes(t.local, std::string(100000, 'x')); },
       kMediaInfoFailedText,
       {},
       core::kTaskFailedNoRetry},
      {"MD5", nullptr, replaceFile, kFileInfoFailedText, {2}, core::kTaskFailedNoRetry},
      {"check refused",
       [](UploadRunSiteTest& t) {
         t.Site().ServeFile("upload_api", kCheckPath,
                            CheckReply(R"("result": "-1204", "errormsg": "拒绝")"));
       },
       nullptr,
       L"拒绝",
       {14},
       core::kTaskFailedNoRetry},
      {"FTP upload",
       [](UploadRunSiteTest& t) { t.RefuseUploads(); },
       nullptr,
       kUploadFailedText,
       {39, 27, 2},
       core::kTaskFailed},
      {"confirmation",
       [](UploadRunSiteTest& t) { t.Site().SetFault(Fault::BadSignature("", kSavePath)); },
       nullptr,
       kConfirmSignatureText,
       {39, 2},
       core::kTaskFailedNoRetry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::remove(Site().ServedPath("upload_api", kHostsPath).c_str());
    std::remove(Site().ServedPath("upload_api", kCheckPath).c_str());
    if (c.prepare) c.prepare(*this);
    MakeTask();
    if (c.arrange) c.arrange(*this);
    Run();
    EXPECT_EQ(owner.failures(), std::vector<std::wstring>{c.failure}) << Log();
    EXPECT_EQ(task->state, c.state);
    EXPECT_TRUE(LogSent());
    EXPECT_EQ(owner.statistics(), c.statistics);
    EXPECT_FALSE(owner.HasHeard(L"success"));
    queue.SetState(task.get(), core::QueueOp::kPause);
    EXPECT_TRUE(task->StopWorker());
    task.reset();
    owner.onStatus = nullptr;
    owner.Clear();
  }
}

// The stop's bound for the life of a scope.
class StopBound {
 public:
  explicit StopBound(win::DWORD ms) : previous_(win::ThreadStopTimeout()) {
    win::SetThreadStopTimeout(ms);
  }
  ~StopBound() { win::SetThreadStopTimeout(previous_); }
  StopBound(const StopBound&) = delete;
  StopBound& operator=(const StopBound&) = delete;

 private:
  win::DWORD previous_;
};

// Deleting a task wherever its threads are: both end within the stop's bound, and only then is
// the task freed.
TEST_F(UploadRunSiteTest, DeletingTheTaskEndsBothThreadsAtOnce) {
  StopBound bound(1500);
  using Step = std::function<void(UploadRunSiteTest&)>;
  using Reached = std::function<bool(UploadRunSiteTest&)>;
  struct Case {
    const char* name;
    Step arrange;
    Reached reached;
  };
  const auto runningStored = [](UploadRunSiteTest& t) {
    const std::string name = t.RunningName();
    const auto commands = t.Commands("upload_host1", "/" + name);
    return !name.empty() && std::find(commands.begin(), commands.end(), "STOR") != commands.end();
  };
  const Case cases[] = {
      {"in the MD5",
       [](UploadRunSiteTest& t) {
         t.owner.onStatus = [&t](VUploadData&, int phase) {
           if (phase != 3) return;
           t.mark = true;
           while (!win::ThisThreadShouldStop()) {
             std::this_thread::sleep_for(std::chrono::milliseconds(1));
           }
         };
       },
       [](UploadRunSiteTest& t) { return t.mark.load(); }},
      {"in the check",
       [](UploadRunSiteTest& t) {
         ASSERT_GT(t.Site().SetFault(Fault::Delay("upload_api", kCheckPath, 60000)), 0);
       },
       [](UploadRunSiteTest& t) { return !t.Site().RecordLines("check_video").empty(); }},
      {"in the FTP upload",
       [](UploadRunSiteTest& t) {
         t.NoTrialSpeed();
         ASSERT_GT(t.Site().SetFault(Fault::Throttle("upload_host1", 50000)), 0);
         t.owner.onRunning = [&t](VUploadData& running) {
           if (OnWorker(running)) t.NoteRunningName(running);
         };
       },
       runningStored},
      {"while a trial waits",
       [](UploadRunSiteTest& t) {
         ASSERT_GT(t.Site().SetFault(Fault::Delay("upload_host1", "", 60000).Method("STOR").Once()),
                   0);
       },
       [](UploadRunSiteTest& t) {
         for (const auto& logged : t.Site().Requests()) {
           if (logged.role == "upload_host1" && logged.method == "STOR") return true;
         }
         return false;
       }},
      {"while the STOR waits",
       [](UploadRunSiteTest& t) {
         t.NoTrialSpeed();
         t.owner.onRunning = [&t](VUploadData& running) {
           if (!OnWorker(running)) return;
           t.Site().SetFault(
               Fault::Delay("upload_host1", "/" + Utf8(running.serviceVideoName), 60000)
                   .Method("STOR"));
           t.NoteRunningName(running);
         };
       },
       runningStored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    mark = false;
    {
      std::lock_guard<std::mutex> hold(nameLock);
      runningName.clear();
    }
    MakeTask();
    c.arrange(*this);
    queue.Enqueue(task.get());
    ASSERT_TRUE(Eventually([&] { return c.reached(*this); })) << Log();
    const win::DWORD worker = task->worker.ThreadId();
    const win::DWORD speedTest = task->SpeedTestThreadId();
    // As the list deletes: out of the queue, both threads joined, then the task freed.
    queue.SetState(task.get(), core::QueueOp::kPause);
    EXPECT_TRUE(task->StopWorker());
    task.reset();
    EXPECT_FALSE(win::detail::IsThreadAlive(worker));
    if (speedTest) {
      EXPECT_FALSE(win::detail::IsThreadAlive(speedTest));
    }
    owner.onStatus = nullptr;
    owner.onRunning = nullptr;
    owner.Clear();
  }
}

}  // namespace
}  // namespace transfer
