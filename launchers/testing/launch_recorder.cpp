// qiro_launch_recorder: the program that tests register for the client's scheme and for web
// addresses, in place of the client and of a browser. Each start writes its arguments (after
// the program's name), each followed by a zero byte, into a new file of the folder named by
// QIRO_RECORD_DIR, whose name begins with the start's time in nanoseconds, so that the files
// sort in the order of the starts. Exit code 0, or 2 without the folder.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* folder = std::getenv("QIRO_RECORD_DIR");
  if (!folder || !*folder) return 2;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char name[64];
  std::snprintf(name, sizeof name, "%020lld-%d",
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                static_cast<int>(getpid()));
  const std::string path = std::string(folder) + "/" + name;
  {
    std::ofstream out(path + ".part", std::ios::binary);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
  }
  return std::rename((path + ".part").c_str(), (path + ".args").c_str()) == 0 ? 0 : 2;
}
