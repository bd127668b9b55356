#include "reelvia/player/playback.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/utf8.h"

namespace reelvia::player {

namespace {

// The end of a stream this much before the length the file states is a file cut short.
constexpr std::int64_t kTruncationMarginMs = 500;
// The message that ends the bus thread.
constexpr const char* kQuitMessage = "reelvia-quit";

std::int64_t ToMs(gint64 ns) { return ns < 0 ? -1 : ns / GST_MSECOND; }

PlayError ErrorKind(const GError* error) {
  if (error->domain == GST_RESOURCE_ERROR) {
    return error->code == GST_RESOURCE_ERROR_NOT_FOUND ||
                   error->code == GST_RESOURCE_ERROR_OPEN_READ ||
                   error->code == GST_RESOURCE_ERROR_READ
               ? PlayError::kNotFound
               : PlayError::kOther;
  }
  if (error->domain == GST_STREAM_ERROR || error->domain == GST_CORE_ERROR) {
    return PlayError::kNotPlayable;
  }
  return PlayError::kOther;
}

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
  static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1);
  return GST_PAD_PROBE_OK;
}

void CountAt(GstElement* sink, std::atomic<std::uint64_t>* counter) {
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, counter, nullptr);
    gst_object_unref(pad);
  }
}

GstElement* MakeSink(const std::function<GstElement*()>& make, bool realTime) {
  GstElement* sink = make ? make() : nullptr;
  if (!sink) {
    sink = gst_element_factory_make("fakesink", nullptr);
    if (sink) g_object_set(sink, "sync", realTime ? TRUE : FALSE, nullptr);
  }
  return sink;
}

}  // namespace

bool InitGStreamer(std::string* why) {
  static std::once_flag once;
  static bool ready = false;
  static std::string reason;
  std::call_once(once, [] {
    GError* error = nullptr;
    ready = gst_init_check(nullptr, nullptr, &error) != FALSE;
    if (error) {
      reason = error->message ? error->message : "GStreamer did not start";
      g_error_free(error);
    }
  });
  if (why) *why = reason;
  return ready;
}

struct Playback::Pipeline {
  GstElement* playbin = nullptr;
  std::atomic<std::uint64_t> videoFrames{0};
  std::atomic<std::uint64_t> audioBuffers{0};
  ~Pipeline() {
    if (playbin) gst_object_unref(playbin);
  }
};

Playback::Playback(PlaybackOutput output, std::function<void()> changed)
    : output_(std::move(output)), changed_(std::move(changed)) {}

Playback::~Playback() { EndPipeline(); }

void Playback::Notify() {
  moved_.notify_all();
  if (changed_) changed_();
}

void Playback::EndPipeline() {
  std::shared_ptr<Pipeline> pipeline;
  std::thread bus;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pipeline = std::move(pipeline_);
    bus = std::move(bus_);
  }
  if (!pipeline) return;
  // The bus thread goes first: a pipeline on its way to NULL flushes its bus, which would drop
  // the message that ends the thread.
  if (GstBus* b = gst_element_get_bus(pipeline->playbin)) {
    gst_bus_post(b, gst_message_new_application(nullptr, gst_structure_new_empty(kQuitMessage)));
    gst_object_unref(b);
  }
  if (bus.joinable()) bus.join();
  gst_element_set_state(pipeline->playbin, GST_STATE_NULL);
}

void Playback::Play(const std::wstring& path) {
  EndPipeline();
  auto pipeline = std::make_shared<Pipeline>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = PlaybackStatus();
    status_.path = path;
  }
  std::string why;
  gchar* uri = nullptr;
  if (InitGStreamer(&why)) {
    GError* error = nullptr;
    uri = gst_filename_to_uri(win::detail::ToUtf8(path).c_str(), &error);
    if (error) {
      why = error->message ? error->message : "no address for the file";
      g_error_free(error);
    }
  }
  if (uri) pipeline->playbin = gst_element_factory_make("playbin", nullptr);
  if (!pipeline->playbin) {
    g_free(uri);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      status_.state = PlayState::kFailed;
      status_.error = PlayError::kOther;
      status_.detail = why.empty() ? "no playbin" : why;
    }
    Notify();
    return;
  }
  gst_object_ref_sink(pipeline->playbin);
  GstElement* video = MakeSink(output_.videoSink, output_.realTime);
  GstElement* audio = MakeSink(output_.audioSink, output_.realTime);
  if (video) CountAt(video, &pipeline->videoFrames);
  if (audio) CountAt(audio, &pipeline->audioBuffers);
  g_object_set(pipeline->playbin, "uri", uri, "video-sink", video, "audio-sink", audio, "volume",
               Volume(), nullptr);
  g_free(uri);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_.state = PlayState::kPlaying;
    pipeline_ = pipeline;
    bus_ = std::thread(&Playback::ReadBus, this, pipeline);
  }
  // A failure to start shows on the bus as an error, which the bus thread reads.
  gst_element_set_state(pipeline->playbin, GST_STATE_PLAYING);
  Notify();
}

void Playback::ReadBus(std::shared_ptr<Pipeline> pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline->playbin);
  const auto wanted = static_cast<GstMessageType>(
      GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION | GST_MESSAGE_DURATION_CHANGED);
  for (;;) {
    GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, wanted);
    if (!message) continue;
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_APPLICATION) {
      const GstStructure* s = gst_message_get_structure(message);
      const bool quit = s && gst_structure_has_name(s, kQuitMessage);
      gst_message_unref(message);
      if (quit) break;
      continue;
    }
    gint64 position = -1;
    gint64 duration = -1;
    gst_element_query_position(pipeline->playbin, GST_FORMAT_TIME, &position);
    gst_element_query_duration(pipeline->playbin, GST_FORMAT_TIME, &duration);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (pipeline_ != pipeline) {
        gst_message_unref(message);
        continue;  // a play that is being ended
      }
      if (duration >= 0) status_.durationMs = ToMs(duration);
      if (type == GST_MESSAGE_ERROR && status_.state != PlayState::kFailed) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        status_.state = PlayState::kFailed;
        status_.error = ErrorKind(error);
        status_.detail = error && error->message ? error->message : "error";
        if (error) g_error_free(error);
        g_free(debug);
      } else if (type == GST_MESSAGE_EOS && status_.state != PlayState::kFailed) {
        status_.positionMs = ToMs(position);
        const bool early =
            status_.durationMs > 0 && status_.positionMs + kTruncationMarginMs < status_.durationMs;
        status_.state = early ? PlayState::kFailed : PlayState::kEnded;
        if (early) {
          status_.error = PlayError::kTruncated;
          status_.detail = "the stream ended before the length the file states";
        }
      }
    }
    gst_message_unref(message);
    Notify();
  }
  gst_object_unref(bus);
}

void Playback::Stop() {
  EndPipeline();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = PlaybackStatus();
  }
  Notify();
}

void Playback::SetPaused(bool paused) {
  std::shared_ptr<Pipeline> pipeline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_.state != PlayState::kPlaying && status_.state != PlayState::kPaused) return;
    status_.state = paused ? PlayState::kPaused : PlayState::kPlaying;
    pipeline = pipeline_;
  }
  if (pipeline) {
    gst_element_set_state(pipeline->playbin, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
  }
  Notify();
}

void Playback::Seek(std::int64_t positionMs) {
  std::shared_ptr<Pipeline> pipeline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pipeline = pipeline_;
  }
  if (!pipeline) return;
  gst_element_seek_simple(pipeline->playbin, GST_FORMAT_TIME,
                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                          std::max<std::int64_t>(0, positionMs) * GST_MSECOND);
}

void Playback::SetVolume(double volume) {
  std::shared_ptr<Pipeline> pipeline;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    volume_ = std::clamp(volume, 0.0, 1.0);
    volume = volume_;
    pipeline = pipeline_;
  }
  if (pipeline) g_object_set(pipeline->playbin, "volume", volume, nullptr);
}

double Playback::Volume() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return volume_;
}

PlaybackStatus Playback::Status() const {
  std::shared_ptr<Pipeline> pipeline;
  PlaybackStatus status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    status = status_;
    pipeline = pipeline_;
  }
  if (!pipeline) return status;
  status.videoFrames = pipeline->videoFrames.load();
  status.audioBuffers = pipeline->audioBuffers.load();
  if (status.state == PlayState::kPlaying || status.state == PlayState::kPaused) {
    gint64 position = -1;
    gint64 duration = -1;
    if (gst_element_query_position(pipeline->playbin, GST_FORMAT_TIME, &position)) {
      status.positionMs = ToMs(position);
    }
    if (gst_element_query_duration(pipeline->playbin, GST_FORMAT_TIME, &duration)) {
      status.durationMs = ToMs(duration);
    }
  }
  return status;
}

bool Playback::WaitUntilDone(int ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return moved_.wait_for(lock, std::chrono::milliseconds(ms), [this] {
    return status_.state != PlayState::kPlaying && status_.state != PlayState::kPaused;
  });
}

bool Playback::WaitForFrames(std::uint64_t frames, int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (pipeline_ && pipeline_->videoFrames.load() >= frames) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    // Frames are counted on the streaming thread without a signal: look again shortly.
    moved_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

}  // namespace reelvia::player
