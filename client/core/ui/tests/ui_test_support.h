// Shared pieces of the window tests: the skin in use, temporary folders and windows that
// appear during a call.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/utf8.h"
#include "windowkit/testing/test_driver.h"
#include "windowkit/uilib.h"

namespace uitest {

// The packed skin of the program folder.
inline void UseProgramSkin() {
  DuiLib::CPaintManagerUI::SetResourcePath(win::detail::FromUtf8(QIRO_DIST_DIR "/skin/"));
  DuiLib::CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
}

// Plain layout files in a folder.
inline void UseSkinFolder(const std::string& folder) {
  DuiLib::CPaintManagerUI::SetResourcePath(win::detail::FromUtf8(folder + "/"));
  DuiLib::CPaintManagerUI::SetResourceZip(L"");
}

// The text of a layout of the program's skin.
inline std::string ProgramLayout(const std::string& name) {
  std::ifstream in(std::string(QIRO_SOURCE_DIR "/skin/qiroRes/") + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qiro-ui-XXXXXX").string();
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
  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << content;
  }

 private:
  std::string path_;
};

// Runs `act` on every kit window that appears (sends "windowinit") while it lives.
class OnWindowInit {
 public:
  explicit OnWindowInit(std::function<void(DuiLib::CPaintManagerUI&)> act) {
    DuiLib::CPaintManagerUI::SetWindowInitObserver(std::move(act));
  }
  ~OnWindowInit() { DuiLib::CPaintManagerUI::SetWindowInitObserver(nullptr); }
  OnWindowInit(const OnWindowInit&) = delete;
  OnWindowInit& operator=(const OnWindowInit&) = delete;
};

}  // namespace uitest
