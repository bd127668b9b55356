// Choosing the backend never ends the process: without a display, with a display that cannot
// be opened and with QIRO_HEADLESS=1 the headless backend is chosen.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the probe with exactly these environment entries; answers what it printed, or
// "exit N" / "signal N" when it did not end normally.
std::string Probe(const std::vector<std::string>& env) {
  int out[2];
  if (pipe(out) != 0) return "pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QIRO_SELECT_PROBE), nullptr};
    execve(QIRO_SELECT_PROBE, argv, envp.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "exit " + std::to_string(WEXITSTATUS(status));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(SelectDisplayBackend, WithoutAUsableDisplayTheHeadlessBackendIsChosen) {
  const std::string home = "HOME=/nonexistent";
  EXPECT_EQ(Probe({home}), "headless");
  // A display that nobody serves: GTK's checking call fails, the process goes on.
  EXPECT_EQ(Probe({home, "DISPLAY=:9876"}), "headless");
  EXPECT_EQ(Probe({home, "DISPLAY=", "WAYLAND_DISPLAY="}), "headless");
}

// What reaching this test's display takes: the display and the authority file that lets us
// in (a person's session and xvfb-run use one; without XAUTHORITY X reads ~/.Xauthority).
std::vector<std::string> DisplayAccess(const char* display) {
  std::vector<std::string> env = {"HOME=/nonexistent", std::string("DISPLAY=") + display};
  const char* authority = getenv("XAUTHORITY");
  const char* home = getenv("HOME");
  if (authority && *authority) {
    env.push_back(std::string("XAUTHORITY=") + authority);
  } else if (home && *home && access((std::string(home) + "/.Xauthority").c_str(), R_OK) == 0) {
    env.push_back(std::string("XAUTHORITY=") + home + "/.Xauthority");
  }
  return env;
}

TEST(SelectDisplayBackend, QiroHeadlessWinsOverADisplay) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display to refuse";
  std::vector<std::string> headless = DisplayAccess(display);
  headless.push_back("QIRO_HEADLESS=1");
  EXPECT_EQ(Probe(headless), "headless");
  std::vector<std::string> shown = DisplayAccess(display);
  for (const char* e : {"GDK_GL=disable", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"}) {
    shown.push_back(e);
  }
  EXPECT_EQ(Probe(shown), "gtk");
}

}  // namespace
