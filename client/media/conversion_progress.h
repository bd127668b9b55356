// Following a conversion's two tool runs: the readers of FFmpeg's and MP4Box's output.
//
// Both are RunCodecTool readers (the contract in tool_runner.h) that attach with the callback
// cursor's advance, so the FFmpeg run reports to the task's first progress callback and the
// MP4Box run to its second. They need a context (code 7 without one) and pace themselves on
// real time (toolReaderPaceMs).
//
// ReadFFmpegProgress (the invocation is a Convert::FFmpegParam with its transcode and a valid
// video record behind mediaRef, else code 7). Each pass it waits up to one pace for FFmpeg's
// exit: exit code 0 reports 100 % and succeeds, another code ends with 4. Otherwise it reads
// what FFmpeg printed and takes the last complete progress record
//     ... time=00:01:30.50 bitrate= 312.4kbits/s ...
// The percent is the record's time against the source's duration (capped at 0 .. 100; a time
// of 7 characters or fewer keeps the last percent); the bit rate is the average of the records'
// bit rates (the source's when none counted). Each record found reports {percent, elapsed ms,
// bit rate}; 100 % ends with success. A pass is active when the output file grew or a
// record's time advanced: FFmpeg grows mp4 and 3gp files in 256 KiB steps, so a small output
// moves by its records alone. Inactive passes count towards the limits: ffmpegIdleMs when
// nothing came at all, ffmpegStallMs when only text without progress came (code 6). A run
// longer than ten times the source's duration ends with 6 too.
//
// ReadMp4BoxProgress (a Convert::Mp4BoxParam). Progress records "|====| (NN/100)" report
// {NN, not measured, 0}. MP4Box has finished when it has exited or has been silent for
// mp4boxSilenceMs: it succeeds when its largest value was 98 or more and it did not exit
// with a non-zero code (reporting 100 % once when it had not printed it), else code 6. A
// value of 100 is not the end by itself: an exit code that says otherwise still fails.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace media {

// The thread routines (their parameter is the run's ToolRunState*).
win::DWORD ReadFFmpegProgress(void* parameter);
win::DWORD ReadMp4BoxProgress(void* parameter);

// One complete FFmpeg progress record: the texts after "time=" up to " bitrate=", and after
// " bitrate=" up to "kbits/s".
struct FFmpegProgressRecord {
  std::string time;
  std::string bitRate;
};

// Collects FFmpeg's output as it arrives, in pieces of any size, and hands out the last
// complete record. What follows that record stays for the next pieces; a text without any
// record is kept (its last 64 KiB).
class FFmpegProgressScanner {
 public:
  void Append(const std::string& bytes);
  // The last complete record collected so far; the text through it is dropped. False, and
  // the text kept, when there is none.
  bool TakeLastRecord(FFmpegProgressRecord* record);

 private:
  std::string collected_;
};

// The seconds of a record's time: hours * 3600 + minutes * 60 + seconds for a text longer
// than 7 characters with three ":" pieces ("00:01:30.50" gives 90.5); 0 otherwise.
double ProgressSeconds(const std::string& time);

// Collects MP4Box's output and hands out the value of its last complete "| (NN/100)" record
// (a value text of fewer than 10 characters, read as a real).
class Mp4BoxProgressScanner {
 public:
  void Append(const std::string& bytes);
  // The last complete record's value; the text through it is dropped. False when none came.
  bool TakeLastValue(double* value);

 private:
  std::string collected_;
};

}  // namespace media
