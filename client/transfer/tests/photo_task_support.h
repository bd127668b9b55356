// The photo upload task against the site emulator: a program folder with the real gm and 7za, a
// temporary folder, the demo member's session, and an owner in place of the photo list that
// keeps every notification its tasks send.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/net/login_session.h"
#include "client/media/tests/media_test_support.h"
#include "client/transfer/photo_upload_task.h"
#include "client/transfer/tests/photo_test_support.h"
#include "client/transfer/tests/transfer_site_fixture.h"
#include "platform/cookies.h"
#include "platform/sync.h"

namespace transfer::testing {

// Stands in for the photo list: the upload server it caches, and what its tasks tell it, as
// "type" or "type:text" ("statistics:5", "puprog_error:上传失败：获取配置失败"), from any thread.
class FakePhotoOwner : public IPhotoTaskOwner, public DuiLib::INotifyUI {
 public:
  FakePhotoOwner() { manager_.AddNotifier(this); }
  ~FakePhotoOwner() override { manager_.RemoveNotifier(this); }

  std::wstring GetFtpHost() override { return Locked(host); }
  std::wstring GetFtpPort() override { return Locked(port); }
  int GetSizeLimitMb() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return limitMb;
  }
  void RenderRowStatus(PUploadData*) override {}
  DuiLib::CPaintManagerUI* TaskNotifier() override { return &manager_; }

  void Notify(DuiLib::TNotifyUI& msg) override {
    std::string event = win::detail::ToUtf8(msg.sType);
    if (msg.sType == L"statistics") {
      event += ":" + std::to_string(msg.wParam);
    } else if (msg.wParam && msg.sType != L"update_puprog") {
      event += ":" + win::detail::ToUtf8(reinterpret_cast<const wchar_t*>(msg.wParam));
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(event);
    }
    changed_.notify_all();
    if (onEvent) onEvent(msg);
  }

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  // The events without progress reports and FTP passes.
  std::vector<std::string> Outcome() const {
    std::vector<std::string> kept;
    for (const std::string& e : Events()) {
      if (e != "update_puprog" && e.rfind("puprog_prog_tip", 0) != 0) kept.push_back(e);
    }
    return kept;
  }
  // Waits (real time) until an event starting with one of the prefixes came.
  bool WaitFor(const std::vector<std::string>& prefixes, int seconds = 60) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(seconds), [&] {
      for (const std::string& e : events_) {
        for (const std::string& prefix : prefixes) {
          if (e.rfind(prefix, 0) == 0) return true;
        }
      }
      return false;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.clear();
  }

  // Set before a task runs.
  std::wstring host;
  std::wstring port;
  int limitMb = 20;
  std::function<void(DuiLib::TNotifyUI&)> onEvent;

 private:
  std::wstring Locked(const std::wstring& value) {
    std::lock_guard<std::mutex> hold(mutex_);
    return value;
  }

  DuiLib::CPaintManagerUI manager_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class PhotoTaskTest : public TransferSiteTest {
 protected:
  void SetUp() override {
    TransferSiteTest::SetUp();
    if (HasFatalFailure()) return;
    win::cookies::SetStoreRoot(program_.Path("cookies"));  // no cookie but the test's own
    program_.LinkTool("gm", "/usr/bin/gm");
    program_.LinkTool("7za", "/usr/bin/7za");
    std::filesystem::create_directories(program_.Path("tmp"));
    core::SetTempDirForTesting(program_.WidePath("tmp"));
    qiro_test::WriteFile(program_.Path("version.ini"), "[version]\nqiro=20900\n");
    LogIn(L"demo");
    owner_.host = L"127.0.0.1";
    owner_.port = std::to_wstring(Site().Port("upload_ftp"));
    previousClock_ = win::SetClock(&clock_);  // the FTP helper's waits of 2 s take no time
  }
  void TearDown() override {
    win::SetClock(previousClock_);
    core::SetTempDirForTesting(L"");
    win::cookies::SetStoreRoot("");
    TransferSiteTest::TearDown();
  }

  static void LogIn(const std::wstring& member) {
    core::LoginSession::SetCookies(L"member_id=" + member + L"%40devsite.qiro");
    core::LoginSession::SetMemberId(member);
  }
  // A photo of the test's program folder made by gm.
  std::wstring Photo(const std::string& name, int width, int height,
                     const std::string& pattern = "gradient:#2060c0-#e0a030") {
    const std::string path = program_.Path(name);
    EXPECT_TRUE(MakePhoto(path, width, height, pattern));
    return win::detail::FromUtf8(path);
  }
  // Starts the task and waits until it has told its outcome and its worker has ended.
  bool Run(PUploadData& task) {
    task.owner = &owner_;
    task.Start();
    return Settle(task);
  }
  bool Settle(PUploadData& task) {
    // The last report of a job: its statistics, 5 or 6.
    if (!owner_.WaitFor({"statistics:5", "statistics:6"})) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (task.worker.Alive()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  std::vector<std::string> Calls(const std::string& call) const {
    std::vector<std::string> lines;
    for (const std::string& line : Site().RecordLines("album")) {
      if (line.find("\"call\": \"" + call + "\"") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  // The commands of the photo account's FTP session, in order ("STOR /x_sp.tar", "APPE ...").
  std::vector<std::string> FtpCommands(const char* method) const {
    std::vector<std::string> seen;
    for (const auto& logged : Site().Requests()) {
      if (logged.user == IniValue("photo_user") && logged.method == method && !logged.transfer_end)
        seen.push_back(logged.method + " " + logged.path);
    }
    return seen;
  }
  std::string IniValue(const std::string& key) const { return Site().IniValue("ftp", key); }

  media_test::ProgramFolder program_;
  FakePhotoOwner owner_;
  win::Clock* previousClock_ = nullptr;
};

}  // namespace transfer::testing
