// Playing files headless: the pictures that reach the sink, files cut short, files that are
// no video or not there, and a stop before the next file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "reelvia/player/playback.h"
#include "reelvia/player/tests/clips.h"

namespace reelvia::player {
namespace {

using reelvia::testing::Clip;
using reelvia::testing::CountFrames;
using reelvia::testing::MakeClip;

constexpr int kBound = 60000;  // ms; generous for loaded sanitizer runs

// The clips once for all tests of the program, in a folder that goes at its end.
class Clips {
 public:
  static Clips& Get() {
    static Clips clips;
    return clips;
  }
  std::string Path(const std::string& name) const { return folder_.Path(name); }
  bool ready = false;

 private:
  Clips() {
    ready =
        MakeClip(Clip::kFlv1Mp3, Path("flv1.flv")) && MakeClip(Clip::kH264Aac, Path("h264.flv"));
    std::ifstream in(Path("flv1.flv"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(Path("half.flv"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(Path("text.flv")) << "this is a text, not a video\n";
  }
  TempFolder folder_;
};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(InitGStreamer(&why)) << why;
    ASSERT_TRUE(Clips::Get().ready);
  }
  static std::wstring Path(const std::string& name) {
    return win::detail::FromUtf8(Clips::Get().Path(name));
  }
};

TEST_F(PlaybackTest, FilesPlayToTheirEndOrFailWithWhatWentWrong) {
  enum class Frames { kNone, kAll, kSome };
  struct Case {
    const char* file;
    PlayState state;
    PlayError error;
    Frames frames;  // kAll: exactly as many as FFmpeg reads; kSome: fewer than the whole clip
  };
  const Case cases[] = {
      {"flv1.flv", PlayState::kEnded, PlayError::kNone, Frames::kAll},
      {"h264.flv", PlayState::kEnded, PlayError::kNone, Frames::kAll},
      // It plays what it holds (its last picture, cut in the middle, is not shown).
      {"half.flv", PlayState::kFailed, PlayError::kTruncated, Frames::kSome},
      {"text.flv", PlayState::kFailed, PlayError::kNotPlayable, Frames::kNone},
      {"missing.flv", PlayState::kFailed, PlayError::kNotFound, Frames::kNone},
  };
  PlaybackOutput fast;
  fast.realTime = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Playback playback(fast, nullptr);
    playback.Play(Path(c.file));
    ASSERT_TRUE(playback.WaitUntilDone(kBound));
    const PlaybackStatus status = playback.Status();
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.error, c.error) << status.detail;
    EXPECT_EQ(status.path, Path(c.file));
    if (c.frames == Frames::kAll) {
      const int expected = CountFrames(Clips::Get().Path(c.file));
      ASSERT_GT(expected, 0);
      EXPECT_EQ(status.videoFrames, static_cast<std::uint64_t>(expected));
      EXPECT_GT(status.audioBuffers, 0u);
    } else if (c.frames == Frames::kSome) {
      EXPECT_GT(status.videoFrames, 0u);
      EXPECT_LT(status.videoFrames, 50u);
    } else {
      EXPECT_EQ(status.videoFrames, 0u);
    }
  }
  EXPECT_EQ(CountFrames(Clips::Get().Path("flv1.flv")), 50);
}

TEST_F(PlaybackTest, AStopLetsTheFileGoAndAnotherPlaysAfterIt) {
  PlaybackOutput clocked;  // at the clock's pace, so that the stop comes while it plays
  int changes = 0;
  std::mutex mutex;
  Playback playback(clocked, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++changes;
  });
  playback.Play(Path("flv1.flv"));
  ASSERT_TRUE(playback.WaitForFrames(3, kBound));
  EXPECT_EQ(playback.Status().state, PlayState::kPlaying);
  playback.SetPaused(true);
  EXPECT_EQ(playback.Status().state, PlayState::kPaused);
  playback.Stop();
  PlaybackStatus status = playback.Status();
  EXPECT_EQ(status.state, PlayState::kIdle);
  EXPECT_EQ(status.path, L"");
  EXPECT_EQ(status.videoFrames, 0u);

  playback.Play(Path("h264.flv"));
  ASSERT_TRUE(playback.WaitForFrames(3, kBound));
  status = playback.Status();
  EXPECT_EQ(status.state, PlayState::kPlaying);
  EXPECT_EQ(status.path, Path("h264.flv"));
  playback.SetVolume(1.5);
  EXPECT_EQ(playback.Volume(), 1.0);
  playback.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_GE(changes, 4);  // each play and each stop was told
}

}  // namespace
}  // namespace reelvia::player
