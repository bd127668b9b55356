// Notifications: synchronous, in registration order, on the sender's thread, and safe while
// receivers come and go on other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "windowkit/uilib.h"

namespace DuiLib {
namespace {

struct Call {
  int receiver;
  std::wstring type;
  std::thread::id thread;
  WPARAM wParam;
  LPARAM lParam;
  CControlUI* sender;
};

class Log {
 public:
  void Add(Call c) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(c));
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;
};

class Receiver : public INotifyUI {
 public:
  Receiver(int id, Log& log) : id_(id), log_(log) {}
  void Notify(TNotifyUI& msg) override {
    log_.Add({id_, msg.sType, std::this_thread::get_id(), msg.wParam, msg.lParam, msg.pSender});
    if (onNotify) onNotify(msg);
  }
  std::function<void(TNotifyUI&)> onNotify;

 private:
  int id_;
  Log& log_;
};

TEST(Notify, WorkerSendRunsEveryReceiverOnTheWorkerInOrder) {
  CPaintManagerUI pm;
  Log log;
  Receiver a(1, log), b(2, log), c(3, log);
  ASSERT_TRUE(pm.AddNotifier(&a));
  ASSERT_TRUE(pm.AddNotifier(&b));
  ASSERT_TRUE(pm.AddNotifier(&c));
  EXPECT_FALSE(pm.AddNotifier(&b));
  EXPECT_FALSE(pm.AddNotifier(nullptr));
  // A receiver that sends again: the nested send completes before the outer one goes on.
  a.onNotify = [&](TNotifyUI& msg) {
    if (msg.sType == L"success") pm.SendNotify(nullptr, L"shutdown");
  };
  CButtonUI sender;
  int task = 0;
  std::thread::id worker;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    pm.SendNotify(&sender, L"success", 7, reinterpret_cast<LPARAM>(&task));
  });
  t.join();
  const std::vector<Call> calls = log.Calls();
  ASSERT_EQ(calls.size(), 6u);
  const int order[] = {1, 1, 2, 3, 2, 3};
  const wchar_t* types[] = {L"success",  L"shutdown", L"shutdown",
                            L"shutdown", L"success",  L"success"};
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].receiver, order[i]) << i;
    EXPECT_EQ(calls[i].type, types[i]) << i;
    EXPECT_EQ(calls[i].thread, worker) << i;
  }
  EXPECT_EQ(calls[4].wParam, 7u);
  EXPECT_EQ(calls[4].lParam, reinterpret_cast<LPARAM>(&task));
  EXPECT_EQ(calls[4].sender, &sender);
  EXPECT_EQ(calls[1].sender, nullptr);
}

TEST(Notify, ChangesDuringASendTakeEffectAtOnce) {
  CPaintManagerUI pm;
  Log log;
  Receiver a(1, log), b(2, log), c(3, log), late(4, log);
  pm.AddNotifier(&a);
  pm.AddNotifier(&b);
  pm.AddNotifier(&c);
  // b removes itself and c while it runs, and adds a receiver: in this send c is skipped and the
  // newcomer not called; the next send reaches a and the newcomer.
  b.onNotify = [&](TNotifyUI&) {
    EXPECT_TRUE(pm.RemoveNotifier(&b));
    EXPECT_TRUE(pm.RemoveNotifier(&c));
    pm.AddNotifier(&late);
  };
  pm.SendNotify(nullptr, L"first");
  pm.SendNotify(nullptr, L"second");
  EXPECT_FALSE(pm.RemoveNotifier(&c));
  const std::vector<Call> calls = log.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].receiver, 1);
  EXPECT_EQ(calls[1].receiver, 2);
  EXPECT_EQ(calls[2].receiver, 1);
  EXPECT_EQ(calls[3].receiver, 4);
  EXPECT_EQ(calls[3].type, L"second");
}

TEST(Notify, RemoveWaitsForACallRunningOnAnotherThread) {
  CPaintManagerUI pm;
  Log log;
  auto receiver = std::make_unique<Receiver>(1, log);
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<bool> removed{false};
  receiver->onNotify = [&](TNotifyUI&) {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  pm.AddNotifier(receiver.get());
  std::thread sender([&] { pm.SendNotify(nullptr, L"updateprogress"); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  std::thread remover([&] {
    EXPECT_TRUE(pm.RemoveNotifier(receiver.get()));
    removed = true;
  });
  // The call is still running: the removal must not have returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed.load());
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  remover.join();
  sender.join();
  EXPECT_TRUE(removed.load());
  receiver.reset();  // safe now: no call can reach it
  pm.SendNotify(nullptr, L"after");
  EXPECT_EQ(log.Calls().size(), 1u);
}

// Receivers that stay registered see every send, in order, while other threads add and
// remove (and destroy) receivers all the time.
TEST(Notify, ChurnOfReceiversNeitherCrashesNorSkips) {
  CPaintManagerUI pm;
  constexpr int kSenders = 4;
  constexpr int kSends = 1500;

  thread_local LPARAM lastSeenByFirst = -1;
  struct First : INotifyUI {
    std::atomic<int> count{0};
    void Notify(TNotifyUI& msg) override {
      lastSeenByFirst = msg.lParam;
      ++count;
    }
  } first;
  struct Last : INotifyUI {
    std::atomic<int> count{0};
    std::atomic<int> outOfOrder{0};
    void Notify(TNotifyUI& msg) override {
      if (lastSeenByFirst != msg.lParam) ++outOfOrder;
      ++count;
    }
  } last;
  struct Transient : INotifyUI {
    int calls = 0;  // touched on every call: a call after destruction is caught by ASan
    std::mutex m;
    void Notify(TNotifyUI&) override {
      std::lock_guard<std::mutex> lock(m);
      ++calls;
    }
  };

  ASSERT_TRUE(pm.AddNotifier(&first));
  auto early = std::make_unique<Transient>();
  pm.AddNotifier(early.get());
  ASSERT_TRUE(pm.AddNotifier(&last));

  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int c = 0; c < 2; ++c) {
    churners.emplace_back([&] {
      while (!stop.load()) {
        auto t = std::make_unique<Transient>();
        pm.AddNotifier(t.get());
        std::this_thread::yield();
        EXPECT_TRUE(pm.RemoveNotifier(t.get()));
      }
    });
  }
  std::thread dropEarly([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pm.RemoveNotifier(early.get());
    early.reset();
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&pm, s] {
      for (int i = 0; i < kSends; ++i) {
        pm.SendNotify(nullptr, L"updateprogress", 0, static_cast<LPARAM>(s * kSends + i));
      }
    });
  }
  for (auto& t : senders) t.join();
  stop = true;
  for (auto& t : churners) t.join();
  dropEarly.join();
  EXPECT_EQ(first.count.load(), kSenders * kSends);
  EXPECT_EQ(last.count.load(), kSenders * kSends);
  EXPECT_EQ(last.outOfOrder.load(), 0);
}

}  // namespace
}  // namespace DuiLib
