// Shared pieces of the window tests: the skin in use, temporary folders and windows that
// appear during a call.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/tests/temp_folder.h"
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

// A temporary folder of the test's own that files can be written into.
class TempFolder : public ::TempFolder {
 public:
  void Write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << content;
  }
};

// Runs `act` on every kit window that appears (sends "windowinit") while it lives.
using OnWindowInit = DuiLib::testing::WhenWindowShown;

}  // namespace uitest
