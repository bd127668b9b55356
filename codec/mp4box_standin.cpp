// Codec/MP4Box: writes the final 3gp or mp4 container of a conversion, from the encoder's
// temporary file, over an FFmpeg stream copy.
//
// Accepted, in any order (and nothing else):
//   -tmp DIR    the work folder for the file being written (else the target's folder)
//   -3gp        write a 3GPP file (brand 3gp6)
//   -isma       write an MP4 file (brand isom)
//   -out FILE   the target (else the input is rewritten in place)
//   one input file
// Neither hint: the target's extension decides (.3gp and .3g2 give 3GPP, anything else MP4).
// Anything else, a second input or an option without its value: one error line, exit 1.
//
// Progress goes to standard output as records "ISO File Writing: |<bar>| (NN/100)\r", the bar
// one '=' per 5 percent: the share of the input's duration ("Duration:" of FFmpeg's own run)
// that FFmpeg has written, capped at 97 until the target is complete and in place; only then
// "(100/100)" and exit 0. A failure prints an error line (never a progress record) and exits 1;
// the target is then left as it was.
//
// FFmpeg runs as a child in this program's process group and dies with it (parent-death
// signal), so suspending or ending the group suspends or ends the copy. QIRO_CODEC_FFMPEG
// names another FFmpeg (tests). QIRO_MP4BOX_HOOK plays the endings a conversion must survive:
//   stall99  target written, then 99 and silence, alive
//   stop97   97 and silence, alive, nothing written
//   linger   target written, 100, never exits
//   fail98   98, nothing written, exit 1
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

struct Request {
  std::string tmpDir;
  std::string input;
  std::string output;
  std::string format;  // "3gp" or "mp4"; empty: by the target's extension
};

// One error line, exit code 1. The line never reads as a progress record, whatever names it
// holds (a folder "100)" in a path).
int Refuse(std::string message) {
  for (std::size_t at; (at = message.find("/100)")) != std::string::npos;) {
    message.insert(at + 4, " ");
  }
  std::fflush(stdout);
  std::fprintf(stderr, "MP4Box: %s\n", message.c_str());
  return 1;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FormatByExtension(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "mp4";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "3gp" || ext == "3g2" ? "3gp" : "mp4";
}

// Answers an empty text and fills `request`, or the reason for refusing the arguments.
std::string Parse(int argc, char** argv, Request* request) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-tmp" || arg == "-out") {
      if (i + 1 >= argc) return arg + " needs a value";
      (arg == "-tmp" ? request->tmpDir : request->output) = argv[++i];
    } else if (arg == "-3gp") {
      request->format = "3gp";
    } else if (arg == "-isma") {
      request->format = "mp4";
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (!request->input.empty()) {
      return "a second input " + arg;
    } else {
      request->input = arg;
    }
  }
  if (request->input.empty()) return "no input file";
  if (request->output.empty()) request->output = request->input;
  if (request->format.empty()) request->format = FormatByExtension(request->output);
  if (request->tmpDir.empty()) request->tmpDir = Folder(request->output);
  return std::string();
}

void ShowProgress(int percent) {
  const std::string bar(static_cast<std::size_t>(percent / 5), '=');
  std::printf("ISO File Writing: |%-20s| (%02d/100)\r", bar.c_str(), percent);
  std::fflush(stdout);
}

[[noreturn]] void StayAlive() {
  for (;;) pause();
}

// "Duration: 00:01:02.50," in FFmpeg's report of its input: microseconds, or -1.
long long ParseDuration(const std::string& line) {
  const std::size_t at = line.find("Duration: ");
  int h = 0;
  int m = 0;
  double s = 0;
  if (at == std::string::npos ||
      std::sscanf(line.c_str() + at + 10, "%d:%d:%lf", &h, &m, &s) != 3) {
    return -1;
  }
  return static_cast<long long>(((h * 60.0 + m) * 60.0 + s) * 1e6);
}

// Splits what came from a pipe into lines; answers the complete ones.
std::vector<std::string> TakeLines(std::string* pending) {
  std::vector<std::string> lines;
  std::size_t end;
  while ((end = pending->find_first_of("\r\n")) != std::string::npos) {
    lines.push_back(pending->substr(0, end));
    pending->erase(0, end + 1);
  }
  return lines;
}

// Runs FFmpeg's stream copy of `input` into `temporary`, showing its progress; answers true
// when it succeeded, else false with the reason in *failure.
bool CopyStreams(const std::string& ffmpeg, const Request& request, const std::string& temporary,
                 std::string* failure) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    *failure = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  const std::vector<std::string> args = {
      ffmpeg, "-nostdin", "-hide_banner", "-y",           "-i",        request.input, "-map",   "0",
      "-c",   "copy",     "-f",           request.format, "-progress", "pipe:1",      temporary};
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    *failure = std::string("cannot start FFmpeg: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    // Same process group as this program; and no orphan when this program is killed alone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ffmpeg.c_str(), argv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", ffmpeg.c_str(), std::strerror(errno));
    _exit(1);
  }
  close(out[1]);
  close(err[1]);

  long long durationUs = -1;
  long long writtenUs = 0;
  int shown = 0;  // main showed 0 before the copy began
  auto show = [&] {
    if (durationUs <= 0) return;
    const int percent = static_cast<int>(std::clamp(writtenUs * 100 / durationUs, 0LL, 97LL));
    if (percent != shown) ShowProgress(shown = percent);
  };
  std::string pendingOut;
  std::string pendingErr;
  std::deque<std::string> lastErrors;  // FFmpeg's last words, for a failure
  // Its report (with the duration) before its progress, when both are waiting.
  pollfd fds[2] = {{err[0], POLLIN, 0}, {out[0], POLLIN, 0}};
  int openPipes = 2;
  while (openPipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        close(p.fd);
        p.fd = -1;
        --openPipes;
        continue;
      }
      std::string& pending = p.fd == out[0] ? pendingOut : pendingErr;
      pending.append(buffer, static_cast<std::size_t>(n));
      for (const std::string& line : TakeLines(&pending)) {
        if (&pending == &pendingErr) {
          if (durationUs < 0 && (durationUs = ParseDuration(line)) > 0) show();
          if (!line.empty()) lastErrors.push_back(line);
          if (lastErrors.size() > 3) lastErrors.pop_front();
        } else if (line.rfind("out_time_us=", 0) == 0) {
          writtenUs = std::atoll(line.c_str() + 12);
          show();
        }
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *failure = "writing " + request.format + " failed";
  for (const std::string& line : lastErrors) *failure += ": " + line;
  return false;
}

bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[65536];
  ssize_t n;
  while (ok && (n = read(in, buffer, sizeof buffer)) != 0) {
    ok = n > 0 && write(out, buffer, static_cast<std::size_t>(n)) == n;
  }
  ok = ok && fsync(out) == 0;
  close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

// Puts the written file in the target's place, whole or not at all: a rename, or across file
// systems a copy beside the target that is then renamed.
bool PlaceOutput(const std::string& temporary, const std::string& output, std::string* failure) {
  if (rename(temporary.c_str(), output.c_str()) == 0) return true;
  if (errno != EXDEV) {
    *failure = "cannot write " + output + ": " + std::strerror(errno);
    return false;
  }
  const std::string beside = output + ".mp4box-part";
  if (!CopyFile(temporary, beside) || rename(beside.c_str(), output.c_str()) != 0) {
    *failure = "cannot write " + output + ": " + std::strerror(errno);
    unlink(beside.c_str());
    return false;
  }
  unlink(temporary.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  const std::string refused = Parse(argc, argv, &request);
  if (!refused.empty()) return Refuse(refused);
  const char* hookSetting = std::getenv("QIRO_MP4BOX_HOOK");
  const std::string hook = hookSetting ? hookSetting : "";
  if (!hook.empty() && hook != "stall99" && hook != "stop97" && hook != "linger" &&
      hook != "fail98") {
    return Refuse("unknown QIRO_MP4BOX_HOOK " + hook);
  }
  struct stat st;
  if (stat(request.input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return Refuse("cannot open " + request.input);
  }
  if (stat(request.tmpDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(request.tmpDir.c_str(), W_OK) != 0) {
    return Refuse("cannot write in " + request.tmpDir);
  }

  ShowProgress(0);
  if (hook == "stop97" || hook == "fail98") {
    ShowProgress(hook == "stop97" ? 97 : 98);
    if (hook == "stop97") StayAlive();
    return Refuse("writing failed (" + hook + ")");
  }

  std::string temporary = request.tmpDir + "/.mp4box-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return Refuse("cannot write in " + request.tmpDir + ": " + std::strerror(errno));
  close(fd);
  const char* chosen = std::getenv("QIRO_CODEC_FFMPEG");
  const std::string ffmpeg = chosen && *chosen ? chosen : "/usr/bin/ffmpeg";
  std::string failure;
  if (!CopyStreams(ffmpeg, request, temporary, &failure) ||
      !PlaceOutput(temporary, request.output, &failure)) {
    unlink(temporary.c_str());
    std::printf("\n");
    return Refuse(failure);
  }
  if (hook == "stall99") {
    ShowProgress(99);
    StayAlive();
  }
  ShowProgress(100);
  std::printf("\n");
  std::fflush(stdout);
  if (hook == "linger") StayAlive();
  return 0;
}
