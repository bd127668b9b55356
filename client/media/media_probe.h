// The probe before a conversion: a source file's media facts, read under the conversion's run
// context so that the user can pause and stop it like the conversion itself.
//
// ProbeMediaFile fills the task's MediaInfoResult (media_info.h) in four tool runs of
// RunCodecTool (tool_runner.h), each after a Reset of the context:
//   1-3. MediaInfo's audio, video and general queries (Convert::Execute*Param):
//          MediaInfo.exe --Inform=<template> "<file>"
//        read by ReadMediaInfoOutput up to the answer's closing "end", parsed by the rules of
//        media_info.h;
//   4.   FFmpeg's stream summary (Convert::FFmpegGetInfo): ffmpeg.exe -i "<file>", which
//        prints the summary and then complains "At least one output file must be specified";
//        ReadFFmpegInfoOutput cuts the summary into its "Stream" entries, and the frame rate
//        and the video and audio bit rates are read from them (FFmpegStreamFacts).
// It then fills what is still empty: the video frame rate from FFmpeg (else "20"), the
// durations from the general record, the overall bit rate from the file's size, and the bit
// rates from FFmpeg (else 0.8 and 0.2 of the overall one). It succeeds only when the video's
// width, height, bit rate, frame rate, format, duration and pixel aspect ratio and the general
// video count are all known.
//
// A file without a sound track: MediaInfo answers the audio query with a bare line and exits
// 0. That is no failure; the audio record stays empty (not valid), nothing of it is completed,
// and the probe goes on. A MediaInfo that hangs, fails or answers nonsense still fails the
// probe, as do the other queries.
//
// Readers pace themselves by toolReaderPaceMs and give up after answerSilenceMs without an
// answer (code 6), at once when the tool has ended without one; a stop ends them with code 1.
// Every failure is a false result with the last run's cause in the context's resultCode; the
// records already filled stay filled.
#pragma once

#include <string>
#include <vector>

#include "client/media/conversion_commands.h"
#include "client/media/media_info.h"
#include "client/media/tool_runner.h"

namespace Convert {

// One MediaInfo query of a file: "MediaInfo.exe --Inform=" and then what AppendCommandLine
// adds. Execute runs it with ReadMediaInfoOutput, which hands the answer to Parse.
class MediaInfoParam : public ExecuteParamBase {
 public:
  MediaInfoParam(const std::wstring& filePath, media::ToolRunContext* context);
  // Appends its template, a blank and the quoted file to the command, and runs it.
  bool Execute() override;
  // The answer (up to its "end"), decoded; true when it held the query's fields.
  virtual bool Parse(const std::wstring& answer) = 0;
  // Appends `text` to the command; nothing without a command.
  void AppendCommandLine(const std::wstring& text);

  const std::wstring& FilePath() const { return filePath_; }
  // Set by the reader when MediaInfo exited with code 0 without any answer: the file has no
  // stream of the query's kind.
  bool noStream = false;

 protected:
  virtual const wchar_t* Template() const = 0;

 private:
  std::wstring filePath_;
  media::ToolCommand pending_;  // the command being built
};

class ExecuteAudioParam : public MediaInfoParam {
 public:
  using MediaInfoParam::MediaInfoParam;
  bool Parse(const std::wstring& answer) override;
  bool parsed = false;
  media::MediaAudioInfo info;

 protected:
  const wchar_t* Template() const override { return media::kAudioTemplate; }
};

class ExecuteVideoParam : public MediaInfoParam {
 public:
  using MediaInfoParam::MediaInfoParam;
  bool Parse(const std::wstring& answer) override;
  bool parsed = false;
  media::MediaVideoInfo info;

 protected:
  const wchar_t* Template() const override { return media::kVideoTemplate; }
};

class ExecuteGeneralParam : public MediaInfoParam {
 public:
  using MediaInfoParam::MediaInfoParam;
  bool Parse(const std::wstring& answer) override;
  bool parsed = false;
  media::MediaGeneralInfo info;

 protected:
  const wchar_t* Template() const override { return media::kGeneralTemplate; }
};

}  // namespace Convert

namespace media {

// What FFmpeg's summary says of the streams: the numbers as it printed them, blanks removed.
struct FFmpegStreamFacts {
  std::wstring frameRate;     // fps of the first video stream
  std::wstring videoBitRate;  // kb/s of the first video stream
  std::wstring audioBitRate;  // kb/s of the first audio stream
  bool valid = false;         // a summary was parsed
};

// The "Stream" entries of FFmpeg's output: the text from "Input #0" up to "At least one
// output" cut at every "Stream" (the text before the first one dropped). False while that
// complaint has not come (the summary is not complete yet).
bool SplitStreamSummary(const std::string& output, std::vector<std::wstring>* entries);
// Reads the facts from the entries: an entry holding "Video", while the video values are not
// both known, gives the frame rate before "fps" and the bit rate before "kb/s" (each the text
// after the last "," before the word); otherwise an entry holding "Audio" gives the audio bit
// rate the same way while it is unknown. Answers whether any value was found.
bool ParseStreamEntries(const std::vector<std::wstring>& entries, FFmpegStreamFacts* facts);

}  // namespace media

namespace Convert {

// FFmpeg's stream summary of a file, read by ReadFFmpegInfoOutput.
class FFmpegGetInfo : public FFmpegParam {
 public:
  FFmpegGetInfo(media::ToolRunContext* context, media::TranscodeParams* params);
  // ffmpeg.exe -i "<source>"; false without running for an empty source.
  bool Execute() override;
  // ParseStreamEntries into streamFacts (found: a value came); always true.
  bool Parse(const std::vector<std::wstring>& entries);

  media::FFmpegStreamFacts streamFacts;
  bool found = false;

 private:
  std::wstring source_;
};

}  // namespace Convert

namespace media {

// The readers (their parameter is the run's ToolRunState*); both attach without advancing the
// callback cursor and run with or without a context.
win::DWORD ReadMediaInfoOutput(void* parameter);
win::DWORD ReadFFmpegInfoOutput(void* parameter);

// One query each after a Reset of the context: true, with the target written, when it ran and
// parsed. QueryAudioFacts is also true for a file without a sound track, the target untouched
// (`noAudio` says so, when given).
bool QueryAudioFacts(ToolRunContext* context, const std::wstring& file, MediaAudioInfo* target,
                     bool* noAudio = nullptr);
bool QueryVideoFacts(ToolRunContext* context, const std::wstring& file, MediaVideoInfo* target);
bool QueryGeneralFacts(ToolRunContext* context, const std::wstring& file, MediaGeneralInfo* target);
// FFmpeg's summary after a Reset: true, with `target` written, when it ran and gave a value.
bool ProbeStreams(ToolRunContext* context, const std::wstring& file, FFmpegStreamFacts* target);

// The probe above. False for an empty path or a file that does not exist.
bool ProbeMediaFile(MediaInfoResult& result, const std::wstring& file, ToolRunContext* context);

}  // namespace media
