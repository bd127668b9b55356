#include "client/media/conversion_progress.h"

#include <algorithm>
#include <vector>

#include "client/core/file_helpers.h"
#include "client/core/text.h"
#include "client/media/conversion_commands.h"
#include "client/media/number_text.h"
#include "client/media/tool_runner.h"
#include "client/media/tool_time_limits.h"
#include "platform/handle.h"
#include "platform/process.h"

namespace media {

namespace {

constexpr std::size_t kKeptWithoutRecord = 64 * 1024;

// Keeps the last `kKeptWithoutRecord` bytes of a text that holds no record.
void KeepTail(std::string& text) {
  if (text.size() > kKeptWithoutRecord) text.erase(0, text.size() - kKeptWithoutRecord);
}

double RealOf(const std::string& text) { return LeadingReal(core::Utf8ToWide(text)); }

// Reads everything waiting in the pipe, in pieces of at most 1024 bytes; answers the bytes.
std::string ReadWaiting(HANDLE readEnd, win::DWORD waiting) {
  std::string bytes;
  const win::DWORD reads = waiting == 0 ? 1 : (waiting - 1) / 1024 + 1;
  for (win::DWORD i = 0; i < reads; ++i) {
    if (ReadToolOutput(readEnd, bytes) == 0) break;
  }
  return bytes;
}

win::DWORD ToDword(win::ULONGLONG ms) {
  return static_cast<win::DWORD>(std::min<win::ULONGLONG>(ms, kElapsedNotMeasured - 1));
}

}  // namespace

// ---- FFmpeg ----

void FFmpegProgressScanner::Append(const std::string& bytes) { collected_ += bytes; }

bool FFmpegProgressScanner::TakeLastRecord(FFmpegProgressRecord* record) {
  // The last "kbits/s" that closes a record: a " bitrate=" before it, and a "time=" before
  // that, both after the "kbits/s" in front (the end of the record before).
  constexpr std::size_t kEnd = 7;  // "kbits/s"
  for (std::size_t end = collected_.rfind("kbits/s"); end != std::string::npos;) {
    const std::size_t before = end == 0 ? std::string::npos : collected_.rfind("kbits/s", end - 1);
    const std::size_t start = before == std::string::npos ? 0 : before + kEnd;
    const std::size_t rate = collected_.rfind(" bitrate=", end);
    const std::size_t time =
        rate == std::string::npos ? std::string::npos : collected_.rfind("time=", rate);
    if (time != std::string::npos && time >= start && rate + 9 <= end) {
      record->time = collected_.substr(time + 5, rate - time - 5);
      record->bitRate = collected_.substr(rate + 9, end - rate - 9);
      collected_.erase(0, end + kEnd);
      return true;
    }
    end = before;
  }
  KeepTail(collected_);
  return false;
}

double ProgressSeconds(const std::string& time) {
  if (time.size() <= 7) return 0;
  std::vector<std::string> pieces;
  core::SplitNarrow(pieces, time, ":");
  if (pieces.size() < 3) return 0;
  return RealOf(pieces[0]) * 3600 + RealOf(pieces[1]) * 60 + RealOf(pieces[2]);
}

win::DWORD ReadFFmpegProgress(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  Convert::ExecuteParamBase* base = BeginToolReader(run, ReaderAttach::kAttachAndAdvance, true);
  if (!base) return 0;
  auto* invocation = dynamic_cast<Convert::FFmpegParam*>(base);
  TranscodeParams* params = invocation ? invocation->transcode : nullptr;
  if (!params || params->source.empty() || params->output.empty() || !params->mediaRef ||
      !params->mediaRef->video.valid) {
    run->Fail(kToolBadRun);
    return 0;
  }
  ToolRunContext* context = invocation->Context();
  const MediaVideoInfo video = params->mediaRef->video;
  const std::wstring output = params->output;
  const double duration = LeadingReal(video.duration) / 1000;  // seconds
  const ReaderHandles handles = GetReaderHandles(run);
  const ToolTimeLimits limits = CurrentToolTimeLimits();

  win::ULONGLONG elapsed = 0;
  win::ULONGLONG idle = 0;
  long long largest = 0;
  double percent = 0;
  double lastSeconds = 0;
  double bitRateSum = 0;
  int bitRateCount = 0;
  FFmpegProgressScanner scanner;
  auto average = [&] { return bitRateCount ? bitRateSum / bitRateCount : 0.0; };

  for (;;) {
    if (context->WaitWhilePaused() != 1) {
      run->Fail(kToolStopped);
      return 0;
    }
    const win::ULONGLONG passStart = ReaderNowMs();
    const win::DWORD woke = win::WaitForSingleObject(handles.toolProcess, limits.toolReaderPaceMs);
    if (woke == win::WAIT_OBJECT_0) {
      win::DWORD code = 1;
      win::GetExitCodeProcess(handles.toolProcess, &code);
      if (code != 0) {
        run->Fail(kToolFailedExit);
        return 0;
      }
      elapsed += ReaderNowMs() - passStart;
      context->ReportProgress({100, ToDword(elapsed), average()});
      run->Succeed();
      return 0;
    }
    if (woke != win::WAIT_TIMEOUT) {  // this reader is being stopped
      run->Fail(kToolStopped);
      return 0;
    }

    const long long size = core::GetFileSize64(output);
    const bool grown = size > largest;
    if (grown) largest = size;
    const win::DWORD waiting = PeekToolOutput(handles.readEnd);
    if (waiting > 0) scanner.Append(ReadWaiting(handles.readEnd, waiting));

    bool advanced = false;
    FFmpegProgressRecord record;
    if (scanner.TakeLastRecord(&record) && duration > 0) {
      const double seconds = ProgressSeconds(record.time);
      if (record.bitRate.size() < 10) {
        bitRateSum += RealOf(record.bitRate);
        ++bitRateCount;
      }
      if (seconds != 0) {
        advanced = seconds > lastSeconds;
        lastSeconds = seconds;
        percent = std::clamp(seconds * 100 / duration, 0.0, 100.0);
      }
      const win::ULONGLONG now = elapsed + (ReaderNowMs() - passStart);
      double bitRate = average();
      if (bitRate <= 0) bitRate = LeadingReal(video.bitRate);
      context->ReportProgress({percent, ToDword(now), bitRate});
      if (percent == 100) {
        run->Succeed();
        return 0;
      }
    }

    const bool active = grown || advanced;
    if (active) {
      idle = 0;
    } else if (idle > (waiting == 0 ? limits.ffmpegIdleMs : limits.ffmpegStallMs)) {
      run->Fail(kToolTimedOut);
      return 0;
    }
    if (duration > 0 && static_cast<double>(elapsed) > duration * 10 * 1000) {
      run->Fail(kToolTimedOut);
      return 0;
    }
    const win::ULONGLONG spent = ReaderNowMs() - passStart;
    elapsed += spent;
    if (!active) idle += spent;
  }
}

// ---- MP4Box ----

void Mp4BoxProgressScanner::Append(const std::string& bytes) { collected_ += bytes; }

bool Mp4BoxProgressScanner::TakeLastValue(double* value) {
  const std::size_t end = collected_.rfind("/100)");
  if (end == std::string::npos) {
    KeepTail(collected_);
    return false;
  }
  const std::size_t start = collected_.rfind("| (", end);
  const bool complete = start != std::string::npos && end - start - 3 < 10;
  if (complete) *value = RealOf(collected_.substr(start + 3, end - start - 3));
  collected_.erase(0, end + 5);
  return complete;
}

win::DWORD ReadMp4BoxProgress(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  Convert::ExecuteParamBase* base = BeginToolReader(run, ReaderAttach::kAttachAndAdvance, true);
  if (!base) return 0;
  if (!dynamic_cast<Convert::Mp4BoxParam*>(base)) {
    run->Fail(kToolBadRun);
    return 0;
  }
  ToolRunContext* context = base->Context();
  const ReaderHandles handles = GetReaderHandles(run);
  const ToolTimeLimits limits = CurrentToolTimeLimits();

  double largest = 0;
  bool reportedFull = false;
  win::ULONGLONG idle = 0;
  Mp4BoxProgressScanner scanner;
  // The end of MP4Box's output: its exit or its silence.
  auto finish = [&](bool exitedWithFailure) {
    if (exitedWithFailure || largest < 98) {
      run->Fail(kToolTimedOut);
      return 0;
    }
    if (!reportedFull) context->ReportProgress({100, kElapsedNotMeasured, 0});
    run->Succeed();
    return 0;
  };

  while (context->WaitWhilePaused() == 1) {
    const win::ULONGLONG note = ReaderNowMs();
    if (!ReaderSleep(limits.toolReaderPaceMs)) break;
    if (PeekToolOutput(handles.readEnd) == 0) {
      if (ToolOutputFinished(handles.readEnd, handles.toolProcess)) {
        win::DWORD code = 1;
        win::GetExitCodeProcess(handles.toolProcess, &code);
        return finish(code != 0);
      }
      if (idle > limits.mp4boxSilenceMs) return finish(false);
      idle += ReaderNowMs() - note;
      continue;
    }
    idle = 0;
    std::string bytes;
    ReadToolOutput(handles.readEnd, bytes);
    scanner.Append(bytes);
    double value = 0;
    if (scanner.TakeLastValue(&value)) {
      largest = std::max(largest, value);
      context->ReportProgress({value, kElapsedNotMeasured, 0});
      if (value == 100) reportedFull = true;
    }
  }
  run->Fail(kToolStopped);
  return 0;
}

}  // namespace media
