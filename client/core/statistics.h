// The statistics thread and its codes.
//
// The client counts events of its use with one small GET per event, a ping, to the site's
// statistics server: http://<stats host>/player.htm?s=qiro2_<code> (site.ini [hosts] stats).
// All pings of the client leave from one thread, StatisticsThread, which the main window
// starts on its statistics TaskThread once its first layout is done ("windowinit"):
//
//   1. FetchServerConfig (server_config.h) with the context's targets;
//   2. a ping of the operating-system code (33 Vista, 34 Windows 7, 32 anything else);
//   3. a ping of 40;
//   4. then one ping per "Statistics" thread message (StatisticsMessageId, the code in
//      wParam), in the order posted, until WM_QUIT; other messages are dropped. Codes posted
//      before the quit message are still sent.
//
// A ping never carries the member's cookies, is not retried, and its result and reply are
// ignored; it is bounded by the HTTP client's time limit (net/http_client.h). Codes posted
// before the thread exists are lost (PostStatistics answers false).
//
//   core::StatisticsContext context{targets};            // lives as long as the thread
//   statisticsSlot.Start(core::StatisticsThread, &context);
//   core::PostStatistics(statisticsSlot.threadId, core::kStatLoginClicked);
#pragma once

#include "client/core/server_config.h"
#include "platform/wintypes.h"

namespace core {

// Statistics codes and the events they count.
enum StatisticsCode : int {
  kStatVideoUploaded = 1,
  kStatVideoUploadFailed = 2,
  kStatDownloadFinished = 3,
  kStatDownloadFailedFirst = 4,  // the first failure of a download task
  kStatPhotoUploaded = 5,
  kStatPhotoUploadFailed = 6,
  kStatConversionFinished = 7,
  kStatConversionFailed = 8,
  kStatLoginClicked = 9,
  kStatSettingsClosed = 10,
  kStatShutdownAfterTasks = 11,
  kStatVideoInfoSaveFailed = 13,
  kStatUploadCheckFailed = 14,
  kStatDownloadFromAddressField = 16,
  kStatDownloadFromCommandLine = 17,
  kStatVideosAddedByButton = 18,
  kStatPhotosAddedByButton = 19,
  kStatFilesFromCommandLine = 20,
  kStatUpdaterDownload = 21,  // sent by the updater
  kStatCrashReport = 22,      // sent by the crash reporter
  kStatClearClicked = 23,
  kStatHelpOpened = 24,
  kStatFeedbackOpened = 25,
  kStatConversionRequested = 26,
  kStatRequestFailed = 27,
  kStatCreateAlbumClicked = 28,
  kStatVideoInfoSaved = 29,
  kStatFileShownInFolder = 30,
  kStatAlbumCreated = 31,
  kStatOsOther = 32,
  kStatOsVista = 33,
  kStatOsWindows7 = 34,  // also: an upload check succeeded at once for upload type 2
  kStatConversionsAdded3gp = 35,
  kStatConversionsAddedOther = 36,
  kStatUploadCheckType0 = 38,
  kStatUploadCheckType1 = 39,
  kStatThreadStarted = 40,
};

// The thread message "Statistics" (registered once, on first use; the program registers it
// at start so every thread sees the same number).
win::UINT StatisticsMessageId();

// 33, 34 or 32 from the Windows version the system reports (GetWindowsVersionCode).
int OperatingSystemStatisticsCode();

// http://<stats host>/player.htm?s=qiro2_<code>
std::wstring StatisticsPingUrl(int code);

// What the statistics thread needs; the caller keeps it alive until the thread has ended.
struct StatisticsContext {
  ServerConfigTargets config;
};

// The thread procedure; `parameter` is a StatisticsContext. Answers 1 without one, else 0
// when its loop has ended.
win::DWORD StatisticsThread(void* parameter);

// Posts a code to the statistics thread; false (the code is lost) when there is none.
bool PostStatistics(win::DWORD statisticsThreadId, int code);

}  // namespace core
