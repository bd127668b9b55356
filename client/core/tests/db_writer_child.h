// The second process of the database tests (db_writer.cpp) started with its stdout on a pipe,
// and the numbers it reports read back.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace core::testing {

class DbWriterChild {
 public:
  // Starts core_db_writer with `args` after the program name; Started() tells whether it ran.
  explicit DbWriterChild(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), QIRO_CORE_DB_WRITER);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    read_ = out[0];
  }
  ~DbWriterChild() {
    Kill();
    if (read_ >= 0) ::close(read_);
  }
  DbWriterChild(const DbWriterChild&) = delete;
  DbWriterChild& operator=(const DbWriterChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads what it reports until its last reported number is `wanted` or more: that number,
  // or -1 when it ended first.
  long ReadUntil(long wanted) {
    long done = 0;
    char chunk[256];
    while (done < wanted) {
      const ssize_t got = ::read(read_, chunk, sizeof chunk);
      if (got <= 0) return -1;
      reported_.append(chunk, static_cast<std::size_t>(got));
      const std::size_t end = reported_.rfind('\n');
      if (end == std::string::npos) continue;
      const std::size_t start = end == 0 ? std::string::npos : reported_.rfind('\n', end - 1);
      done = std::stol(reported_.substr(start == std::string::npos ? 0 : start + 1));
    }
    return done;
  }
  // SIGKILL, and waits for its end.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int read_ = -1;
  std::string reported_;
};

}  // namespace core::testing
