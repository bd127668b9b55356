// Codec/ffmpeg: the client's encoder command, run by this system's FFmpeg.
//
// Rewrites the few options of the old build that this FFmpeg refuses (ffmpeg_options.h) and
// then replaces itself with /usr/bin/ffmpeg (exec, not a child): the process id, its group and
// its name "ffmpeg" stay, so the client's pause, stop and end-of-session clean-up reach the
// encoder itself. QIRO_CODEC_FFMPEG names another program (tests).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/ffmpeg_options.h"

int main(int argc, char** argv) {
  const std::vector<std::string> rewritten =
      codec::RewriteFfmpegArguments(std::vector<std::string>(argv + 1, argv + argc));
  const char* chosen = std::getenv("QIRO_CODEC_FFMPEG");
  const std::string program = chosen && *chosen ? chosen : "/usr/bin/ffmpeg";

  std::vector<char*> args{argv[0]};
  for (const std::string& a : rewritten) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::fprintf(stderr, "ffmpeg: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}
