// The media facts of a video file, and the MediaInfo probe that reads them.
//
// MediaInfo (Codec/MediaInfo) is asked three times per file with a text template: once for the
// audio stream, once for the video stream and once for the whole file. Each answer is the
// template's fields separated by ":" and closed by the literal "end". The parse rules below
// turn an answer into a record; the conversion's own queries use the same rules.
//
// All facts are wide texts, empty when MediaInfo gave nothing; numbers are kept as the text
// the rules produce. A record is filled by assignment of a whole record: a failed parse leaves
// its target as it was.
#pragma once

#include <string>

#include "client/media/tool_command.h"
#include "platform/sync.h"
#include "platform/wintypes.h"

namespace media {

struct MediaAudioInfo {
  std::wstring bitRate;       // kbit/s
  std::wstring channels;      //
  std::wstring samplingRate;  // Hz
  std::wstring format;        // as MediaInfo names it ("AAC")
  std::wstring duration;      // ms, as MediaInfo prints it
  bool valid = false;         // filled from an answer
};

struct MediaVideoInfo {
  std::wstring width;  // pixels
  std::wstring height;
  std::wstring bitRate;    // kbit/s
  std::wstring frameRate;  // frames per second, one decimal
  std::wstring format;
  std::wstring duration;  // ms
  std::wstring pixelAspectRatio;
  std::wstring scanType;  // for instance "Interlaced"
  bool valid = false;
};

struct MediaGeneralInfo {
  std::wstring overallBitRate;  // kbit/s
  std::wstring duration;        // ms
  std::wstring videoCount;      // number of video streams
  bool valid = false;
};

// Every media fact of one file; a plain value that its owner embeds.
struct MediaInfoResult {
  MediaAudioInfo audio;
  MediaVideoInfo video;
  MediaGeneralInfo general;
};

// The three query templates: the text after "--Inform=".
extern const wchar_t kAudioTemplate[];
extern const wchar_t kVideoTemplate[];
extern const wchar_t kGeneralTemplate[];

// ---- Parse rules ----
//
// The answer is split at every ":" (empty pieces kept), pieces counted from 0. The integer
// value of a piece is its leading decimal digits (0 for none); its kbit text is that value /
// 1000.0 written with the stream defaults (six digits of precision, no trailing zeros: 128000
// gives "128", 127999 "127.999", an empty piece "0").
//   audio    (more than 5 pieces)  bitRate = kbit text of 1; channels = 2 and samplingRate =
//            3, each cut before a first "/" less one character ("2 / 1" gives "2"); format 4;
//            duration 5. Piece 0 (the stream's index) is not used.
//   video    (more than 13 pieces) width = piece 13 when its integer value is larger than
//            piece 0's, else piece 0; height the same with 14 and 1 (a missing 14 counts 0);
//            bitRate = the first non-empty of 2, 10, 11, 12: "" for integer value 0, else its
//            kbit text ("" when all four are empty); frameRate = the integer value of the first
//            non-empty of 3, 4, 5 with one decimal ("29.970" gives "29.0"; all empty "0.0");
//            format 6, duration 7, pixelAspectRatio 8, scanType 9.
//   general  (more than 2 pieces)  overallBitRate = kbit text of 0; duration 1; videoCount 2.
// Each answers true and assigns the whole record (valid set) when the answer had enough
// pieces; otherwise false, and the target is untouched.
bool ParseAudioAnswer(const std::wstring& answer, MediaAudioInfo& target);
bool ParseVideoAnswer(const std::wstring& answer, MediaVideoInfo& target);
bool ParseGeneralAnswer(const std::wstring& answer, MediaGeneralInfo& target);

// ---- The probe ----

// The upload task's probe: set filePath, then run the queries one after another on the
// owner's worker thread. Each query is a complete MediaInfo run through RunPipedProcess
// (tool_runner.h) with ReadMediaInfoPipe as its reader:
//   <program folder>Codec/MediaInfo.exe --Inform=<template> "<filePath>"
// (the path is one argument, whatever it holds). A query answers 1 when the run ran to its
// end and this query's answer parsed, else 0; the record is written only by a successful
// parse. `answer` is emptied before each run, so a tool that gave no answer (a file without
// that stream: MediaInfo then prints a bare line and exits) never parses an earlier query's.
class MediaInfo {
 public:
  MediaInfo() = default;
  // Terminates a tool that a query still runs (EndRecordedTool).
  virtual ~MediaInfo();
  MediaInfo(const MediaInfo&) = delete;
  MediaInfo& operator=(const MediaInfo&) = delete;

  int QueryAudio(MediaAudioInfo& info);
  int QueryVideo(MediaVideoInfo& info);
  int QueryGeneral(MediaGeneralInfo& info);

  // The parse rules above, applied to `answer`.
  bool ParseAudio(MediaAudioInfo& info) const { return ParseAudioAnswer(answer, info); }
  bool ParseVideo(MediaVideoInfo& info) const { return ParseVideoAnswer(answer, info); }
  bool ParseGeneral(MediaGeneralInfo& info) const { return ParseGeneralAnswer(answer, info); }

  // The command a query runs with `queryTemplate`.
  ToolCommand QueryCommand(const wchar_t* queryTemplate) const;

  std::wstring filePath;  // the file to probe, set by the owner before the queries
  std::wstring answer;    // the answer of the last query, written by its reader

 protected:
  // Terminates the tool of the query in progress, when there is one (exit code 1): the
  // query then ends at once. Safe from any thread; answers whether a tool was recorded.
  bool EndRecordedTool();

 private:
  // Runs one query: empties `answer`, runs MediaInfo, true when it ran to its end.
  bool RunQuery(const wchar_t* queryTemplate);

  win::CRITICAL_SECTION toolLock_;  // guards the two handles
  win::HANDLE toolProcess_ = nullptr;
  win::HANDLE toolThread_ = nullptr;
};

// The reader of a MediaInfo query (a PipedReaderArgs* whose owner is the MediaInfo). It takes
// the output over and collects it, polling every pipeReaderPaceMs; once the collected bytes
// hold "end" anywhere it stores them (UTF-8) as the owner's `answer` and answers 1. It gives
// up (0) after answerSilenceMs without an answer, and at once when the tool has ended and
// its output is drained.
win::DWORD ReadMediaInfoPipe(void* args);

}  // namespace media
