// What a display backend is told about the windows it mirrors.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/tests/window_test_util.h"
#include "platform/window.h"

namespace win {
namespace {

using testing::Handler;
using testing::MakeWindow;
using testing::TempRuntimeFolder;

class RecordingBackend : public WindowBackend {
 public:
  void OnWindowChanged(HWND hwnd, UINT what) override {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.emplace_back(hwnd, what);
  }
  UINT ChangesOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(mutex_);
    UINT all = 0;
    for (const auto& c : changes_) {
      if (c.first == hwnd) all |= c.second;
    }
    return all;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    changes_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<HWND, UINT>> changes_;
};

TEST(WindowBackend, BecomingTopMostIsReportedAlsoForTheWindowAlreadyOnTop) {
  TempRuntimeFolder runtime;
  RecordingBackend backend;
  SetWindowBackend(&backend);
  Handler h;
  HWND hwnd = MakeWindow(&h, L"top", WS_POPUP | WS_VISIBLE);
  ASSERT_NE(hwnd, nullptr);
  backend.Clear();
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(backend.ChangesOf(hwnd) & WINDOW_CHANGED_ZORDER);
  backend.Clear();
  SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(backend.ChangesOf(hwnd) & WINDOW_CHANGED_ZORDER);
  SetWindowBackend(nullptr);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace win
