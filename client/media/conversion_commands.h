// The command lines of a conversion and the two drivers that run them.
//
// A conversion turns a local video into a 3gp or mp4 file for phones in two tool runs, both on
// the conversion task's worker thread through RunCodecTool (tool_runner.h):
//
//   1. FFmpeg encodes the source into "<target>.temp":
//        ffmpeg.exe <options> -i "<source>" <outputOptions> "<target>.temp"
//   2. MP4Box writes the final container from it into the target:
//        MP4Box.exe -tmp "<work folder>" <hint> "<target>.temp" -out "<target>"
//
// The options come from a local preset (TranscodeWithPreset: the preset's numbers fitted to
// the source's facts by the number rules below) or from the two texts the conversion server
// made for this file (TranscodeWithCommand). The work folder is KivoTemp under the program
// folder. Paths are always one argument each (tool_command.h), whatever they hold.
//
// Server texts come over plain HTTP: AcceptServerFFmpegOptions and AcceptServerMp4BoxOptions
// say which ones may run at all (the task falls back to the preset otherwise).
//
// Failures are false with the cause in the context's resultCode: 4 FFmpeg failed, 6 a time
// limit ran out or the target is missing or empty, 7 missing facts, 1 stopped. A preset that
// cannot be built (a container other than "3gp" or "mp4", numbers below the floors, a channel
// count other than 1 to 8) fails before any tool runs and leaves the code as it was.
//
// The drivers leave TranscodeParams as they found it; the temporary file is removed after
// MP4Box on every path and after a failed FFmpeg run; the target exists afterwards only when
// the driver answered true, as a regular file of non-zero size.
#pragma once

#include <string>

#include "client/core/conversion_presets.h"
#include "client/media/media_info.h"
#include "client/media/tool_runner.h"

namespace media {

// What a conversion works on; embedded in the conversion task.
struct TranscodeParams {
  std::wstring source;     // the source file; the MP4Box run sets it to the temporary file
  std::wstring output;     // the target; carries ".temp" while FFmpeg writes
  std::wstring formatKey;  // the container key, "3gp" or "mp4"
  std::wstring sizeKey;    // the size key of the preset
  MediaInfoResult* mediaRef = nullptr;  // the job's media facts (not owned)
};

constexpr const wchar_t* kTemporarySuffix = L".temp";

}  // namespace media

namespace Convert {

// A conversion run: its TranscodeParams (only when both its source and output are set, else
// none) and the options before " -i " (FFmpeg) or MP4Box's options.
class ConvertParamBase : public ExecuteParamBase {
 public:
  ConvertParamBase(media::ToolRunContext* context, const std::wstring& options,
                   media::TranscodeParams* params);

  media::TranscodeParams* transcode = nullptr;
  std::wstring options;
};

// One FFmpeg conversion run, read by ReadFFmpegProgress (conversion_progress.h).
class FFmpegParam : public ConvertParamBase {
 public:
  FFmpegParam(media::ToolRunContext* context, const std::wstring& inputOptions,
              const std::wstring& outputOptions, media::TranscodeParams* params);
  // Builds the command (the top of this file), stores it and runs it; false without running
  // when there is no transcode or no context.
  bool Execute() override;
  // The command Execute runs.
  media::ToolCommand BuildCommand() const;

  std::wstring outputOptions;  // between the source and the target
};

// One MP4Box run, read by ReadMp4BoxProgress (conversion_progress.h).
class Mp4BoxParam : public ConvertParamBase {
 public:
  // `options` as one text (its words split as Windows splits them).
  Mp4BoxParam(media::ToolRunContext* context, const std::wstring& options,
              media::TranscodeParams* params);
  // "-tmp" with `workFolder` as one argument, then `hintOptions`: the options text is
  // "-tmp \"<workFolder>\" <hintOptions> ", as BuildMp4BoxOptions writes it.
  Mp4BoxParam(media::ToolRunContext* context, const std::wstring& workFolder,
              const std::wstring& hintOptions, media::TranscodeParams* params);
  bool Execute() override;
  media::ToolCommand BuildCommand() const;

 private:
  std::wstring workFolder_;  // set by the second constructor
  std::wstring hintOptions_;
};

}  // namespace Convert

namespace media {

// ---- Number rules ----
//
// An integer is a text's leading digits (0 for none); a real its leading decimal number (0 for
// none). The source facts are the video and audio records of the job's MediaInfoResult.
//
//   FitFrameSize       the source's display width d (width x pixel aspect ratio, truncated, made
//                      even) and height h fitted into the preset's box (v_width x v_height); a
//                      source that fits inside keeps its own size. Odd results get 1 added.
//                      False for a result of 0 or less, or d or h of 0.
//   ClampFrameRate     the source's frame rate against the preset's v_framerate: the preset's
//                      when the source's is higher (false when that is below 8), else the
//                      source's, at least 8; two decimals, at least four characters ("8.00").
//   ClampVideoBitRate  the same with bitRate, v_bitrate and the floor 50 ("50.00").
//   ClampAudioBitRate  the same with the audio bitRate, a_bitrate and the floor 8.
//   ClampSampleRate    the same on integers with samplingRate, a_samplerate and the floor 8000,
//                      as a plain integer.
// A tie takes the source's side.
bool FitFrameSize(const MediaVideoInfo& video, const core::TranscodePreset& preset,
                  std::wstring* width, std::wstring* height);
bool ClampFrameRate(const MediaVideoInfo& video, const core::TranscodePreset& preset,
                    std::wstring* rate);
bool ClampVideoBitRate(const MediaVideoInfo& video, const core::TranscodePreset& preset,
                       std::wstring* bitRate);
bool ClampAudioBitRate(const MediaAudioInfo& audio, const core::TranscodePreset& preset,
                       std::wstring* bitRate);
bool ClampSampleRate(const MediaAudioInfo& audio, const core::TranscodePreset& preset,
                     std::wstring* rate);

// ---- Option builders ----

// " -vf scale=W:H,unsharp=3:3:1.0:0:0:0.0,format=yuv420p -vcodec libx264 -bufsize Bk
// -maxrate Bk -crf 24 ... -r R -threads 1 " (the encoder options of the client's old FFmpeg,
// which Codec/ffmpeg translates).
bool BuildFFmpegVideoOptions(const MediaInfoResult& facts, const core::TranscodePreset& preset,
                             std::wstring* options);
// " -acodec libfaac -ac <a_channels> -ar S -ab Ak "; false also for a channel count other
// than 1 to 8.
bool BuildFFmpegAudioOptions(const MediaInfoResult& facts, const core::TranscodePreset& preset,
                             std::wstring* options);
// Input options "" and output options " <video> <audio>   -f 3gp  -y " (or mp4, by the
// preset's formatKey); false for another container.
bool BuildFFmpegPresetOptions(const MediaInfoResult& facts, const core::TranscodePreset& preset,
                              std::wstring* inputOptions, std::wstring* outputOptions);
// MP4Box's hint for the preset's container: " -3gp " or " -isma "; false for another.
bool Mp4BoxHintOptions(const core::TranscodePreset& preset, std::wstring* hint);
// "-tmp \"<workFolder>\" " + the hint + " ".
bool BuildMp4BoxOptions(const core::TranscodePreset& preset, const std::wstring& workFolder,
                        std::wstring* options);

// ---- Server texts ----

// True when `options` (the server's trans_msg) is FFmpeg output options that may run: every
// word an option of a fixed table (the preset's own and the usual codec, rate, size, filter
// and container ones) followed by its count of values, no "-i", no value holding "..", "\" or
// a "/" that does not stand between two digits, and "-f" only for a phone container. Words
// are split as the tool will receive them.
bool AcceptServerFFmpegOptions(const std::wstring& options);
// True when every word of `options` (the server's normalize_msg) begins with "-".
bool AcceptServerMp4BoxOptions(const std::wstring& options);

// ---- Runs and drivers ----

// Resets the context and runs one FFmpegParam.
bool RunFFmpeg(ToolRunContext* context, const std::wstring& inputOptions,
               const std::wstring& outputOptions, TranscodeParams* params);
// Resets the context and runs FFmpeg with the preset's options for the facts behind
// params->mediaRef; false without a run when they cannot be built.
bool RunFFmpegWithPreset(const core::TranscodePreset& preset, ToolRunContext* context,
                         TranscodeParams* params);
// The two runs with the preset's options (see the top of this file).
bool TranscodeWithPreset(const std::wstring& workFolder, TranscodeParams* params,
                         const core::TranscodePreset& preset, ToolRunContext* context);
// The two runs with the server's texts: `ffmpegOptions` as FFmpeg's output options (no input
// options), `mp4boxOptions` after MP4Box's "-tmp". The caller has accepted both.
bool TranscodeWithCommand(const std::wstring& mp4boxOptions, const std::wstring& workFolder,
                          TranscodeParams* params, const std::wstring& ffmpegOptions,
                          ToolRunContext* context);

}  // namespace media
