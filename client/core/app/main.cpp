// qiro: the client's program. It runs as a single instance: a later start hands its command
// line to the running client and ends with 1 (client/core/ui/startup.h).
#include <cstdlib>
#include <memory>

#include "client/core/crash_handler.h"
#include "client/core/statistics.h"
#include "client/core/ui/startup.h"
#include "client/transfer/photo_upload_list.h"
#include "client/transfer/video_download_list.h"
#include "client/transfer/video_upload_list.h"
#include "platform/cmdline.h"
#include "windowkit/gtk/display.h"

namespace {

// Before main runs, and so before any thread of the client exists: a crash anywhere leaves a
// dump and starts the crash reporter (client/core/crash_handler.h).
const bool g_crashHandlerInstalled = [] {
  const bool installed = core::CrashHandler::Install();
  std::atexit(&core::CrashHandler::Uninstall);
  return installed;
}();

}  // namespace

int main(int argc, char** argv) {
  // Registered before anything else runs, so every thread sees the same number.
  core::StatisticsMessageId();
  core::ClientStart start;
  start.commandLine = win::GetCommandLineW();
  start.beforeWindows = [&argc, &argv] { DuiLib::SelectDisplayBackend(&argc, &argv); };
  // The task lists of the main window, each made with its paint manager.
  start.window.lists = [](DuiLib::CPaintManagerUI& owner) {
    core::ListControllers lists;
    lists.download = std::make_unique<transfer::CVideoDownloadList>(&owner);
    lists.upload = std::make_unique<transfer::CVideoUploadList>(&owner);
    lists.photo = std::make_unique<transfer::CPhotoUploadList>(&owner);
    return lists;
  };
  return core::RunClient(std::move(start));
}
