// What the video upload tests share: a list that records what a task tells it, and a program
// folder and temporary folder of the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/app_dir.h"
#include "client/transfer/video_upload_task.h"
#include "platform/utf8.h"

namespace transfer::testing {

// One notification a task sent.
struct Heard {
  std::wstring type;
  std::wstring text;  // the failure text of "process_error" and "process_error_noretry"
  win::WPARAM wParam = 0;
  win::LPARAM lParam = 0;
};

// The task's list: a paint manager of its own whose one notifier records every notification.
class RecordingOwner : public VideoUploadOwner, public DuiLib::INotifyUI {
 public:
  RecordingOwner() { manager_.AddNotifier(this); }
  ~RecordingOwner() override { manager_.RemoveNotifier(this); }
  RecordingOwner(const RecordingOwner&) = delete;
  RecordingOwner& operator=(const RecordingOwner&) = delete;

  DuiLib::CPaintManagerUI* GetPaintManager() override { return &manager_; }
  void RenderRowStatus(VUploadData*) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++redraws_;
  }
  void Notify(DuiLib::TNotifyUI& msg) override {
    Heard heard{msg.sType, L"", msg.wParam, msg.lParam};
    if (msg.sType.rfind(L"process_error", 0) == 0 && msg.wParam) {
      heard.text = reinterpret_cast<const wchar_t*>(msg.wParam);
    }
    std::lock_guard<std::mutex> hold(lock_);
    heard_.push_back(heard);
  }

  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }
  // The codes of the "statistics" notifications, in order.
  std::vector<int> statistics() {
    std::vector<int> codes;
    for (const Heard& h : heard()) {
      if (h.type == L"statistics") codes.push_back(static_cast<int>(h.wParam));
    }
    return codes;
  }
  // The texts of the failure notifications, in order.
  std::vector<std::wstring> failures() {
    std::vector<std::wstring> texts;
    for (const Heard& h : heard()) {
      if (h.type.rfind(L"process_error", 0) == 0) texts.push_back(h.text);
    }
    return texts;
  }
  int redraws() {
    std::lock_guard<std::mutex> hold(lock_);
    return redraws_;
  }

 private:
  DuiLib::CPaintManagerUI manager_;
  std::mutex lock_;
  std::vector<Heard> heard_;
  int redraws_ = 0;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A program folder (with version.ini, qiro 20900) and a temporary folder of the test's own,
// in force while it lives.
class TaskFolders {
 public:
  TaskFolders() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qiro-upload-XXXXXX";
    root_ = ::mkdtemp(pattern.data()) ? pattern : "/tmp";
    std::filesystem::create_directories(App(""));
    std::filesystem::create_directories(Temp(""));
    WriteBytes(App("version.ini"), "[version]\nqiro=20900\n");
    core::SetAppDirForTesting(win::detail::FromUtf8(App("")));
    core::SetTempDirForTesting(win::detail::FromUtf8(Temp("")));
  }
  ~TaskFolders() {
    core::SetAppDirForTesting(L"");
    core::SetTempDirForTesting(L"");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TaskFolders(const TaskFolders&) = delete;
  TaskFolders& operator=(const TaskFolders&) = delete;

  std::string App(const std::string& name) const { return root_ + "/app/" + name; }
  std::string Temp(const std::string& name) const { return root_ + "/temp/" + name; }
  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  std::wstring WidePath(const std::string& name) const { return win::detail::FromUtf8(Path(name)); }

  // debugon.ini with these "key=value" lines in [debugconf].
  void DebugOn(const std::string& lines) const {
    WriteBytes(App("debugon.ini"), "[debugconf]\n" + lines);
  }
  // A file of `size` bytes (sparse: no disk is taken for its zeros).
  std::wstring File(const std::string& name, std::int64_t size) const {
    const int fd = ::open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return WidePath(name);
  }

 private:
  std::string root_;
};

}  // namespace transfer::testing
