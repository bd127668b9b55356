#include "client/media/media_probe.h"

#include "client/core/file_helpers.h"
#include "client/core/text.h"
#include "client/media/number_text.h"
#include "client/media/tool_time_limits.h"
#include "platform/process.h"

namespace Convert {

namespace {

bool Run(ExecuteParamBase* invocation, win::LPTHREAD_START_ROUTINE reader, int* ownCode) {
  media::ToolRunContext* context = invocation->Context();
  return media::RunCodecTool(reader, context ? context->stopEvent : win::INVALID_HANDLE_VALUE,
                             invocation->GetCommandLine(), invocation,
                             context ? context->finishedEvent : win::INVALID_HANDLE_VALUE,
                             context ? &context->resultCode : ownCode);
}

}  // namespace

MediaInfoParam::MediaInfoParam(const std::wstring& filePath, media::ToolRunContext* context)
    : ExecuteParamBase(context), filePath_(filePath) {
  SetCommandLine(L"MediaInfo.exe --Inform=");
}

void MediaInfoParam::AppendCommandLine(const std::wstring& text) {
  const media::ToolCommand* command = GetCommandLine();
  if (!command) return;
  SetCommandLine(command->Text() + text);
}

bool MediaInfoParam::Execute() {
  AppendCommandLine(std::wstring(Template()) + L" ");
  // Built again from its parts, so that the file stays one argument whatever its name holds.
  const std::wstring options = GetCommandLine()->Text().substr(wcslen(L"MediaInfo.exe"));
  media::ToolCommand command;
  command.AddProgram(L"MediaInfo.exe").AddOptions(options).AddQuotedPath(filePath_);
  SetCommandLine(command);
  int ownCode = 0;
  return Run(this, media::ReadMediaInfoOutput, &ownCode);
}

bool ExecuteAudioParam::Parse(const std::wstring& answer) {
  parsed = media::ParseAudioAnswer(answer, info);
  return parsed;
}

bool ExecuteVideoParam::Parse(const std::wstring& answer) {
  parsed = media::ParseVideoAnswer(answer, info);
  return parsed;
}

bool ExecuteGeneralParam::Parse(const std::wstring& answer) {
  parsed = media::ParseGeneralAnswer(answer, info);
  return parsed;
}

FFmpegGetInfo::FFmpegGetInfo(media::ToolRunContext* context, media::TranscodeParams* params)
    : FFmpegParam(context, L"", L"", params) {
  transcode = params && !params->source.empty() ? params : nullptr;
}

bool FFmpegGetInfo::Execute() {
  if (!transcode || transcode->source.empty()) return false;
  media::ToolCommand command;
  command.AddProgram(L"ffmpeg.exe").AddOptions(L" -i ").AddQuotedPath(transcode->source);
  SetCommandLine(command);
  int ownCode = 0;
  return Run(this, media::ReadFFmpegInfoOutput, &ownCode);
}

bool FFmpegGetInfo::Parse(const std::vector<std::wstring>& entries) {
  found = media::ParseStreamEntries(entries, &streamFacts);
  return true;
}

}  // namespace Convert

namespace media {

namespace {

// The text after the last "," before `word` (searched from `from`), blanks removed; false
// when the word or the "," is missing.
bool ValueBefore(const std::wstring& entry, std::size_t from, const wchar_t* word,
                 std::wstring* value) {
  const std::size_t at = entry.find(word, from);
  if (at == std::wstring::npos || at == 0) return false;
  const std::size_t comma = entry.rfind(L',', at - 1);
  if (comma == std::wstring::npos) return false;
  std::wstring text = entry.substr(comma + 1, at - comma - 1);
  core::RemoveBlanks(text);
  *value = text;
  return true;
}

// A reader's common loop: `take` looks at what was collected and answers whether the reader
// is done (it has set the outcome then). Silence beyond answerSilenceMs, or a tool that has
// ended without a complete answer, ends it with code 6; `onQuietEnd` hears of such an end
// with the tool's exit code.
template <typename Take, typename QuietEnd>
void CollectUntil(ToolRunState* run, ToolRunContext* context, Take take, QuietEnd onQuietEnd) {
  const auto [readEnd, tool] = GetReaderHandles(run);
  const ToolTimeLimits limits = CurrentToolTimeLimits();
  win::ULONGLONG silence = 0;
  std::string collected;
  for (;;) {
    if (context && context->WaitWhilePaused() != 1) {
      run->Fail(kToolStopped);
      return;
    }
    const win::ULONGLONG note = ReaderNowMs();
    if (!ReaderSleep(limits.toolReaderPaceMs)) {
      run->Fail(kToolStopped);
      return;
    }
    if (PeekToolOutput(readEnd) == 0) {
      if (ToolOutputFinished(readEnd, tool)) {
        win::DWORD code = 1;
        win::GetExitCodeProcess(tool, &code);
        onQuietEnd(code);
        run->Fail(kToolTimedOut);
        return;
      }
      if (silence > limits.answerSilenceMs) {
        run->Fail(kToolTimedOut);
        return;
      }
    } else {
      ReadToolOutput(readEnd, collected);
      if (take(collected)) return;
    }
    silence += ReaderNowMs() - note;
  }
}

template <typename T>
T* Begin(ToolRunState* run) {
  Convert::ExecuteParamBase* base = BeginToolReader(run, ReaderAttach::kAttach, false);
  if (!base) return nullptr;
  T* invocation = dynamic_cast<T*>(base);
  if (!invocation) run->Fail(kToolBadRun);
  return invocation;
}

void Reset(ToolRunContext* context) {
  if (context) context->Reset();
}

}  // namespace

bool SplitStreamSummary(const std::string& output, std::vector<std::wstring>* entries) {
  const std::size_t input = output.find("Input #0");
  const std::string summary = input == std::string::npos ? output : output.substr(input);
  const std::size_t end = summary.find("At least one output");
  if (end == std::string::npos) return false;
  const std::string text = summary.substr(0, end);
  entries->clear();
  constexpr std::size_t kWord = 6;  // "Stream"
  for (std::size_t at = text.find("Stream"); at != std::string::npos;) {
    const std::size_t next = text.find("Stream", at + kWord);
    entries->push_back(DecodeToolOutput(text.substr(at + kWord, next - at - kWord)));
    at = next;
  }
  return true;
}

bool ParseStreamEntries(const std::vector<std::wstring>& entries, FFmpegStreamFacts* facts) {
  bool found = false;
  for (const std::wstring& entry : entries) {
    const std::size_t video = entry.find(L"Video");
    const std::size_t audio = entry.find(L"Audio");
    if (video != std::wstring::npos &&
        !(!facts->frameRate.empty() && !facts->videoBitRate.empty())) {
      found |= ValueBefore(entry, video, L"fps", &facts->frameRate);
      found |= ValueBefore(entry, video, L"kb/s", &facts->videoBitRate);
    } else if (audio != std::wstring::npos && facts->audioBitRate.empty()) {
      found |= ValueBefore(entry, audio, L"kb/s", &facts->audioBitRate);
    }
  }
  facts->valid = true;
  return found;
}

win::DWORD ReadMediaInfoOutput(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  auto* invocation = Begin<Convert::MediaInfoParam>(run);
  if (!invocation) return 0;
  CollectUntil(
      run, invocation->Context(),
      [&](const std::string& collected) {
        if (collected.find("end") == std::string::npos) return false;
        if (invocation->Parse(DecodeToolOutput(collected))) run->Succeed();
        return true;
      },
      [&](win::DWORD exitCode) { invocation->noStream = exitCode == 0; });
  return 0;
}

win::DWORD ReadFFmpegInfoOutput(void* parameter) {
  auto* run = static_cast<ToolRunState*>(parameter);
  auto* invocation = Begin<Convert::FFmpegGetInfo>(run);
  if (!invocation) return 0;
  CollectUntil(
      run, invocation->Context(),
      [&](const std::string& collected) {
        std::vector<std::wstring> entries;
        if (!SplitStreamSummary(collected, &entries)) return false;
        if (invocation->Parse(entries)) run->Succeed();
        return true;
      },
      [](win::DWORD) {});
  return 0;
}

bool QueryAudioFacts(ToolRunContext* context, const std::wstring& file, MediaAudioInfo* target,
                     bool* noAudio) {
  Reset(context);
  Convert::ExecuteAudioParam query(file, context);
  const bool ran = query.Execute();
  if (noAudio) *noAudio = !ran && query.noStream;
  if (ran && query.parsed) {
    *target = query.info;
    return true;
  }
  return !ran && query.noStream;
}

bool QueryVideoFacts(ToolRunContext* context, const std::wstring& file, MediaVideoInfo* target) {
  Reset(context);
  Convert::ExecuteVideoParam query(file, context);
  if (!query.Execute() || !query.parsed) return false;
  *target = query.info;
  return true;
}

bool QueryGeneralFacts(ToolRunContext* context, const std::wstring& file,
                       MediaGeneralInfo* target) {
  Reset(context);
  Convert::ExecuteGeneralParam query(file, context);
  if (!query.Execute() || !query.parsed) return false;
  *target = query.info;
  return true;
}

bool ProbeStreams(ToolRunContext* context, const std::wstring& file, FFmpegStreamFacts* target) {
  Reset(context);
  TranscodeParams params;
  params.source = file;
  Convert::FFmpegGetInfo query(context, &params);
  if (!query.Execute() || !query.found) return false;
  *target = query.streamFacts;
  return true;
}

bool ProbeMediaFile(MediaInfoResult& result, const std::wstring& file, ToolRunContext* context) {
  if (file.empty() || !core::IsRegularFile(file)) return false;
  if (!QueryAudioFacts(context, file, &result.audio) ||
      !QueryVideoFacts(context, file, &result.video) ||
      !QueryGeneralFacts(context, file, &result.general)) {
    return false;
  }
  FFmpegStreamFacts streams;
  if (!ProbeStreams(context, file, &streams)) return false;

  // Completions, each of an empty value only. A file without sound keeps its empty audio
  // record: nothing is made up for a track that is not there.
  MediaVideoInfo& video = result.video;
  MediaAudioInfo& audio = result.audio;
  MediaGeneralInfo& general = result.general;
  if (video.frameRate.empty())
    video.frameRate = streams.frameRate.empty() ? L"20" : streams.frameRate;
  if (video.duration.empty() && !general.duration.empty()) video.duration = general.duration;
  if (audio.valid && audio.duration.empty() && !general.duration.empty()) {
    audio.duration = general.duration;
  }
  if (general.overallBitRate.empty() && !video.duration.empty()) {
    const double size = static_cast<double>(core::GetFileSize64(file));
    const double duration = LeadingReal(video.duration);
    if (size > 0 && duration != 0) general.overallBitRate = DefaultNumberText(size * 8 / duration);
  }
  if (video.bitRate.empty()) {
    if (!streams.videoBitRate.empty()) {
      video.bitRate = streams.videoBitRate;
    } else if (!general.overallBitRate.empty()) {
      video.bitRate = DefaultNumberText(LeadingReal(general.overallBitRate) * 0.8);
    }
  }
  if (audio.valid && audio.bitRate.empty()) {
    if (!streams.audioBitRate.empty()) {
      audio.bitRate = streams.audioBitRate;
    } else if (!general.overallBitRate.empty()) {
      audio.bitRate = DefaultNumberText(LeadingReal(general.overallBitRate) * 0.2);
    }
  }
  return !video.width.empty() && !video.height.empty() && !video.bitRate.empty() &&
         !video.frameRate.empty() && !video.format.empty() && !video.duration.empty() &&
         !video.pixelAspectRatio.empty() && !general.videoCount.empty();
}

}  // namespace media
