// The conversion task with fake tools and no conversion server: the job's phases and
// notifications, its row of v_transform, its small computations, and pause and stop on its
// worker thread.
#include "client/media/transform_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/media/tests/conversion_test_support.h"

namespace media {
namespace {

using media_test::Eventually;
using media_test::HasEnded;
using media_test::Narrow;
using media_test::ProcessState;
using media_test::ProgramFolder;
using media_test::RecordingOwner;
using media_test::ScopedLimits;

using Events = std::vector<std::string>;

bool Has(const Events& events, const std::string& event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFakes();
    ASSERT_EQ(db.Exec(kCreateTransformTableSql), 1);
  }
  void ResetFakes() {
    media_test::WriteFakeMediaInfo(program);
    media_test::WriteFakeFFmpeg(program);
    media_test::WriteFakeMp4Box(program);
    std::filesystem::remove(program.Path("ffmpeg.mode"));
    qiro_test::WriteFile(program.Path("clip.mp4"), std::string(100000, 'x'));
  }
  std::unique_ptr<VTransformData> NewTask(const std::wstring& paramList = L"$f3gp|$usmall") {
    auto task = std::make_unique<VTransformData>(clip, target, paramList, db);
    owner.Own(task.get());
    return task;
  }
  void FFmpegMode(const std::string& mode) {
    qiro_test::WriteFile(program.Path("ffmpeg.mode"), mode);
  }
  // FFmpeg's conversion records its process and a child of its group, then waits.
  std::string WatchedFFmpeg() {
    return "echo $$ > '" + program.Path("ffmpeg.pid") + "'; sleep 300 & echo $! > '" +
           program.Path("ffmpeg.child") + "'; wait";
  }
  // The conversion ended by a stop: no error was told, no tool is left.
  void ExpectQuietStop(VTransformData& task) {
    EXPECT_EQ(task.phase, kPhaseFailed);
    const Events events = owner.Events();
    EXPECT_FALSE(Has(events, "wm_transform_error"));
    EXPECT_FALSE(Has(events, "statistics 8"));
    EXPECT_FALSE(Has(events, "wm_transform_success"));
    const int pid = media_test::AwaitPid(program.Path("ffmpeg.pid"));
    const int child = media_test::AwaitPid(program.Path("ffmpeg.child"));
    EXPECT_TRUE(Eventually([&] { return HasEnded(pid) && HasEnded(child); }));
  }

  ProgramFolder program;
  ScopedLimits limits;
  media_test::ScopedBuiltInPresets presets;
  core::LocalDb db{program.WidePath("") + L"/"};
  RecordingOwner owner;  // before the tasks: they talk to it until they go
  const std::wstring clip = program.WidePath("clip.mp4");
  const std::wstring target = program.WidePath("clip.3gp");
};

TEST_F(TaskTest, TheJobsPhasesAndNotifications) {
  struct Case {
    const char* name;
    std::function<void(VTransformData&)> setUp;
    std::wstring paramList;
    Events events;
    int phase;
    win::DWORD answer;
  };
  const Case cases[] = {
      {"the preset converts when the server gives nothing",
       nullptr,
       L"$f3gp|$usmall",
       {"wm_transform_getfileinfo", "wm_transform_getmediainfo", "wm_transform_success",
        "statistics 7"},
       kPhaseConverted,
       1},
      {"a missing source",
       [this](VTransformData&) { std::filesystem::remove(program.Path("clip.mp4")); },
       L"$f3gp|$usmall",
       {"file_no_exist"},
       kPhaseNew,
       0},
      {"the probe fails",
       [this](VTransformData&) { program.WriteTool("MediaInfo", "exit 1"); },
       L"$f3gp|$usmall",
       {"wm_transform_getfileinfo", "wm_transform_getmediainfo", "wm_transform_getmediainfo_error",
        "statistics 8"},
       kPhaseFileInfo,
       0},
      {"the conversion fails",
       [this](VTransformData&) { FFmpegMode("fail"); },
       L"$f3gp|$usmall",
       {"wm_transform_getfileinfo", "wm_transform_getmediainfo", "wm_transform_error",
        "statistics 8"},
       kPhaseFailed,
       0},
      {"no preset for the size",
       nullptr,
       L"$f3gp|$uhd",
       {"wm_transform_getfileinfo", "wm_transform_getmediainfo", "wm_transform_error",
        "statistics 8"},
       kPhaseFailed,
       0},
      {"no size at all",
       nullptr,
       L"$f3gp",
       {"wm_transform_getfileinfo", "wm_transform_getmediainfo", "wm_transform_error",
        "statistics 8"},
       kPhaseFailed,
       0},
      {"a restored task probes again",
       [](VTransformData& task) { task.phase = 4; },
       L"$f3gp|$usmall",
       {"wm_transform_getmediainfo", "wm_transform_success", "statistics 7"},
       kPhaseConverted,
       1},
      {"a negative phase ends at once",
       [](VTransformData& task) { task.phase = -1; },
       L"$f3gp|$usmall",
       {},
       -1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetFakes();
    std::filesystem::remove(Narrow(target));
    auto task = NewTask(c.paramList);
    if (c.setUp) c.setUp(*task);
    const std::size_t before = owner.Events().size();
    EXPECT_EQ(task->Run(), c.answer);
    const Events all = owner.Events();
    EXPECT_EQ(Events(all.begin() + static_cast<long>(before), all.end()), c.events);
    EXPECT_EQ(task->phase, c.phase);
    EXPECT_EQ(std::filesystem::exists(Narrow(target)), c.answer == 1);
  }
}

TEST_F(TaskTest, TheFileFactsAndTheProgressReachTheOwner) {
  owner.progressFile = program.Path("shown");  // the fake ends once its record was shown
  FFmpegMode(
      "head -c 1000 /dev/zero > \"$last\"; printf 'size= 1kB time=00:00:01.00 "
      "bitrate= 8.0kbits/s\\r' >&2; while [ ! -e '" +
      owner.progressFile + "' ]; do sleep 0.01; done; exit 0");
  auto task = NewTask();
  ASSERT_EQ(task->Run(), 1u);
  EXPECT_EQ(Narrow(task->files.fileName), "clip.mp4");
  EXPECT_EQ(Narrow(task->files.extension), "mp4");
  EXPECT_EQ(task->sourceSize, 100000);
  EXPECT_EQ(Narrow(task->params.formatKey + L" " + task->params.sizeKey), "3gp small");
  const std::vector<double> progress = owner.Progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.front(), 0.5) << "a record of 1 s in a clip of 2 s";
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  EXPECT_EQ(task->stageValue, 100) << "MP4Box's progress";
}

TEST(TransformTask, ParameterListsAndRemainingTime) {
  struct ParamCase {
    const wchar_t* list;
    const char* keys;  // "format|size"
  };
  const ParamCase lists[] = {
      {L"$f3gp|$uqvga", "3gp|qvga"},
      {L"$ump4x|$fmp4|", "mp4|mp4x"},
      {L"$f3gp|$fmp4", "mp4|"},
      {L"|$f3gp||$usmall", "3gp|small"},  // empty pieces are skipped whole
      {L"3gp|$x|$", "|"},
      {L"", "|"},
  };
  core::LocalDb unopened;
  for (const ParamCase& c : lists) {
    VTransformData task(L"/v/a.mp4", L"/v/a.3gp", c.list, unopened);
    task.ParseParamList();
    EXPECT_EQ(Narrow(task.params.formatKey + L"|" + task.params.sizeKey), c.keys) << Narrow(c.list);
  }

  struct TimeCase {
    double fraction;
    int elapsedMs;
    const char* texts;  // days hours minutes seconds
  };
  const TimeCase times[] = {
      {0.25, 60000, "00 00 03 00"}, {0, 60000, "0 0 0 0"},      {0.5, 90061000, "01 01 01 01"},
      {1.0, 5000, "00 00 00 00"},   {0.001, -1, "49 17 02 46"},  // elapsed read as unsigned; the
                                                                 // estimate's low 32 bits
  };
  for (const TimeCase& c : times) {
    VTransformData task(L"/v/a.mp4", L"/v/a.3gp", L"", unopened);
    task.fraction = c.fraction;
    task.elapsedMs = c.elapsedMs;
    std::wstring d, h, m, s;
    task.GetRemainingTime(&d, &h, &m, &s);
    EXPECT_EQ(Narrow(d + L" " + h + L" " + m + L" " + s), c.texts) << c.fraction;
  }
}

TEST_F(TaskTest, ARowIsStoredFoundAndDeletedWhateverItsPathHolds) {
  const std::wstring quoted = program.WidePath("it's o'clock.mp4");
  qiro_test::WriteFile(Narrow(quoted), "x");
  VTransformData task(quoted, L"/out/it's.3gp", L"$f3gp|$u'small", db);
  task.GetFileInfo();
  task.SaveRecord();
  task.phase = 4;
  task.SaveRecord();  // an update, not a second row
  core::DbRows rows;
  ASSERT_EQ(
      db.Query(L"select localpath, filename, laststate, convertpath, format from v_transform;",
               rows),
      1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (core::DbRow{quoted, L"it's o'clock.mp4", L"4", L"/out/it's.3gp", L"$f3gp|$u'small"}));

  VTransformData restored(quoted, L"", L"", db);
  ASSERT_TRUE(restored.LoadRecord());
  EXPECT_EQ(restored.phase, 4);
  EXPECT_EQ(restored.files.outputPath, L"/out/it's.3gp");
  EXPECT_EQ(restored.paramList, L"$f3gp|$u'small");
  EXPECT_EQ(Narrow(restored.files.extension), "mp4");
  EXPECT_EQ(restored.sourceSize, 1);

  EXPECT_TRUE(restored.DeleteRecord());
  rows.clear();
  ASSERT_EQ(db.Query(L"select * from v_transform;", rows), 1);
  EXPECT_TRUE(rows.empty());
  VTransformData none(quoted, L"", L"", db);
  EXPECT_TRUE(none.LoadRecord()) << "no row is no failure";
  EXPECT_EQ(none.phase, 0);
}

TEST_F(TaskTest, StopWhileConvertingEndsTheToolAndTellsNoError) {
  FFmpegMode(WatchedFFmpeg());
  auto task = NewTask();
  ASSERT_TRUE(task->Start(false));
  media_test::AwaitPid(program.Path("ffmpeg.pid"));
  task->Stop();
  ExpectQuietStop(*task);
  // A stopped task converts no more: a later start ends at once, telling nothing.
  const std::size_t told = owner.Events().size();
  task->Start(false);
  EXPECT_TRUE(Eventually([&] { return !task->HasThread(); }));
  EXPECT_EQ(owner.Events().size(), told);
  EXPECT_EQ(task->phase, kPhaseFailed);
}

TEST_F(TaskTest, StopWhilePausedEndsTheHaltedToolAndTellsNoError) {
  FFmpegMode(WatchedFFmpeg());
  auto task = NewTask();
  ASSERT_TRUE(task->Start(false));
  const int pid = media_test::AwaitPid(program.Path("ffmpeg.pid"));
  const int child = media_test::AwaitPid(program.Path("ffmpeg.child"));
  task->Pause();
  task->Pause();  // a second pause halts nothing more
  EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 'T' && ProcessState(child) == 'T'; }));
  task->Stop();
  ExpectQuietStop(*task);
}

TEST_F(TaskTest, APausedConversionGoesOnWhereItWas) {
  const std::string go = program.Path("go");
  // It waits in the shell itself (a shell stopped while it starts a command shows as waiting
  // for that command, never as stopped).
  FFmpegMode("echo $$ > '" + program.Path("ffmpeg.pid") + "'; while [ ! -e '" + go +
             "' ]; do :; done; head -c 1000 /dev/zero > \"$last\"; exit 0");
  auto task = NewTask();
  ASSERT_TRUE(task->Start(false));
  const int pid = media_test::AwaitPid(program.Path("ffmpeg.pid"));
  task->Pause();
  EXPECT_TRUE(Eventually([&] { return ProcessState(pid) == 'T'; }));
  qiro_test::WriteFile(go, "go");
  ASSERT_TRUE(task->Start(false));  // resumes the worker and the tool
  EXPECT_TRUE(Eventually([&] { return Has(owner.Events(), "wm_transform_success"); }));
  EXPECT_TRUE(Eventually([&] { return !task->HasThread(); }));
  EXPECT_EQ(task->phase, kPhaseConverted);
}

TEST_F(TaskTest, AStartOnTheLastReportRunsTheJobAgain) {
  FFmpegMode("fail");
  auto task = NewTask();
  std::atomic<int> restarts{0};
  owner.onNotify = [&](const std::string& type) {
    // The list retries at once, from its handler of the report.
    if (type == "wm_transform_error" && restarts++ == 0) task->Start(false);
  };
  ASSERT_TRUE(task->Start(false));
  EXPECT_TRUE(Eventually([&] {
    const Events events = owner.Events();
    return std::count(events.begin(), events.end(), "wm_transform_error") == 2;
  })) << "the second start ran the job once more";
  EXPECT_TRUE(Eventually([&] { return !task->HasThread(); }));
  owner.onNotify = nullptr;
}

TEST_F(TaskTest, StopRightAfterStartIsAlwaysQuiet) {
  FFmpegMode(WatchedFFmpeg());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(program.Path("ffmpeg.pid"));
    std::filesystem::remove(program.Path("ffmpeg.child"));
    auto task = NewTask();
    ASSERT_TRUE(task->Start(false));
    task->Stop();
    EXPECT_EQ(task->phase, kPhaseFailed);
    EXPECT_FALSE(task->HasThread());
    const Events events = owner.Events();
    EXPECT_FALSE(Has(events, "wm_transform_error") || Has(events, "statistics 8") ||
                 Has(events, "wm_transform_getmediainfo_error"));
    // A tool it had started is gone.
    for (const char* file : {"ffmpeg.pid", "ffmpeg.child"}) {
      const std::string text = qiro_test::ReadFile(program.Path(file));
      if (!text.empty()) {
        const int pid = std::atoi(text.c_str());
        EXPECT_TRUE(Eventually([&] { return HasEnded(pid); }));
      }
    }
  }
}

TEST_F(TaskTest, StopAndWaitWaitsOnlySoLong) {
  FFmpegMode(WatchedFFmpeg());
  auto task = NewTask();
  task->stopWaitMs = 5000;
  ASSERT_TRUE(task->Start(false));
  media_test::AwaitPid(program.Path("ffmpeg.pid"));
  task->StopAndWait();
  ExpectQuietStop(*task);
  EXPECT_TRUE(Eventually([&] { return !task->HasThread(); }));
}

}  // namespace
}  // namespace media
