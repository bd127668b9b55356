// A small program that the process and shell tests start as a child. The first argument names
// what it does; each mode prints what the test checks.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cmdline.h"
#include "platform/utf8.h"

namespace {

// "fds=0,1,2 stdin=/dev/null,eof": the open descriptors and what standard input is.
int Report() {
  std::string fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 2;
  const int own = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
  }
  closedir(dir);
  char target[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/fd/0", target, sizeof target - 1);
  // Never block: a stdin that is not at its end shows as "data" or "open".
  pollfd pfd{0, POLLIN, 0};
  std::string input = "open";
  if (poll(&pfd, 1, 0) > 0) {
    char c;
    input = read(0, &c, 1) == 0 ? "eof" : "data";
  }
  std::printf("fds=%s stdin=%s,%s\n", fds.c_str(), n > 0 ? target : "?", input.c_str());
  return 0;
}

void AppendForever(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (;;) {
    if (write(fd, "x", 1) < 0) _exit(3);
    usleep(5000);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "report") return Report();
  if (mode == "args") {
    for (int i = 0; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (mode == "cmdline") {
    std::printf("%s\n", win::detail::ToUtf8(win::GetCommandLineW()).c_str());
    return 0;
  }
  if (mode == "cwd") {
    char buffer[PATH_MAX];
    std::printf("%s\n", getcwd(buffer, sizeof buffer) ? buffer : "?");
    return 0;
  }
  if (mode == "out-err") {
    std::fputs("out\n", stdout);
    std::fflush(stdout);
    std::fputs("err\n", stderr);
    return 0;
  }
  if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
  if (mode == "echo") {
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) {
      if (write(1, buffer, static_cast<size_t>(n)) != n) return 3;
    }
    return 0;
  }
  if (mode == "touch" && argc > 2) {
    const int fd = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    return fd >= 0 && close(fd) == 0 ? 0 : 3;
  }
  if (mode == "sleep") {
    for (;;) pause();
  }
  if (mode == "family" && argc > 2) {
    // A grandchild in the same group; both grow a file of their own while they run.
    const std::string dir = argv[2];
    const pid_t grandchild = fork();
    if (grandchild == 0) AppendForever(dir + "/grandchild");
    std::printf("%d\n", static_cast<int>(grandchild));
    std::fflush(stdout);
    AppendForever(dir + "/child");
  }
  std::fprintf(stderr, "process_peer: unknown mode '%s'\n", mode.c_str());
  return 100;
}
