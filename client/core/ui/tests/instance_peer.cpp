// The first instance of the single-instance tests, started as a process of its own.
//
//   ui_instance_peer first FOLDER DELAY_MS   runs the client's start (RunClient) with FOLDER as
//                                            its program folder; the upload list records what
//                                            it is given in FOLDER/received, DELAY_MS after it
//                                            got it, and then ends the message loop
//   ui_instance_peer marker FOLDER           holds the single-instance marker, makes no window
//
// Both write FOLDER/ready once the marker (and the window) exist. The private runtime folder
// comes from XDG_RUNTIME_DIR, as the client's does. Exit codes: RunClient's, or 3 on a fault.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "client/core/app_dir.h"
#include "client/core/ui/command_line.h"
#include "client/core/ui/startup.h"
#include "platform/handle.h"
#include "platform/sync.h"
#include "platform/utf8.h"

namespace {

std::string g_folder;

void WriteFile(const std::string& name, const std::string& text) {
  const std::string path = g_folder + "/" + name;
  {
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << text;
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

// The upload list of the first instance: records the paths of a command line.
class RecordingUploadList : public core::IVideoUploadList {
 public:
  explicit RecordingUploadList(int delayMs) : delayMs_(delayMs) {}
  void BindList(DuiLib::CListUI*) override {}
  int GetCount() const override { return 0; }
  void SaveTasks() override {}
  bool IsIdle() override { return true; }
  void ShowEmptyView(bool) override {}
  void ClearFinished() override {}
  void UpdateClearButton() override {}
  void Init() override {}
  void Reload() override {}
  void StopAll() override {}
  void SetFileFilter(const std::wstring&) override {}
  void SetSpeedTestSeconds(long long) override {}
  void AddFiles(const std::wstring& paths) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
    WriteFile("received", win::detail::ToUtf8(paths));
    win::PostQuitMessage(0);
  }

 private:
  int delayMs_;
};

win::DWORD NoStatistics(void*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 3;
  const std::string mode = argv[1];
  g_folder = argv[2];
  if (mode == "marker") {
    win::HANDLE marker = win::CreateEvent(nullptr, win::TRUE, win::FALSE, core::kInstanceEventName);
    if (!marker) return 3;
    WriteFile("ready", "marker");
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (mode != "first" || argc < 4) return 3;
  const int delayMs = std::atoi(argv[3]);
  core::SetAppDirForTesting(win::detail::FromUtf8(g_folder));
  static core::LocalDb database(core::GetAppDir());

  core::ClientStart start;
  start.commandLine = L"";
  start.window.lists = [delayMs](DuiLib::CPaintManagerUI&) {
    core::ListControllers lists;
    lists.upload = std::make_unique<RecordingUploadList>(delayMs);
    return lists;
  };
  start.window.database = &database;
  start.window.statisticsThread = NoStatistics;
  start.onShown = [](core::CMainWnd&) { WriteFile("ready", "window"); };
  return core::RunClient(std::move(start));
}
