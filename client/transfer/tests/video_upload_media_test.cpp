// The upload task's media probe with Debian's MediaInfo on small clips made by Debian's
// FFmpeg.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/core/text.h"
#include "client/media/tests/media_test_support.h"
#include "client/transfer/tests/upload_task_support.h"
#include "client/transfer/video_upload_task.h"

namespace transfer {
namespace {

TEST(UploadMediaInfo, VideoAndGeneralFactsMustComeSoundNeedNot) {
  testing::TaskFolders folders;
  std::filesystem::create_directories(folders.App("Codec"));
  std::filesystem::create_symlink("/usr/bin/mediainfo", folders.App("Codec/MediaInfo"));
  ASSERT_TRUE(media_test::MakeClip(folders.Path("with sound.mp4"), 1, "160x120", true));
  ASSERT_TRUE(media_test::MakeClip(folders.Path("silent.mp4"), 1, "160x120", false));
  testing::WriteBytes(folders.Path("notes.mp4"), "not a video\n");
  struct Case {
    const char* name;
    bool probed;
    bool sound;
    const char* logLine;
  };
  const Case cases[] = {
      {"with sound.mp4", true, true, ""},
      {"silent.mp4", true, false, ""},
      {"notes.mp4", false, false, "Get Video Info Fail."},
      {"missing.mp4", false, false, "Get MediaInfo Fail, Reason:\t File Not Exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VUploadData task(folders.WidePath(c.name));
    const std::string logPath = folders.Temp(std::string(c.name) + ".log");
    ASSERT_TRUE(task.log.Open(core::Utf8ToWide(logPath)));
    EXPECT_EQ(task.GetMediaInfo(), c.probed);
    task.log.CloseFile();
    EXPECT_NE(testing::ReadBytes(logPath).find(c.logLine), std::string::npos);
    if (!c.probed) continue;
    EXPECT_EQ(task.media.video.width + L"x" + task.media.video.height, L"160x120");
    EXPECT_EQ(task.media.video.format, L"AVC");
    EXPECT_EQ(task.media.general.videoCount, L"1");
    EXPECT_EQ(task.media.audio.valid, c.sound);
    if (c.sound) {
      EXPECT_EQ(task.media.audio.format, L"AAC");
    }
  }
}

}  // namespace
}  // namespace transfer
