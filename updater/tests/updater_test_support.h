// Shared pieces of the updater's tests: a private runtime folder for the test process and its
// peers, a program folder and temporary folder of each test's own, update descriptions, the
// site emulator's request log, and the second process (updater_test_peer).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/md5.h"
#include "client/core/site_config.h"
#include "devsite/fixture/devsite.h"
#include "platform/handle.h"
#include "platform/named.h"
#include "platform/process.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "updater/downloader.h"
#include "updater/main_wnd.h"
#include "updater/update_check.h"
#include "windowkit/testing/test_driver.h"
#include "windowkit/uilib.h"

namespace updatertest {

using Clock = std::chrono::steady_clock;

// The named events and cross-process windows of a test process and the peers it starts live in
// a runtime folder of its own (XDG_RUNTIME_DIR), apart from any client or updater of the user.
class ProcessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static TempFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    ::setenv("QIRO_HEADLESS", "1", 1);
    folder_ = runtime.Path("qiro");
    ::mkdir(folder_.c_str(), 0700);
    win::SetPrivateRuntimeFolder(folder_);
  }
  static const std::string& Folder() { return folder_; }

 private:
  static inline std::string folder_;
};

inline ::testing::Environment* const g_processEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProcessEnvironment);

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline bool WaitForFile(const std::string& path, std::chrono::seconds bound) {
  const auto end = Clock::now() + bound;
  while (Clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// `size` bytes that differ from one position to the next.
inline std::string PackageBytes(std::size_t size, unsigned seed = 7) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  return bytes;
}

inline std::string Md5Of(const std::string& bytes) { return core::Md5HexOfString(bytes); }

// One item of a description: its first four elements, then `more` elements that must be there.
struct Item {
  std::string force = "false";
  std::string version = "20901";
  std::string url;
  std::string md5;
  int more = 3;

  std::string Xml() const {
    std::ostringstream xml;
    xml << "<item><force>" << force << "</force><version>" << version << "</version><url>" << url
        << "</url><md5>" << md5 << "</md5>";
    for (int i = 0; i < more; ++i) xml << "<field" << i << ">-</field" << i << ">";
    xml << "</item>";
    return xml.str();
  }
};

inline std::string Description(const std::vector<Item>& items) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<update>";
  for (const Item& item : items) xml += item.Xml();
  return xml + "</update>\n";
}

// A program folder (version.ini, the program folder's skin) and a temporary folder of the
// test's own, in force while it lives; the update state and the time limits start anew.
class Folders {
 public:
  explicit Folders(int installed = 20900) {
    if (installed)
      WriteFile(app.Path("version.ini"), "[version]\nqiro=" + std::to_string(installed) + "\n");
    std::filesystem::create_symlink(std::filesystem::path(QIRO_DIST_DIR) / "skin",
                                    app.Path("skin"));
    core::SetAppDirForTesting(app.WidePath());
    core::SetTempDirForTesting(temp.WidePath());
    updater::ResetUpdateState();
    updater::TransferLimits limits;
    limits.connectTimeoutMs = 5000;
    limits.stallSeconds = 1;
    limits.pingTimeoutMs = 2000;
    updater::SetTransferLimits(limits);
    DuiLib::CPaintManagerUI::SetResourcePath(win::detail::FromUtf8(app.Path("skin")));
    DuiLib::CPaintManagerUI::SetResourceZip(L"qiroRes.ui");
  }
  ~Folders() {
    core::SetAppDirForTesting(L"");
    core::SetTempDirForTesting(L"");
    updater::ResetUpdateState();
    updater::SetTransferLimits(updater::TransferLimits());
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  TempFolder app;
  TempFolder temp;
};

// How many requests of a method the emulator's log holds for a path (all paths: "").
inline int CountRequests(const devsite::Emulator& site, const std::string& method,
                         const std::string& path = "", const std::string& role = "") {
  int count = 0;
  for (const auto& request : site.Requests()) {
    if (request.method == method && (path.empty() || request.path == path) &&
        (role.empty() || request.role == role)) {
      ++count;
    }
  }
  return count;
}

// Starts updater_test_peer (or a copy of it) with the test process's runtime folder; the
// process handle, null when it could not start or did not get ready.
inline win::PROCESS_INFORMATION StartPeer(const std::string& program, const std::string& mode,
                                          const std::string& ready) {
  std::wstring command =
      win::detail::FromUtf8("\"" + program + "\" \"" + ProcessEnvironment::Folder() + "\" " + mode +
                            " \"" + ready + "\"");
  win::STARTUPINFOW startup;
  win::PROCESS_INFORMATION started;
  if (!win::CreateProcessW(nullptr, command.data(), nullptr, nullptr, win::FALSE, 0, nullptr,
                           nullptr, &startup, &started) ||
      !WaitForFile(ready, std::chrono::seconds(60))) {
    return win::PROCESS_INFORMATION();
  }
  return started;
}

// The peer copied into `folder` as "qiro": a process the updater takes for the client there.
inline std::string InstallStubClient(const std::string& folder) {
  const std::string target = folder + "/qiro";
  std::filesystem::copy_file(QIRO_UPDATER_TEST_PEER, target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

// Ends a peer and closes its handles.
inline void StopPeer(win::PROCESS_INFORMATION& peer) {
  if (!peer.hProcess) return;
  win::TerminateProcess(peer.hProcess, 9);
  win::WaitForSingleObject(peer.hProcess, 30000);
  win::CloseHandle(peer.hThread);
  win::CloseHandle(peer.hProcess);
  peer = win::PROCESS_INFORMATION();
}

inline bool Ended(const win::PROCESS_INFORMATION& peer, win::DWORD waitMs = 0) {
  return win::WaitForSingleObject(peer.hProcess, waitMs) == win::WAIT_OBJECT_0;
}

// The "progress_callback" values a window sent, from any thread.
class ProgressLog : public DuiLib::INotifyUI {
 public:
  explicit ProgressLog(DuiLib::CPaintManagerUI& manager) : manager_(manager) {
    manager_.AddNotifier(this);
  }
  ~ProgressLog() override { manager_.RemoveNotifier(this); }
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType != L"progress_callback") return;
    std::lock_guard<std::mutex> hold(mutex_);
    values_.push_back(static_cast<int>(msg.wParam));
    senders_ += msg.pSender ? 1 : 0;
  }
  std::vector<int> Values() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return values_;
  }
  int Senders() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return senders_;
  }

 private:
  DuiLib::CPaintManagerUI& manager_;
  mutable std::mutex mutex_;
  std::vector<int> values_;
  int senders_ = 0;
};

// A window made and shown as the program makes it, with the process's end (the window then
// goes, as with the process) and the package's run recorded.
class WindowHarness {
 public:
  updater::MainWndOptions Options() {
    updater::MainWndOptions options;
    options.endProcess = [this](unsigned code) {
      ends.push_back(code);
      if (window && win::IsWindow(window->GetHWND())) win::DestroyWindow(window->GetHWND());
    };
    options.runPackage = [this](const std::wstring& path) {
      runs.push_back(path);
      return true;
    };
    return options;
  }
  // The window with its first layout done.
  updater::MainWnd& Open(win::HWND owner = nullptr) {
    window = std::make_unique<updater::MainWnd>(owner, Options());
    EXPECT_NE(nullptr, window->CreateUpdateWindow());
    window->ShowWindow();
    DuiLib::testing::UiDriver::Pump();
    return *window;
  }
  // Waits for the worker to end, then handles what it posted.
  void WaitForWorker() {
    ASSERT_NE(nullptr, window->WorkerThread());
    ASSERT_EQ(win::WAIT_OBJECT_0, win::WaitForSingleObject(window->WorkerThread(), 120000));
    DuiLib::testing::UiDriver::Pump();
  }

  std::unique_ptr<updater::MainWnd> window;
  std::vector<unsigned> ends;
  std::vector<std::wstring> runs;
};

// Tests against the site emulator: one emulator per suite, site.ini and the folders of each
// test's own.
class UpdateSiteTest : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    core::SiteConfig::SetPath(win::detail::FromUtf8(Site().SiteIni()));
    folders_ = std::make_unique<Folders>();
  }
  void TearDown() override {
    folders_.reset();
    core::SiteConfig::SetPath(L"");
  }
  std::wstring Url(const std::string& role, const std::string& path) const {
    return win::detail::FromUtf8(Site().HttpUrl(role, path));
  }
  // The update host's redirect script, sending the client to `target`.
  std::wstring Redirect(const std::string& target) const {
    return Url("update", "/net/redirect.php?to=" + target);
  }
  // A fault; none when its kind is empty.
  void SetFault(const devsite::Fault& fault) {
    if (!fault.kind.empty()) {
      ASSERT_GE(Site().SetFault(fault), 0);
    }
  }
  void ServeDescription(const std::string& xml) {
    ASSERT_TRUE(Site().ServeFile("update", "/qiro2/update/update.xml", xml));
  }
  Folders& Dirs() { return *folders_; }

  std::unique_ptr<Folders> folders_;
};

}  // namespace updatertest
