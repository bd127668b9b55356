// Shared fixtures of the window and message tests: a private runtime folder of the test's own,
// threads running a message loop, and a window class that records what it receives.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/named.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace win::testing {

// Points the private runtime folder at a fresh temporary folder for the test's life, so that
// windows (which answer peers through that folder) leave nothing behind elsewhere.
class TempRuntimeFolder {
 public:
  TempRuntimeFolder() {
    char pattern[] = "/tmp/qiro-win-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made ? made : "";
    SetPrivateRuntimeFolder(path_);
  }
  ~TempRuntimeFolder() {
    SetPrivateRuntimeFolder("");
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs `body` on a thread of the layer (with its stop token); Join waits for it.
class Worker {
 public:
  explicit Worker(std::function<void()> body) : body_(std::move(body)) {
    handle_ = CreateThread(nullptr, 0, &Worker::Run, this, 0, &id_);
  }
  ~Worker() { Join(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  DWORD id() const { return id_; }
  HANDLE handle() const { return handle_; }
  bool Join(DWORD ms = 30000) {
    if (!handle_) return true;
    const bool ended = WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0;
    if (ended) {
      CloseHandle(handle_);
      handle_ = nullptr;
    }
    return ended;
  }

 private:
  static DWORD Run(void* self) {
    static_cast<Worker*>(self)->body_();
    return 0;
  }
  std::function<void()> body_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

// Runs the standard loop until WM_QUIT; answers the quit code.
inline int RunMessageLoop() {
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return static_cast<int>(m.wParam);
}

// A window class whose procedure is a std::function kept in GWLP_USERDATA.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT HandlerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtr(h, GWLP_USERDATA));
  if (handler && *handler) return (*handler)(h, m, w, l);
  return DefWindowProc(h, m, w, l);
}

inline LPCWSTR HandlerClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = HandlerProc;
    wc.lpszClassName = L"QiroTestHandler";
    return RegisterClassEx(&wc);
  }();
  (void)atom;
  return L"QiroTestHandler";
}

// Makes a window whose procedure is `handler` (which must outlive the window).
inline HWND MakeWindow(Handler* handler, LPCWSTR title = L"", DWORD style = WS_OVERLAPPEDWINDOW,
                       HWND owner = nullptr, DWORD exStyle = 0,
                       RECT rc = RECT{100, 100, 500, 400}) {
  return CreateWindowEx(exStyle, HandlerClass(), title, style, rc.left, rc.top, rc.right - rc.left,
                        rc.bottom - rc.top, owner, nullptr, nullptr, handler);
}

// Messages a procedure saw, in order (thread-safe).
class MessageLog {
 public:
  void Add(HWND h, UINT m, WPARAM w, LPARAM l) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{h, m, w, l});
  }
  struct Entry {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  std::vector<Entry> Of(UINT message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Entry> out;
    for (const auto& e : entries_) {
      if (e.message == message) out.push_back(e);
    }
    return out;
  }
  std::vector<UINT> Messages(HWND only = nullptr) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UINT> out;
    for (const auto& e : entries_) {
      if (!only || e.hwnd == only) out.push_back(e.message);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A handler that logs every message and answers through DefWindowProc.
inline Handler Logging(MessageLog* log) {
  return [log](HWND h, UINT m, WPARAM w, LPARAM l) {
    log->Add(h, m, w, l);
    return DefWindowProc(h, m, w, l);
  };
}

}  // namespace win::testing
