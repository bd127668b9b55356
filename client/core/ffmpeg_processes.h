// Ending the conversions' encoders when the client exits.
//
// KillFfmpegProcesses terminates (exit code 1) every process named "ffmpeg.exe" (compared as
// process names are: ".exe" dropped, case ignored) whose parent is this process, that is the
// encoders the client started itself, and waits until each has ended. Processes of that name
// that other programs started, the client's grandchildren among them, are left alone. It
// answers how many it terminated.
#pragma once

namespace core {

int KillFfmpegProcesses();

}  // namespace core
