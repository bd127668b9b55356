#include "platform/handle.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A minimal manual-reset object for exercising the handle table and the waits.
class Flag : public win::KernelObject {
 public:
  bool IsSignaledLocked() const override { return set_; }
  void Set() {
    {
      std::lock_guard<std::mutex> lock(SignalMutex());
      set_ = true;
    }
    NotifyAll();
  }

 private:
  bool set_ = false;
};

TEST(Handle, ClosedHandleNamesNothingAndIsNeverReused) {
  win::HANDLE a = win::MakeHandle(std::make_shared<Flag>());
  ASSERT_TRUE(win::CloseHandle(a));
  EXPECT_FALSE(win::CloseHandle(a));
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
  win::HANDLE b = win::MakeHandle(std::make_shared<Flag>());
  EXPECT_NE(a, b);
  EXPECT_EQ(win::WaitForSingleObject(a, 0), win::WAIT_FAILED);
  win::CloseHandle(b);
}

TEST(Handle, WaitAnyAnswersFirstSignalledIndexAndTimesOut) {
  auto f0 = std::make_shared<Flag>();
  auto f1 = std::make_shared<Flag>();
  win::HANDLE hs[2] = {win::MakeHandle(f0), win::MakeHandle(f1)};
  EXPECT_EQ(win::WaitForMultipleObjects(2, hs, win::FALSE, 10), win::WAIT_TIMEOUT);
  std::thread t([&] { f1->Set(); });
  EXPECT_EQ(win::WaitForMultipleObjects(2, hs, win::FALSE, win::INFINITE), win::WAIT_OBJECT_0 + 1);
  t.join();
  EXPECT_EQ(win::WaitForMultipleObjects(2, hs, win::TRUE, 10), win::WAIT_TIMEOUT);
  f0->Set();
  EXPECT_EQ(win::WaitForMultipleObjects(2, hs, win::TRUE, 0), win::WAIT_OBJECT_0);
  for (auto h : hs) win::CloseHandle(h);
}

TEST(Handle, ObjectOutlivesItsClosedHandleWhileWaitedOn) {
  auto f = std::make_shared<Flag>();
  win::HANDLE h = win::MakeHandle(f);
  win::HANDLE dup = nullptr;
  ASSERT_TRUE(win::DuplicateHandle(win::GetCurrentProcess(), h, win::GetCurrentProcess(), &dup, 0,
                                   win::FALSE, 0));
  std::thread waiter([&] { EXPECT_EQ(win::WaitForSingleObject(dup, win::INFINITE), 0u); });
  win::CloseHandle(h);
  f.reset();
  auto again = win::ObjectAs<Flag>(dup);
  ASSERT_TRUE(again);
  again->Set();
  waiter.join();
  win::CloseHandle(dup);
}

}  // namespace
