// Playing one file with GStreamer: a playbin on a `file://` address (gst_filename_to_uri),
// its picture and sound into the sinks its owner gives (the GTK widget's, the sound output),
// or into fakesinks that only take what is decoded. Every decoded picture and sound buffer
// that reaches a sink is counted.
//
// The playbin's bus is read by a thread of the playback's own, which keeps the status and
// calls `changed` after each change (on that thread; the owner hops to its own). What ends a
// play:
//   - the end of the stream: kEnded, or kFailed (kTruncated) when it came more than half a
//     second before the length the file states (a file cut short plays what it holds);
//   - an error of the pipeline: kFailed, with kNotFound for a missing or unreadable file,
//     kNotPlayable for data that is not a stream it can decode, kOther else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GstElement GstElement;

namespace reelvia::player {

enum class PlayState { kIdle, kPlaying, kPaused, kEnded, kFailed };
enum class PlayError { kNone, kNotFound, kNotPlayable, kTruncated, kOther };

struct PlaybackStatus {
  PlayState state = PlayState::kIdle;
  PlayError error = PlayError::kNone;
  std::string detail;  // GStreamer's text of an error, for the log
  std::wstring path;
  std::int64_t positionMs = 0;
  std::int64_t durationMs = -1;  // -1 while unknown
  std::uint64_t videoFrames = 0;
  std::uint64_t audioBuffers = 0;
};

// Where picture and sound go. A null maker gives a fakesink. `realTime` off lets fakesinks
// take buffers as fast as they are decoded (tests); on, every sink keeps to the clock.
struct PlaybackOutput {
  std::function<GstElement*()> videoSink;
  std::function<GstElement*()> audioSink;
  bool realTime = true;
};

// Initialises GStreamer once for the process; false (with the reason) when it cannot start.
bool InitGStreamer(std::string* why = nullptr);

class Playback {
 public:
  Playback(PlaybackOutput output, std::function<void()> changed);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Stops what plays and plays the file: kPlaying, or kFailed at once when no pipeline can
  // be made. The counts start again at 0.
  void Play(const std::wstring& path);
  // Stops and lets the file go: kIdle.
  void Stop();
  void SetPaused(bool paused);
  // To a place in the file (milliseconds from its start).
  void Seek(std::int64_t positionMs);
  // 0 to 1.
  void SetVolume(double volume);
  double Volume() const;

  // The status now (the position is asked of the pipeline).
  PlaybackStatus Status() const;
  // Waits until the play ended, failed or stopped (not playing or paused), at most `ms`
  // milliseconds; false when it still plays then.
  bool WaitUntilDone(int ms) const;
  // Waits until at least `frames` pictures reached the sink; false after `ms` milliseconds.
  bool WaitForFrames(std::uint64_t frames, int ms) const;

 private:
  struct Pipeline;
  void Notify();
  void ReadBus(std::shared_ptr<Pipeline> pipeline);
  void EndPipeline();

  const PlaybackOutput output_;
  const std::function<void()> changed_;
  mutable std::mutex mutex_;
  mutable std::condition_variable moved_;
  std::shared_ptr<Pipeline> pipeline_;
  std::thread bus_;
  PlaybackStatus status_;
  double volume_ = 1.0;
};

}  // namespace reelvia::player
