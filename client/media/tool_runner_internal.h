// What the two runners (tool_runner.cpp, tool_runner_piped.cpp) share.
#pragma once

#include "platform/wintypes.h"

namespace media {
namespace internal {

// RunCodecTool's pipe holds 1 MiB, so that a tool rarely blocks on output not yet read.
constexpr win::DWORD kToolPipeBytes = 1048576;

// True while the process (or main-thread) handle names a tool that still runs.
bool StillActive(win::HANDLE h);
// Terminates a tool's main thread (its whole group) and its process, each when still active.
void TerminateTool(win::HANDLE toolThread, win::HANDLE toolProcess, win::UINT exitCode);
// Waits until a reader thread has ended. When the calling thread is being stopped (its waits
// end at once), the reader is asked to stop too and waited for on real time: the reader
// works on records of the caller's stack.
void EnsureThreadEnded(win::HANDLE thread);

}  // namespace internal
}  // namespace media
