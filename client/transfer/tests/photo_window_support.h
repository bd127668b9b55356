// The main window with the real photo list against the site emulator (list_window_support.h):
// the program folder holds the real gm and 7za, the member is logged in, and the album dialog
// is answered as a person would.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/transfer/album_select_dlg.h"
#include "client/transfer/photo_upload_list.h"
#include "client/transfer/tests/list_window_support.h"
#include "client/transfer/tests/photo_test_support.h"
#include "platform/message.h"

namespace transfer::testing {

// Answers the windows that appear while it lives: an album dialog gets `albumClick`
// ("select_ok" or "close") once the member's albums are in its combo (a person waits for them
// too); a message box gets the next of `boxClicks` ("ok", "cancle"), whose "caption|text" is
// kept.
class AlbumAnswers {
 public:
  explicit AlbumAnswers(std::wstring albumClick, std::vector<std::wstring> boxClicks = {})
      : albumClick_(std::move(albumClick)),
        boxClicks_(std::move(boxClicks)),
        watch_([this](DuiLib::CPaintManagerUI& window) { Shown(window); }) {
    current_ = this;
  }
  ~AlbumAnswers() { current_ = nullptr; }
  AlbumAnswers(const AlbumAnswers&) = delete;
  AlbumAnswers& operator=(const AlbumAnswers&) = delete;

  int Dialogs() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return dialogs_;
  }
  std::vector<std::wstring> Boxes() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return boxes_;
  }

 private:
  static constexpr win::UINT_PTR kTimer = 0x5A1;

  void Shown(DuiLib::CPaintManagerUI& window) {
    if (window.FindControl(L"album_select")) {
      std::lock_guard<std::mutex> hold(mutex_);
      ++dialogs_;
      dialog_ = &window;
      win::SetTimer(window.GetPaintWindow(), kTimer, 5, &AlbumAnswers::Look);
      return;
    }
    if (!window.FindControl(L"msg")) return;
    std::wstring click;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      boxes_.push_back(window.FindControl(L"caption")->GetText() + L"|" +
                       window.FindControl(L"msg")->GetText());
      if (boxClicks_.empty()) return;
      click = boxClicks_.front();
      boxClicks_.erase(boxClicks_.begin());
    }
    DuiLib::testing::UiDriver(window, false).Click(click);
  }
  // On the dialog's own thread, from its modal loop.
  static void Look(win::HWND window, win::UINT, win::UINT_PTR, win::DWORD) {
    AlbumAnswers* self = current_;
    if (!self || !self->dialog_) return;
    auto* combo = static_cast<DuiLib::CComboUI*>(
        self->dialog_->FindControl(L"album_select")->GetInterface(L"Combo"));
    if (self->albumClick_ == L"select_ok" && combo->GetCount() == 0) return;
    win::KillTimer(window, kTimer);
    DuiLib::testing::UiDriver(*self->dialog_, false).Click(self->albumClick_);
    self->dialog_ = nullptr;
  }

  static inline AlbumAnswers* current_ = nullptr;
  mutable std::mutex mutex_;
  std::wstring albumClick_;
  std::vector<std::wstring> boxClicks_;
  std::vector<std::wstring> boxes_;
  int dialogs_ = 0;
  DuiLib::CPaintManagerUI* dialog_ = nullptr;
  DuiLib::testing::WhenWindowShown watch_;
};

class PhotoWindowTest : public ListWindowTest<CPhotoUploadList, core::IPhotoUploadList,
                                              &core::ListControllers::photo> {
 protected:
  void SetUp() override {
    ListWindowTest::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(app_.Path("Codec"));
    std::filesystem::create_symlink("/usr/bin/gm", app_.Path("Codec/gm"));
    std::filesystem::create_symlink("/usr/bin/7za", app_.Path("Codec/7za"));
  }
  void TearDown() override {
    // An album dialog closed at once lets its list thread go on alone: it ends first.
    EXPECT_TRUE(PumpFor([] { return RunningAlbumListThreads() == 0; }));
    ListWindowTest::TearDown();
  }
  // Opens the main window with the photo list, the photo tab shown.
  CPhotoUploadList& OpenWindow(const std::wstring& commandLine = L"") {
    return OpenList(L"photoupload", commandLine);
  }
  // Logs the member in as the site's login page does (before the window opens).
  void LogInAs(const std::wstring& member) { LogIn(member, L"%E6%BC%94%E7%A4%BA"); }
  // A photo in the program folder made by gm: its path.
  std::wstring Photo(const std::string& name, int width = 120, int height = 90) {
    EXPECT_TRUE(MakePhoto(app_.Path(name), width, height));
    return app_.WidePath(name);
  }
  core::DbRows Stored() {
    core::DbRows rows;
    EXPECT_EQ(database_->Query(L"select localpath,albumid,progress,photoidentify,username from "
                               L"p_upload order by rowid",
                               rows),
              1);
    return rows;
  }
};

}  // namespace transfer::testing
