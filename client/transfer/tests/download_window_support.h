// The main window with the real download list against the site emulator: a program folder,
// cookie store, registry, database and temporary folder of the test's own, the program's skin,
// the emulator's site.ini, doubles for the three other lists and a statistics thread that
// records the codes it gets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "client/transfer/tests/transfer_site_fixture.h"
#include "client/transfer/video_download_list.h"

namespace transfer::testing {

// Handles the calling thread's messages until `done` holds or `seconds` of real time passed.
template <typename Done>
bool PumpFor(Done done, int seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    DuiLib::testing::UiDriver::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  DuiLib::testing::UiDriver::Pump();
  return true;
}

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

inline std::vector<int> StatisticsCodes() { return uitest::StatisticsRecord::Instance().Codes(); }

class DownloadWindowTest : public TransferSiteTest, public uitest::MainWindowHarness {
 protected:
  void SetUp() override {
    TransferSiteTest::SetUp();
    if (HasFatalFailure()) return;
    Start(Site().SiteIni());
    app_.Write("version.ini", "[version]\nqiro=20900\n");
    core::SetTempDirForTesting(app_.WidePath("tmp"));
    std::filesystem::create_directories(app_.Path("tmp"));
  }
  void TearDown() override {
    CloseWindow();
    if (clockInstalled_) win::SetClock(previousClock_);
    core::SetTempDirForTesting(L"");
    Finish();
    TransferSiteTest::TearDown();
  }

  // Retries wait on the manual clock from here on (install it before any worker runs).
  void UseManualClock() {
    previousClock_ = win::SetClock(&clock_);
    clockInstalled_ = true;
  }

  // Opens the main window with the download list (`before` runs on its database first).
  CVideoDownloadList& OpenWindow(const std::wstring& commandLine = L"") {
    core::MainWndOptions options = Options(commandLine);
    auto others = options.lists;
    options.lists = [this, others](DuiLib::CPaintManagerUI& owner) {
      core::ListControllers lists = others(owner);
      auto list = std::make_unique<CVideoDownloadList>(&owner, database_.get());
      list_ = list.get();
      lists.download = std::move(list);
      return lists;
    };
    Open(std::move(options));
    EXPECT_TRUE(Ui().Click(L"videodownload"));  // the download tab is shown
    return *list_;
  }
  // Destroys the window and its lists (as the end of the client does), the tasks with them.
  void CloseWindow() {
    window_.reset();
    list_ = nullptr;
  }

  // Serves a video on the media host for the play page ".../v/<name>.html": its page address.
  std::wstring ServePage(const std::string& name, const std::string& bytes,
                         const std::string& title = "") {
    ServeVideo(name, bytes);
    if (!title.empty()) {
      EXPECT_TRUE(Site().ServeFile("media", "/flv/" + name + ".title", title));
    }
    return win::Utf8ToWide(Site().HttpUrl("main", "/v/" + name + ".html"));
  }
  std::string DownloadPath(const std::string& name) const {
    return app_.Path("Kivodownload/" + name);
  }

  // The download folder's files and sizes, for failure messages.
  std::string ListFolder() const {
    std::string names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(app_.Path("Kivodownload"), ec)) {
      names += e.path().filename().string() + " (" +
               std::to_string(e.is_regular_file() ? e.file_size() : 0) + ") ";
    }
    return names;
  }

  VDownloadData* Task(int index) const { return list_ ? list_->GetTask(index) : nullptr; }
  DuiLib::CControlUI* Cell(int index, const wchar_t* name) {
    DuiLib::CListUI* list = list_->GetList();
    DuiLib::CControlUI* row = list ? list->GetItemAt(index) : nullptr;
    return row ? window_->PaintManager().FindSubControlByName(row, name) : nullptr;
  }
  // Clicks a control of a row as a user would.
  void ClickCell(int index, const wchar_t* name) {
    DuiLib::CControlUI* control = Cell(index, name);
    ASSERT_NE(control, nullptr) << name;
    window_->PaintManager().SendNotify(control, DuiLib::DUI_MSGTYPE_CLICK);
    DuiLib::testing::UiDriver::Pump();
  }
  bool WaitForState(int index, int state, int seconds = 30) {
    return PumpFor([&] { return Task(index) && Task(index)->state == state; }, seconds);
  }

  CVideoDownloadList* list_ = nullptr;

 private:
  win::Clock* previousClock_ = nullptr;
  bool clockInstalled_ = false;
};

}  // namespace transfer::testing
