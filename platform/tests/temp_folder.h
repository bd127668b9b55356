// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/utf8.h"

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qiro-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  std::wstring WidePath(const std::string& name = std::string()) const {
    return win::detail::FromUtf8(name.empty() ? path_ : Path(name));
  }

 private:
  std::string path_;
};

// While it lives, new temporary folders (TMPDIR) are made inside a folder of its own, which
// goes with everything in it at the end. For death tests: their child processes end with
// _exit and so never remove the folders they made, but they inherit TMPDIR.
class TempFolderRoot {
 public:
  TempFolderRoot() {
    const char* previous = getenv("TMPDIR");
    hadPrevious_ = previous != nullptr;
    if (previous) previous_ = previous;
    if (!root_.Path().empty()) setenv("TMPDIR", root_.Path().c_str(), 1);
  }
  ~TempFolderRoot() {
    if (hadPrevious_) {
      setenv("TMPDIR", previous_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TempFolderRoot(const TempFolderRoot&) = delete;
  TempFolderRoot& operator=(const TempFolderRoot&) = delete;

 private:
  TempFolder root_;
  std::string previous_;
  bool hadPrevious_ = false;
};
