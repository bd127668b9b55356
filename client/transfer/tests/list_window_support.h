// The main window with one real task list against the site emulator: a program folder, cookie
// store, registry, database and temporary folder of the test's own, the program's skin, the
// emulator's site.ini, doubles for the three other lists and a statistics thread that records
// the codes it gets.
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

// The main window with one real list of `List` in its slot `Slot` of core::ListControllers (the
// three others are doubles), against the site emulator.
template <typename List, typename Interface,
          std::unique_ptr<Interface> core::ListControllers::*Slot>
class ListWindowTest : public TransferSiteTest, public uitest::MainWindowHarness {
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

  // Opens the main window with the list and shows its tab.
  List& OpenList(const wchar_t* tab, const std::wstring& commandLine) {
    core::MainWndOptions options = Options(commandLine);
    auto others = options.lists;
    options.lists = [this, others](DuiLib::CPaintManagerUI& owner) {
      core::ListControllers lists = others(owner);
      auto list = std::make_unique<List>(&owner, database_.get());
      list_ = list.get();
      lists.*Slot = std::move(list);
      return lists;
    };
    Open(std::move(options));
    EXPECT_TRUE(Ui().Click(tab));
    return *list_;
  }
  // Destroys the window and its lists (as the end of the client does), the tasks with them.
  void CloseWindow() {
    window_.reset();
    list_ = nullptr;
  }

  auto* Task(int index) const { return list_ ? list_->GetTask(index) : nullptr; }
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
  // Waits until the task has `state` and its row shows it. The queue sets the state first and
  // then calls the task's operation, which redraws the row, all under its lock (on a worker's
  // thread when the worker reported the change): once the lock is free, the redraw is done.
  bool WaitForState(int index, int state, int seconds = 30) {
    if (!PumpFor([&] { return Task(index) && Task(index)->state == state; }, seconds)) {
      return false;
    }
    list_->Queue().MaxRunning();  // takes the queue's lock
    return true;
  }

  List* list_ = nullptr;

 private:
  win::Clock* previousClock_ = nullptr;
  bool clockInstalled_ = false;
};

}  // namespace transfer::testing
