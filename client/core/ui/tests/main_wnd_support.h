// Test doubles of the four list controllers and a main window in a program folder, cookie
// store, registry and site.ini of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/ui/main_wnd.h"
#include "client/core/ui/tests/ui_test_support.h"
#include "platform/cookies.h"
#include "platform/message.h"
#include "platform/named.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/shell_ui.h"

namespace uitest {

// What the lists were asked, in order, from any thread: "upload.AddFiles /v/a.mp4|".
class CallLog {
 public:
  void Add(const std::wstring& call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::wstring> Calls() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }
  // The calls that start with `prefix`.
  std::vector<std::wstring> Matching(const std::wstring& prefix) const {
    std::vector<std::wstring> out;
    for (const auto& c : Calls()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> calls_;
};

class FakeListBase : public virtual core::IListController {
 public:
  FakeListBase(CallLog& log, std::wstring name) : log_(log), name_(std::move(name)) {}
  ~FakeListBase() override { Log(L"destroyed"); }
  void BindList(DuiLib::CListUI* list) override {
    bound = list;
    Log(L"BindList " + (list ? list->GetName() : std::wstring(L"(none)")));
  }
  int GetCount() const override { return rows; }
  void SaveTasks() override {
    Log(L"SaveTasks");
    if (onSave) onSave();
  }
  bool IsIdle() override { return idle; }
  void ShowEmptyView(bool empty) override {
    Log(std::wstring(L"ShowEmptyView ") + (empty ? L"1" : L"0"));
  }
  void ClearFinished() override { Log(L"ClearFinished"); }
  void UpdateClearButton() override { Log(L"UpdateClearButton"); }

  void Log(const std::wstring& what) { log_.Add(name_ + L"." + what); }

  DuiLib::CListUI* bound = nullptr;
  std::atomic<int> rows{0};
  std::atomic<bool> idle{true};
  std::function<void()> onSave;

 private:
  CallLog& log_;
  std::wstring name_;
};

class FakeUploadList : public core::IVideoUploadList, public FakeListBase {
 public:
  explicit FakeUploadList(CallLog& log) : FakeListBase(log, L"upload") {}
  void Init() override { Log(L"Init"); }
  void Reload() override { Log(L"Reload"); }
  void AddFiles(const std::wstring& paths) override { Log(L"AddFiles " + paths); }
  void StopAll() override { Log(L"StopAll"); }
  void SetFileFilter(const std::wstring& filter) override { Log(L"SetFileFilter " + filter); }
  void SetSpeedTestSeconds(long long s) override {
    Log(L"SetSpeedTestSeconds " + std::to_wstring(s));
  }
};

class FakeDownloadList : public core::IVideoDownloadList, public FakeListBase {
 public:
  explicit FakeDownloadList(CallLog& log) : FakeListBase(log, L"download") {}
  void Init() override { Log(L"Init"); }
  void AddByUrl(const std::wstring& address) override { Log(L"AddByUrl " + address); }
};

class FakeTransformList : public core::IVideoTransformList, public FakeListBase {
 public:
  explicit FakeTransformList(CallLog& log) : FakeListBase(log, L"transform") {}
  void Init() override { Log(L"Init"); }
  void AddFilesFromDialog(const std::wstring& paths) override {
    Log(L"AddFilesFromDialog " + paths);
  }
};

class FakePhotoList : public core::IPhotoUploadList, public FakeListBase {
 public:
  explicit FakePhotoList(CallLog& log) : FakeListBase(log, L"photo") {}
  void LoadTasks() override { Log(L"LoadTasks"); }
  void AddPhotos(const std::wstring& paths, bool showList) override {
    Log(L"AddPhotos " + paths + (showList ? L" 1" : L" 0"));
  }
  void StopAll() override { Log(L"StopAll"); }
  void SetPhotoServer(const core::PhotoServer& server) override {
    Log(L"SetPhotoServer " + server.ftpHost + L":" + server.ftpPort);
  }
  void SetFileFilter(const std::wstring& filter) override { Log(L"SetFileFilter " + filter); }
};

// The codes a statistics thread double received, in order.
class StatisticsRecord {
 public:
  static StatisticsRecord& Instance() {
    static StatisticsRecord record;
    return record;
  }
  void Add(int code) {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.push_back(code);
  }
  std::vector<int> Codes() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return codes_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    codes_.clear();
    quits = 0;
  }
  std::atomic<int> quits{0};

 private:
  mutable std::mutex mutex_;
  std::vector<int> codes_;
};

// A statistics thread that records the codes posted to it instead of pinging.
inline win::DWORD RecordingStatisticsThread(void*) {
  win::MSG msg;
  while (win::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == core::StatisticsMessageId()) {
      StatisticsRecord::Instance().Add(static_cast<int>(msg.wParam));
    }
  }
  ++StatisticsRecord::Instance().quits;
  return 0;
}

// Waits (pumping the calling thread's messages) until `done` or about 10 s.
template <typename Done>
bool PumpUntil(Done done) {
  for (int i = 0; i < 2000; ++i) {
    DuiLib::testing::UiDriver::Pump();
    if (done()) return true;
    win::Sleep(5);
  }
  return done();
}

// A program folder, cookie store, registry and site.ini of the test's own, the program's skin,
// a browser that loads nothing, a shell recorder, and a main window over the four doubles.
class MainWindowHarness {
 public:
  // `siteIni`: the settings to read (empty: a site.ini whose hosts refuse every connection).
  void Start(const std::string& siteIni = std::string()) {
    DuiLib::testing::UiDriver::ForgetQuit();
    core::SetAppDirForTesting(app_.WidePath());
    win::cookies::SetStoreRoot(app_.Path("cookies"));
    win::SetRegistryRoot(app_.Path("registry"));
    // Named events and windows are found by other processes of the user through the runtime
    // folder: a folder of the test's own keeps other runs on the machine out.
    win::SetPrivateRuntimeFolder(app_.Path("run"));
    app_.Write("site.ini",
               "[site]\ndomain=devsite.qiro\n[hosts]\nmain=127.0.0.1:9\nmember=127.0.0.1:9\n"
               "config=127.0.0.1:9\nupload_api=127.0.0.1:9\nstats=127.0.0.1:9\n");
    core::SiteConfig::SetPath(siteIni.empty() ? app_.WidePath("site.ini")
                                              : win::detail::FromUtf8(siteIni));
    core::LoginSession::Free();
    UseProgramSkin();
    DuiLib::SetBrowserFactory(DuiLib::MakeRecordingBrowser);  // nothing is loaded
    StatisticsRecord::Instance().Clear();
    database_ = std::make_unique<core::LocalDb>(core::GetAppDir());
    shell_ = std::make_unique<win::ShellRecorder>();
    win::ResetShellUi();
  }
  void Finish() {
    window_.reset();
    shell_.reset();
    database_.reset();
    win::ResetShellUi();
    core::LoginSession::Free();
    core::SiteConfig::SetPath(L"");
    win::cookies::SetStoreRoot("");
    win::SetRegistryRoot("");
    win::SetPrivateRuntimeFolder("");
    core::SetAppDirForTesting(L"");
    DuiLib::testing::ModalAnswers::Reset();
    DuiLib::testing::UiDriver::ForgetQuit();
    DuiLib::SetBrowserFactory(nullptr);
  }

  virtual ~MainWindowHarness() = default;

  core::MainWndOptions Options(const std::wstring& commandLine = L"") {
    core::MainWndOptions options;
    options.commandLine = commandLine;
    options.database = database_.get();
    options.statisticsThread = RecordingStatisticsThread;
    options.endProcess = [this](int code) { endCodes_.push_back(code); };
    options.lists = [this](DuiLib::CPaintManagerUI&) {
      core::ListControllers lists;
      auto upload = std::make_unique<FakeUploadList>(log_);
      auto download = std::make_unique<FakeDownloadList>(log_);
      auto transform = std::make_unique<FakeTransformList>(log_);
      auto photo = std::make_unique<FakePhotoList>(log_);
      upload_ = upload.get();
      download_ = download.get();
      transform_ = transform.get();
      photo_ = photo.get();
      lists.upload = std::move(upload);
      lists.download = std::move(download);
      lists.transform = std::move(transform);
      lists.photo = std::move(photo);
      return lists;
    };
    return options;
  }

  // Creates and shows the main window; its first paint sends "windowinit".
  core::CMainWnd& Open(core::MainWndOptions options) {
    window_ = std::make_unique<core::CMainWnd>(std::move(options));
    EXPECT_NE(nullptr,
              window_->Create(nullptr, core::kMainWindowTitle, win::WS_OVERLAPPEDWINDOW | 0x10, 0));
    window_->CenterWindow();
    window_->ShowWindow();
    DuiLib::testing::UiDriver::Pump();
    return *window_;
  }
  core::CMainWnd& Open(const std::wstring& commandLine = L"") { return Open(Options(commandLine)); }

  DuiLib::testing::UiDriver Ui() { return DuiLib::testing::UiDriver(window_->PaintManager()); }
  win::HWND Hwnd() const { return window_->GetHWND(); }

  // The names of the indexes the database has on `table`.
  core::DbRows IndexesOf(const std::wstring& table) {
    core::DbRows names;
    EXPECT_EQ(database_->Query(L"select name from sqlite_master where type='index' and tbl_name=" +
                                   core::SqlQuoted(table) + L" order by name;",
                               names),
              1);
    return names;
  }

  // Sets the site's login cookies as the login page does.
  void LogIn(const std::wstring& memberId, const std::wstring& nicknameEncoded) {
    const std::wstring home = core::SiteConfig::HomePageUrl();
    core::SetCookie(home, L"member_id=" + memberId + L"%40devsite.qiro; path=/");
    core::SetCookie(home, L"user_nickname=" + nicknameEncoded + L"; path=/");
  }

  TempFolder app_;
  std::unique_ptr<core::LocalDb> database_;
  std::unique_ptr<win::ShellRecorder> shell_;
  std::unique_ptr<core::CMainWnd> window_;
  CallLog log_;
  FakeUploadList* upload_ = nullptr;
  FakeDownloadList* download_ = nullptr;
  FakeTransformList* transform_ = nullptr;
  FakePhotoList* photo_ = nullptr;
  std::vector<int> endCodes_;
};

class MainWindowTest : public ::testing::Test, public MainWindowHarness {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override { Finish(); }
};

}  // namespace uitest
