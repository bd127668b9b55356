// What the video upload tests share: a list that records what a task tells it, and a program
// folder and temporary folder of the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/task_queue.h"
#include "client/transfer/video_upload_task.h"
#include "platform/sync.h"
#include "platform/utf8.h"

namespace transfer::testing {

// One notification a task sent.
struct Heard {
  std::wstring type;
  std::wstring text;  // the failure text of "process_error" and "process_error_noretry"
  win::WPARAM wParam = 0;
  win::LPARAM lParam = 0;
};

// The task's list: a paint manager of its own whose one notifier records every notification,
// and the list's operations, recorded in one sequence with the notifications (events()).
// Given a queue (drive()), it answers the task's notifications as the list does: the failure
// text into `message`, "process_error" fails the task (while its runEvent is set),
// "process_error_noretry" fails it without retry, "success" completes it.
class RecordingOwner : public VideoUploadOwner, public DuiLib::INotifyUI {
 public:
  RecordingOwner() { manager_.AddNotifier(this); }
  ~RecordingOwner() override { manager_.RemoveNotifier(this); }
  RecordingOwner(const RecordingOwner&) = delete;
  RecordingOwner& operator=(const RecordingOwner&) = delete;

  void drive(core::TaskQueue<VUploadData>* queue) { queue_ = queue; }

  DuiLib::CPaintManagerUI* GetPaintManager() override { return &manager_; }
  void RenderRowStatus(VUploadData*) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++redraws_;
  }
  void SetUploadStatusText(VUploadData* task, int phase) override {
    Record(L"status " + std::to_wstring(phase));
    if (onStatus) onStatus(*task, phase);
  }
  void SetRunningStatus(VUploadData* task, const std::wstring& text,
                        const std::wstring& tooltip) override {
    Record(L"running " + text + L"/" + tooltip);
    if (onRunning) onRunning(*task);
  }
  bool HasRow(VUploadData*) override { return hasRow; }
  void SaveUploadRecord(VUploadData*) override { Record(L"SaveUploadRecord"); }
  int PostVideoInfo(VUploadData* task) override {
    Record(L"PostVideoInfo");
    // The list's own answer to the information request, when a test asks for one.
    if (!postAnswer.empty()) {
      manager_.SendNotify(nullptr, postAnswer.c_str(),
                          reinterpret_cast<win::WPARAM>(L"保存信息失败"),
                          reinterpret_cast<win::LPARAM>(task));
    }
    return 1;
  }
  std::int64_t SpeedTestSeconds() override { return speedTestSeconds; }

  void Notify(DuiLib::TNotifyUI& msg) override {
    Heard heard{msg.sType, L"", msg.wParam, msg.lParam};
    if (msg.sType.rfind(L"process_error", 0) == 0 && msg.wParam) {
      heard.text = reinterpret_cast<const wchar_t*>(msg.wParam);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      heard_.push_back(heard);
      events_.push_back(msg.sType == L"statistics"
                            ? L"statistics " + std::to_wstring(static_cast<int>(msg.wParam))
                            : msg.sType);
    }
    auto* task = reinterpret_cast<VUploadData*>(msg.lParam);
    if (queue_ && task) {
      if (msg.sType == L"process_error" &&
          win::WaitForSingleObject(task->runEvent, 0) == win::WAIT_OBJECT_0) {
        task->message = heard.text;
        queue_->SetState(task, core::QueueOp::kFail);
      } else if (msg.sType == L"process_error_noretry") {
        task->message = heard.text;
        queue_->SetState(task, core::QueueOp::kFailNoRetry);
      } else if (msg.sType == L"success") {
        queue_->SetState(task, core::QueueOp::kComplete);
      }
    }
    if (onNotify) onNotify(heard);  // after the list's own answer
  }

  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }
  // Notifications and the list's operations, in order: "statistics 1", "SaveUploadRecord",
  // "success", "status 3", "running 正在上传/上传中", ...
  std::vector<std::wstring> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  bool HasHeard(const std::wstring& type) {
    for (const auto& h : heard()) {
      if (h.type == type) return true;
    }
    return false;
  }
  // The codes of the "statistics" notifications, in order.
  std::vector<int> statistics() {
    std::vector<int> codes;
    for (const auto& h : heard()) {
      if (h.type == L"statistics") codes.push_back(static_cast<int>(h.wParam));
    }
    return codes;
  }
  // The texts of the failure notifications, in order.
  std::vector<std::wstring> failures() {
    std::vector<std::wstring> texts;
    for (const auto& h : heard()) {
      if (h.type.rfind(L"process_error", 0) == 0) texts.push_back(h.text);
    }
    return texts;
  }
  int redraws() {
    std::lock_guard<std::mutex> hold(lock_);
    return redraws_;
  }
  // Forgets what it heard and was asked.
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    heard_.clear();
    events_.clear();
    redraws_ = 0;
  }

  // Set before the task runs; called on the task's threads.
  std::function<void(VUploadData& task, int phase)> onStatus;
  std::function<void(VUploadData& task)> onRunning;
  std::function<void(const testing::Heard& heard)> onNotify;
  std::wstring postAnswer;  // "success" or "process_error_noretry" from PostVideoInfo
  std::int64_t speedTestSeconds = kDefaultSpeedTestSeconds;
  bool hasRow = true;

 private:
  void Record(const std::wstring& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
  }

  DuiLib::CPaintManagerUI manager_;
  core::TaskQueue<VUploadData>* queue_ = nullptr;
  std::mutex lock_;
  std::vector<testing::Heard> heard_;
  std::vector<std::wstring> events_;
  int redraws_ = 0;
};

// The upload API's paths on the emulator.
constexpr const char* kCheckPath = "/vup/api/check_video.php";
constexpr const char* kSavePath = "/vup/api/save_videoinfo.php";
constexpr const char* kHostsPath = "/vup/api/get_conv_ip_list.php";

// The check reply of the emulator with some members replaced (signed by the emulator).
inline std::string CheckReply(const std::string& members) {
  return R"({"result": "1", "trans_type": "1", "trans_msg": "", "conv_hosts": "", )"
         R"("errormsg": "", "retry": "0", "retry_interval": "0", "video_type": "flv", )" +
         members + "}";
}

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
