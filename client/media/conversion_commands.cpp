#include "client/media/conversion_commands.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "client/core/file_helpers.h"
#include "client/core/text.h"
#include "client/media/conversion_progress.h"
#include "client/media/number_text.h"
#include "platform/cmdline.h"

namespace Convert {

namespace {

// The transcode record only when both its source and output are set.
media::TranscodeParams* UsableParams(media::TranscodeParams* params) {
  return params && !params->source.empty() && !params->output.empty() ? params : nullptr;
}

// Runs an invocation's stored command under its context.
bool RunStored(ExecuteParamBase* invocation, win::LPTHREAD_START_ROUTINE reader) {
  media::ToolRunContext* context = invocation->Context();
  return media::RunCodecTool(reader, context->stopEvent, invocation->GetCommandLine(), invocation,
                             context->finishedEvent, &context->resultCode);
}

}  // namespace

ConvertParamBase::ConvertParamBase(media::ToolRunContext* context, const std::wstring& optionText,
                                   media::TranscodeParams* params)
    : ExecuteParamBase(context), transcode(UsableParams(params)), options(optionText) {}

FFmpegParam::FFmpegParam(media::ToolRunContext* context, const std::wstring& inputOptions,
                         const std::wstring& outputText, media::TranscodeParams* params)
    : ConvertParamBase(context, inputOptions, params), outputOptions(outputText) {}

media::ToolCommand FFmpegParam::BuildCommand() const {
  media::ToolCommand command;
  if (!transcode) return command;
  command.AddProgram(L"ffmpeg.exe")
      .AddOptions(L" " + options + L" -i ")
      .AddQuotedPath(transcode->source)
      .AddOptions(L" " + outputOptions + L" ")
      .AddQuotedPath(transcode->output);
  return command;
}

bool FFmpegParam::Execute() {
  if (!transcode || !Context()) return false;
  SetCommandLine(BuildCommand());
  return RunStored(this, media::ReadFFmpegProgress);
}

Mp4BoxParam::Mp4BoxParam(media::ToolRunContext* context, const std::wstring& optionText,
                         media::TranscodeParams* params)
    : ConvertParamBase(context, optionText, params) {}

Mp4BoxParam::Mp4BoxParam(media::ToolRunContext* context, const std::wstring& workFolder,
                         const std::wstring& hintOptions, media::TranscodeParams* params)
    : ConvertParamBase(context, L"-tmp \"" + workFolder + L"\" " + hintOptions + L" ", params),
      workFolder_(workFolder),
      hintOptions_(hintOptions) {}

media::ToolCommand Mp4BoxParam::BuildCommand() const {
  media::ToolCommand command;
  if (!transcode) return command;
  command.AddProgram(L"MP4Box.exe");
  if (workFolder_.empty()) {
    command.AddOptions(L" " + options + L" ");
  } else {  // the folder stays one argument, whatever its name holds
    command.AddOptions(L" -tmp ")
        .AddQuotedPath(workFolder_)
        .AddOptions(L" " + hintOptions_ + L"  ");
  }
  command.AddQuotedPath(transcode->source).AddOptions(L" -out ").AddQuotedPath(transcode->output);
  return command;
}

bool Mp4BoxParam::Execute() {
  if (!transcode || !Context()) return false;
  SetCommandLine(BuildCommand());
  return RunStored(this, media::ReadMp4BoxProgress);
}

}  // namespace Convert

namespace media {

namespace {

// The client's rule on a source value s against a preset value t with a floor: the preset's
// when the source's is higher (none below the floor), else the source's, at least the floor.
bool ClampToPreset(double source, double preset, double floor, double* result) {
  if (source > preset) {
    if (preset < floor) return false;
    *result = preset;
    return true;
  }
  *result = source > floor ? source : floor;
  return true;
}

bool ClampReal(const std::wstring& source, const std::wstring& preset, double floor,
               std::wstring* text, bool kilobits) {
  double value = 0;
  if (!ClampToPreset(LeadingReal(source), LeadingReal(preset), floor, &value)) return false;
  *text = FixedText(value, 2, 4) + (kilobits ? L"k" : L"");
  return true;
}

// No frame side reaches this; larger texts are refused before any product can overflow.
constexpr long long kMaxFrameSide = 1000000;

long long Even(long long value) { return value % 2 ? value + 1 : value; }

bool IsChannelCount(const std::wstring& text) {
  return text.size() == 1 && text[0] >= L'1' && text[0] <= L'8';
}

const wchar_t* ContainerOption(const std::wstring& formatKey) {
  if (formatKey == L"3gp") return L"  -f 3gp ";
  if (formatKey == L"mp4") return L"  -f mp4 ";
  return nullptr;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A value the server may hand FFmpeg: no way up or out of the Codec folder, no other drive.
bool IsSafeValue(const std::wstring& value) {
  if (value.find(L"..") != std::wstring::npos || value.find(L'\\') != std::wstring::npos) {
    return false;
  }
  for (std::size_t at = value.find(L'/'); at != std::wstring::npos; at = value.find(L'/', at + 1)) {
    if (at == 0 || at + 1 >= value.size() || !IsDigit(value[at - 1]) || !IsDigit(value[at + 1])) {
      return false;
    }
  }
  return true;
}

// The output options a server text may use, each with its count of values.
const std::map<std::wstring, int>& ServerOptionTable() {
  static const std::map<std::wstring, int> table = {
      // The preset's own options.
      {L"-vf", 1},
      {L"-vcodec", 1},
      {L"-bufsize", 1},
      {L"-maxrate", 1},
      {L"-crf", 1},
      {L"-coder", 1},
      {L"-flags", 1},
      {L"-flags2", 1},
      {L"-wpredp", 1},
      {L"-cmp", 1},
      {L"-partitions", 1},
      {L"-me_method", 1},
      {L"-me_range", 1},
      {L"-g", 1},
      {L"-keyint_min", 1},
      {L"-sc_threshold", 1},
      {L"-i_qfactor", 1},
      {L"-b_strategy", 1},
      {L"-qcomp", 1},
      {L"-qmin", 1},
      {L"-qmax", 1},
      {L"-qdiff", 1},
      {L"-bf", 1},
      {L"-refs", 1},
      {L"-directpred", 1},
      {L"-trellis", 1},
      {L"-subq", 1},
      {L"-r", 1},
      {L"-threads", 1},
      {L"-acodec", 1},
      {L"-ac", 1},
      {L"-ar", 1},
      {L"-ab", 1},
      {L"-f", 1},
      {L"-y", 0},
      // Codecs.
      {L"-c:v", 1},
      {L"-c:a", 1},
      {L"-codec:v", 1},
      {L"-codec:a", 1},
      {L"-profile:v", 1},
      {L"-level", 1},
      {L"-preset", 1},
      {L"-tune", 1},
      {L"-pix_fmt", 1},
      {L"-an", 0},
      {L"-strict", 1},
      // Rates.
      {L"-b", 1},
      {L"-b:v", 1},
      {L"-b:a", 1},
      {L"-minrate", 1},
      {L"-qscale", 1},
      {L"-q:v", 1},
      {L"-q:a", 1},
      // Sizes.
      {L"-s", 1},
      {L"-aspect", 1},
      // Filters.
      {L"-filter:v", 1},
      {L"-af", 1},
      {L"-filter:a", 1},
      // Containers.
      {L"-movflags", 1},
      {L"-brand", 1},
  };
  return table;
}

bool IsPhoneContainer(const std::wstring& name) {
  static const std::set<std::wstring> containers = {L"3gp", L"3g2", L"mp4", L"mov", L"ipod"};
  return containers.count(name) != 0;
}

// A regular file of non-zero size.
bool IsWrittenFile(const std::wstring& path) {
  return core::IsRegularFile(path) && core::GetFileSize64(path) > 0;
}

void RemoveFile(const std::wstring& path) { ::unlink(core::PathToOs(path).c_str()); }

void WriteCode(ToolRunContext* context, int code) {
  win::CritSecLock hold(context->lock);
  context->resultCode = code;
}

// The two runs of a conversion: `encode` (FFmpeg into the temporary file), then MP4Box with
// `mp4box` (null: its options could not be built) from the temporary file into the target.
template <typename Encode>
bool RunBothSteps(TranscodeParams* params, ToolRunContext* context, Encode encode,
                  const std::wstring& workFolder, const std::wstring* hintOptions) {
  if (!params || !context) return false;
  const std::wstring source = params->source;
  const std::wstring target = params->output;
  const std::wstring temporary = target + kTemporarySuffix;
  params->output = temporary;
  context->Reset();
  if (!encode() || !hintOptions) {
    RemoveFile(temporary);
    params->output = target;
    return false;
  }
  params->source = temporary;
  params->output = target;
  context->Reset();
  Convert::Mp4BoxParam mp4box(context, workFolder, *hintOptions, params);
  bool written = mp4box.Execute();
  RemoveFile(temporary);
  params->source = source;
  // A tool's word alone is no file: only a written target counts.
  if (written && !IsWrittenFile(target)) {
    WriteCode(context, kToolTimedOut);
    RemoveFile(target);
    written = false;
  }
  return written;
}

}  // namespace

bool FitFrameSize(const MediaVideoInfo& video, const core::TranscodePreset& preset,
                  std::wstring* width, std::wstring* height) {
  const long long w = LeadingInteger(video.width);
  const long long h = LeadingInteger(video.height);
  long long boxWidth = LeadingInteger(preset.v_width);
  const long long boxHeight = LeadingInteger(preset.v_height);
  if (w > kMaxFrameSide || h > kMaxFrameSide || boxWidth > kMaxFrameSide ||
      boxHeight > kMaxFrameSide) {
    return false;
  }
  const double display = static_cast<double>(w) * LeadingReal(video.pixelAspectRatio);
  if (!(display >= 0 && display <= kMaxFrameSide)) return false;
  const long long d = Even(static_cast<long long>(display));
  if (d <= 0 || h <= 0) return false;
  if (d < boxWidth && h < boxHeight) boxWidth = d;  // a source inside the box keeps its size
  long long fitWidth = 0;
  long long fitHeight = 0;
  if (boxHeight * d > boxWidth * h) {
    fitWidth = boxWidth;
    fitHeight = boxWidth * h / d;
  } else {
    fitHeight = boxHeight;
    fitWidth = boxHeight * d / h;
  }
  fitWidth = Even(fitWidth);
  fitHeight = Even(fitHeight);
  if (fitWidth <= 0 || fitHeight <= 0) return false;
  *width = std::to_wstring(fitWidth);
  *height = std::to_wstring(fitHeight);
  return true;
}

bool ClampFrameRate(const MediaVideoInfo& video, const core::TranscodePreset& preset,
                    std::wstring* rate) {
  return ClampReal(video.frameRate, preset.v_framerate, 8, rate, false);
}

bool ClampVideoBitRate(const MediaVideoInfo& video, const core::TranscodePreset& preset,
                       std::wstring* bitRate) {
  return ClampReal(video.bitRate, preset.v_bitrate, 50, bitRate, false);
}

bool ClampAudioBitRate(const MediaAudioInfo& audio, const core::TranscodePreset& preset,
                       std::wstring* bitRate) {
  return ClampReal(audio.bitRate, preset.a_bitrate, 8, bitRate, false);
}

bool ClampSampleRate(const MediaAudioInfo& audio, const core::TranscodePreset& preset,
                     std::wstring* rate) {
  double value = 0;
  if (!ClampToPreset(static_cast<double>(LeadingInteger(audio.samplingRate)),
                     static_cast<double>(LeadingInteger(preset.a_samplerate)), 8000, &value)) {
    return false;
  }
  *rate = std::to_wstring(static_cast<long long>(value));
  return true;
}

bool BuildFFmpegVideoOptions(const MediaInfoResult& facts, const core::TranscodePreset& preset,
                             std::wstring* options) {
  std::wstring width, height, rate, bitRate;
  if (!FitFrameSize(facts.video, preset, &width, &height) ||
      !ClampFrameRate(facts.video, preset, &rate) ||
      !ClampVideoBitRate(facts.video, preset, &bitRate)) {
    return false;
  }
  bitRate += L"k";
  *options = L" -vf scale=" + width + L":" + height +
             L",unsharp=3:3:1.0:0:0:0.0,format=yuv420p"
             L" -vcodec libx264 -bufsize " +
             bitRate + L" -maxrate " + bitRate +
             L" -crf 24 -coder 0 -flags +loop  -flags2 -wpred-dct8x8+mbtree -wpredp 0 -cmp +chroma"
             L" -partitions +parti8x8+partp8x8 -me_method hex -me_range 16  -g 250 -keyint_min 25"
             L" -sc_threshold 40 -i_qfactor 0.71 -b_strategy 2 -qcomp 0.6 -qmin 10 -qmax 51 -qdiff "
             L"4 -bf 0"
             L" -refs 1 -directpred 3 -trellis 0 -subq 6 -r " +
             rate + L" -threads 1 ";
  return true;
}

bool BuildFFmpegAudioOptions(const MediaInfoResult& facts, const core::TranscodePreset& preset,
                             std::wstring* options) {
  std::wstring bitRate, rate;
  if (!IsChannelCount(preset.a_channels) || !ClampAudioBitRate(facts.audio, preset, &bitRate) ||
      !ClampSampleRate(facts.audio, preset, &rate)) {
    return false;
  }
  *options =
      L" -acodec libfaac -ac " + preset.a_channels + L" -ar " + rate + L" -ab " + bitRate + L"k ";
  return true;
}

bool BuildFFmpegPresetOptions(const MediaInfoResult& facts, const core::TranscodePreset& preset,
                              std::wstring* inputOptions, std::wstring* outputOptions) {
  const wchar_t* container = ContainerOption(preset.formatKey);
  std::wstring video, audio;
  if (!container || !BuildFFmpegVideoOptions(facts, preset, &video) ||
      !BuildFFmpegAudioOptions(facts, preset, &audio)) {
    return false;
  }
  inputOptions->clear();
  *outputOptions = L" " + video + L" " + audio + L" " + container + L" -y ";
  return true;
}

bool Mp4BoxHintOptions(const core::TranscodePreset& preset, std::wstring* hint) {
  if (preset.formatKey == L"3gp") {
    *hint = L" -3gp ";
  } else if (preset.formatKey == L"mp4") {
    *hint = L" -isma ";
  } else {
    return false;
  }
  return true;
}

bool BuildMp4BoxOptions(const core::TranscodePreset& preset, const std::wstring& workFolder,
                        std::wstring* options) {
  std::wstring hint;
  if (!Mp4BoxHintOptions(preset, &hint)) return false;
  *options = L"-tmp \"" + workFolder + L"\" " + hint + L" ";
  return true;
}

bool AcceptServerFFmpegOptions(const std::wstring& options) {
  const std::vector<std::wstring> words = win::SplitArguments(options);
  if (words.empty()) return false;
  const auto& table = ServerOptionTable();
  for (std::size_t at = 0; at < words.size();) {
    const auto option = table.find(words[at]);
    if (option == table.end()) return false;  // "-i" and any bare word (an output) included
    const std::size_t values = static_cast<std::size_t>(option->second);
    if (at + values >= words.size() && values > 0) return false;  // a value is missing
    for (std::size_t v = 1; v <= values; ++v) {
      if (!IsSafeValue(words[at + v])) return false;
    }
    if (option->first == L"-f" && !IsPhoneContainer(words[at + 1])) return false;
    at += 1 + values;
  }
  return true;
}

bool AcceptServerMp4BoxOptions(const std::wstring& options) {
  const std::vector<std::wstring> words = win::SplitArguments(options);
  for (const std::wstring& word : words) {
    if (word.empty() || word[0] != L'-') return false;
  }
  return !words.empty();
}

bool RunFFmpeg(ToolRunContext* context, const std::wstring& inputOptions,
               const std::wstring& outputOptions, TranscodeParams* params) {
  if (!context) return false;
  context->Reset();
  Convert::FFmpegParam ffmpeg(context, inputOptions, outputOptions, params);
  return ffmpeg.Execute();
}

bool RunFFmpegWithPreset(const core::TranscodePreset& preset, ToolRunContext* context,
                         TranscodeParams* params) {
  if (!context || !params || !params->mediaRef) return false;
  context->Reset();
  std::wstring inputOptions, outputOptions;
  if (!BuildFFmpegPresetOptions(*params->mediaRef, preset, &inputOptions, &outputOptions)) {
    return false;
  }
  return RunFFmpeg(context, inputOptions, outputOptions, params);
}

bool TranscodeWithPreset(const std::wstring& workFolder, TranscodeParams* params,
                         const core::TranscodePreset& preset, ToolRunContext* context) {
  std::wstring hint;
  const bool hasHint = Mp4BoxHintOptions(preset, &hint);
  return RunBothSteps(
      params, context, [&] { return RunFFmpegWithPreset(preset, context, params); }, workFolder,
      hasHint ? &hint : nullptr);
}

bool TranscodeWithCommand(const std::wstring& mp4boxOptions, const std::wstring& workFolder,
                          TranscodeParams* params, const std::wstring& ffmpegOptions,
                          ToolRunContext* context) {
  return RunBothSteps(
      params, context, [&] { return RunFFmpeg(context, L"", ffmpegOptions, params); }, workFolder,
      &mp4boxOptions);
}

}  // namespace media
