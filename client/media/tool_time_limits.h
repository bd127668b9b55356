// The time limits and paces of the Codec tool runs, and the real clock the readers keep them on.
//
// Every limit keeps the client's real value in the code; tests replace the whole set with
// SetToolTimeLimitsForTesting (scaled down), so that a 30 s limit runs in milliseconds.
//
// Readers pace themselves and time their limits on real monotonic time (ReaderNowMs,
// ReaderSleep), never on the layer's replaceable clock (platform/sync.h): a test that installs
// a ManualClock for its own retries must not make every probe give up at once.
#pragma once

#include "platform/wintypes.h"

namespace media {

struct ToolTimeLimits {
  // RunCodecTool: how long a tool may still run after its reader has ended before it is
  // terminated, and how long the runner then waits for it to go.
  win::DWORD toolExitGraceMs = 20000;
  win::DWORD terminateWaitMs = 200;
  // Readers that wait for an answer (MediaInfo, FFmpeg's stream summary): silence allowed.
  win::DWORD answerSilenceMs = 30000;
  // FFmpeg's progress reader: idle time allowed when nothing came and the output did not grow,
  // and when only one of the two happened.
  win::DWORD ffmpegIdleMs = 30000;
  win::DWORD ffmpegStallMs = 180000;
  // MP4Box's progress reader: silence allowed.
  win::DWORD mp4boxSilenceMs = 10000;
  // The photo tools' reader (GraphicsMagick's size answer): silence allowed.
  win::DWORD photoAnswerSilenceMs = 15000;
  // Poll rhythm of the MediaInfo pipe reader (RunPipedProcess), and of the RunCodecTool readers.
  win::DWORD pipeReaderPaceMs = 100;
  win::DWORD toolReaderPaceMs = 200;
};

// The limits in force (a copy: safe to read from any thread).
ToolTimeLimits CurrentToolTimeLimits();
// Replaces the limits and answers the previous ones (tests); ToolTimeLimits{} restores the
// client's values.
ToolTimeLimits SetToolTimeLimitsForTesting(const ToolTimeLimits& limits);

// Milliseconds of the real monotonic clock.
win::ULONGLONG ReaderNowMs();
// Sleeps `milliseconds` of real time; false when it ended early because the calling thread
// was asked to stop (platform/thread.h).
bool ReaderSleep(win::DWORD milliseconds);

}  // namespace media
