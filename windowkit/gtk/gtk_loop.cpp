#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/thread.h"
#include "windowkit/gtk/gtk_internal.h"
#include "windowkit/paint_manager.h"

namespace DuiLib::gtkui {

namespace {

std::atomic<Loop*> g_loop{nullptr};

struct WakeSource {
  GSource source;
  Loop* loop;
};

gboolean TimeoutDone(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

Loop* Loop::Start() {
  if (Loop* existing = g_loop.load()) return existing;
  auto* loop = new Loop();  // lives to the process end: late calls from threads may reach it
  loop->thread_ = win::GetCurrentThreadId();
  loop->eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  static GSourceFuncs funcs = {nullptr, nullptr, &Loop::Dispatch, nullptr, nullptr, nullptr};
  loop->source_ = g_source_new(&funcs, sizeof(WakeSource));
  reinterpret_cast<WakeSource*>(loop->source_)->loop = loop;
  g_source_add_unix_fd(loop->source_, loop->eventFd_, G_IO_IN);
  // Waits may begin inside any dispatch (a signal handler that sends a message to another
  // thread, a nested modal loop): the source must be able to run there again.
  g_source_set_can_recurse(loop->source_, TRUE);
  g_source_set_priority(loop->source_, G_PRIORITY_DEFAULT);
  g_source_attach(loop->source_, g_main_context_default());
  g_loop.store(loop);
  win::SetQueueWaiter(loop);
  return loop;
}

Loop* Loop::Get() { return g_loop.load(); }

bool Loop::OnThread() const { return win::GetCurrentThreadId() == thread_; }

void Loop::Run(std::function<void()> call) {
  if (OnThread()) {
    call();
  } else {
    Post(std::move(call));
  }
}

void Loop::Post(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  Wake();
}

void Loop::Wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the context; nothing else can go wrong here.
  [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof(one));
}

void Loop::Wait(int timeoutMs) {
  GMainContext* context = g_main_context_default();
  if (timeoutMs == 0) {
    g_main_context_iteration(context, FALSE);
    return;
  }
  GSource* timeout = nullptr;
  if (timeoutMs > 0) {
    timeout = g_timeout_source_new(static_cast<guint>(timeoutMs));
    g_source_set_callback(timeout, &TimeoutDone, nullptr, nullptr);
    g_source_attach(timeout, context);
  }
  g_main_context_iteration(context, TRUE);
  if (timeout) {
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
}

gboolean Loop::Dispatch(GSource* source, GSourceFunc, gpointer) {
  Loop* loop = reinterpret_cast<WakeSource*>(source)->loop;
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(loop->eventFd_, &count, sizeof(count));
  loop->RunCalls();
  return G_SOURCE_CONTINUE;
}

void Loop::RunCalls() {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (calls_.empty()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
}

void Loop::RunModal(const std::function<bool()>& done) {
  Loop* loop = Get();
  win::ThreadMessageKeeper threadMessages;  // for the thread's own loop, after this one
  while (!done()) {
    win::MSG msg;
    if (win::PeekMessage(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
      if (msg.message == win::WM_QUIT) {
        win::PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      if (threadMessages.Keep(msg)) continue;
      if (!CPaintManagerUI::TranslateMessage(&msg)) {
        win::TranslateMessage(&msg);
        win::DispatchMessage(&msg);
      }
    } else if (loop && loop->OnThread()) {
      // What ends the loop happens in a GTK handler, which returns from this wait.
      loop->Wait(-1);
    } else {
      win::WaitMessage();
    }
  }
}

}  // namespace DuiLib::gtkui
