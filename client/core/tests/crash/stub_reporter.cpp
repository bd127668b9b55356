// Stands for the crash reporter in the crash handler's tests: appends one line to the file
// named by $CRASH_STUB_RECORD with what it was started with:
//   <arguments joined by blanks>|stdin=<null or other>|fds=<open descriptors>|session=<own or
//   shared>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("CRASH_STUB_RECORD");
  if (!record) return 2;
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  struct stat in;
  const bool null =
      fstat(0, &in) == 0 && S_ISCHR(in.st_mode) && major(in.st_rdev) == 1 && minor(in.st_rdev) == 3;
  line += null ? "|stdin=null" : "|stdin=other";
  std::string fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      fds += (fds.empty() ? "" : ",") + std::string(e->d_name);
    }
    closedir(dir);
  }
  line += "|fds=" + fds;
  line += getsid(0) == getpid() ? "|session=own" : "|session=shared";
  if (FILE* f = std::fopen(record, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  return 0;
}
