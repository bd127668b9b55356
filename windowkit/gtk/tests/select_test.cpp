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

TEST(SelectDisplayBackend, QiroHeadlessWinsOverADisplay) {
  const char* display = getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display to refuse";
  EXPECT_EQ(Probe({"HOME=/nonexistent", std::string("DISPLAY=") + display, "QIRO_HEADLESS=1"}),
            "headless");
  EXPECT_EQ(Probe({"HOME=/nonexistent", std::string("DISPLAY=") + display, "GDK_GL=disable",
                   "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"}),
            "gtk");
}

}  // namespace
