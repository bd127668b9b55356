// Shared pieces of the window tests: the skin in use, temporary folders and windows that
// appear during a call.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

// Answers the message boxes that come up while it lives, one click each from `clicks` ("ok",
// "cancle"), and keeps "caption|text" of each. (It takes the kit's window observer, as
// ModalAnswers does: use one of the two in a test.)
class BoxAnswers {
 public:
  explicit BoxAnswers(std::vector<std::wstring> clicks) : clicks_(std::move(clicks)) {
    DuiLib::CPaintManagerUI::SetWindowInitObserver([this](DuiLib::CPaintManagerUI& box) {
      auto text = [&box](const wchar_t* name) {
        DuiLib::CControlUI* control = box.FindControl(name);
        return control ? control->GetText() : std::wstring();
      };
      std::wstring click;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        seen_.push_back(text(L"caption") + L"|" + text(L"msg"));
        if (clicks_.empty()) return;
        click = clicks_.front();
        clicks_.erase(clicks_.begin());
      }
      DuiLib::testing::UiDriver(box, false).Click(click);  // the box's own loop handles it
    });
  }
  ~BoxAnswers() { DuiLib::CPaintManagerUI::SetWindowInitObserver(nullptr); }
  BoxAnswers(const BoxAnswers&) = delete;
  BoxAnswers& operator=(const BoxAnswers&) = delete;
  std::vector<std::wstring> Seen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> clicks_;
  std::vector<std::wstring> seen_;
};

}  // namespace uitest
