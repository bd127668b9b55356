// The crash reporter's command line (faultsend/faultsend_app.h): the client's crash handler
// passes the dump's path, but any program of the user can start faultsend with any
// arguments, and a path need not be UTF-8. The reporter packs and uploads the file it names
// and deletes it afterwards, so it must take exactly an existing regular ".dmp" file.
//
// Input: a first byte saying what to make in the fuzz folder under the name that follows
// ("f" a file, "d" a folder, anything else nothing), then the name's bytes; the path (fuzz
// folder + "/" + name) is split into arguments at each blank, as a shell would hand it over.
// Checked: the command line CWinApp::Run makes of the arguments names the same bytes, and
// IsDumpArgument accepts it exactly when those bytes name a regular file whose text after
// the last "." is "dmp". The packer gets that path as its last argument, after "--".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/core/text.h"
#include "faultsend/faultsend_app.h"
#include "faultsend/report.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"

namespace {

// Keeps what Run hands to InitInstance.
class ArgumentsSeen : public DuiLib::CWinApp {
 public:
  win::BOOL InitInstance() override {
    commandLine = m_lpCmdLine;
    return win::FALSE;
  }
  std::wstring commandLine;
};

std::vector<std::string> SplitAtBlanks(const std::string& text) {
  std::vector<std::string> arguments(1);
  for (char c : text) {
    if (c == ' ') {
      arguments.emplace_back();
    } else {
      arguments.back().push_back(c);
    }
  }
  return arguments;
}

bool NamesADump(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos && path.compare(dot + 1, std::string::npos, "dmp") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char make = static_cast<char>(data[0]);
  std::string name = qiro_fuzz::Bytes(data + 1, size - 1);
  name = name.substr(0, name.find('\0'));  // an argument ends at a zero byte
  const std::string path = qiro_fuzz::TempFolder() + "/" + name;

  // Only a plain name of the fuzz folder is made (and removed afterwards).
  const bool plain =
      !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
  bool made = false;
  if (plain && make == 'f') {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    made = fd >= 0;
    if (fd >= 0) ::close(fd);
  } else if (plain && make == 'd') {
    made = ::mkdir(path.c_str(), 0700) == 0;
  }

  std::vector<std::string> arguments = SplitAtBlanks(path);
  std::vector<char*> argv = {const_cast<char*>("faultsend")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ArgumentsSeen app;
  app.Run(static_cast<int>(argv.size() - 1), argv.data());

  FUZZ_CHECK(core::PathToOs(app.commandLine) == path);
  const bool dump = NamesADump(path);
  FUZZ_CHECK(faultsend::IsDumpArgument(app.commandLine) == dump);
  if (dump) {
    const std::vector<std::wstring> pack =
        faultsend::PackArguments(L"/a/archive.7z", L"/a/user.txt", app.commandLine);
    FUZZ_CHECK(pack.size() >= 4 && pack.back() == app.commandLine &&
               pack[pack.size() - 4] == L"--");
  }

  if (made) {
    if (make == 'd') {
      ::rmdir(path.c_str());
    } else {
      ::unlink(path.c_str());
    }
  }
  return 0;
}
