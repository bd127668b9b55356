#include "client/transfer/photo_upload_task.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <new>

#include "client/core/app_dir.h"
#include "client/core/file_helpers.h"
#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/server_config.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace transfer {
namespace {

constexpr win::DWORD kTryPauseMs = 500;

// Numbers the log files of every photo task of the process (several workers name logs).
std::atomic<int> g_logCounter{0};

bool Stopped() { return win::ThisThreadShouldStop(); }

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             win::CurrentClock().WallNow().time_since_epoch())
      .count();
}

// The UTF-8 bytes of a text with every byte but ASCII letters, digits and "-._~" escaped, for
// a part of an address or a form value that must stay one part.
std::wstring EscapedPart(const std::wstring& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring escaped;
  for (unsigned char c : core::WideToUtf8(text)) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      escaped += static_cast<wchar_t>(c);
    } else {
      escaped += L'%';
      escaped += static_cast<wchar_t>(kHex[c >> 4]);
      escaped += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return escaped;
}

// A photo id: a whole positive number (the site answers "0" for a package it refused).
bool IsPhotoId(const std::wstring& reply) {
  return core::IsNumeric(reply) && reply[0] != L'-' && std::wcstoll(reply.c_str(), nullptr, 10) > 0;
}

}  // namespace

const wchar_t* PhotoStepName(PhotoStep step) {
  switch (step) {
    case PhotoStep::kConfigure:
      return L"Configure";
    case PhotoStep::kCheck:
      return L"Check";
    case PhotoStep::kPack:
      return L"Pack";
    case PhotoStep::kFtp:
      return L"Ftp";
    case PhotoStep::kConfirm:
      return L"Confirm";
    case PhotoStep::kDone:
      return L"Done";
  }
  return L"";
}

unsigned ScreenCharsetCodePage() {
  win::HDC screen = win::GetDC(nullptr);
  const int charset = win::GetTextCharset(screen);
  win::ReleaseDC(nullptr, screen);
  win::CHARSETINFO info{};
  const auto source = reinterpret_cast<win::DWORD*>(static_cast<std::uintptr_t>(charset));
  return win::TranslateCharsetInfo(source, &info, win::TCI_SRCCHARSET) ? info.ciACP : 0;
}

PUploadData::PUploadData(std::wstring photo) : photoPath(std::move(photo)) {
  // Once for the task's life: every run reports through the same receiver list.
  transfer.progress.AddReceiver(this);
}

PUploadData::~PUploadData() {
  StopWorker();
  log.Close();
  if (!logPath.empty()) std::remove(core::PathToOs(logPath).c_str());
  ftp.Close();
}

// ---- the queue's operations ----

bool PUploadData::Paused() const { return stopEvent_.IsSet(); }

void PUploadData::Render() {
  if (owner) owner->RenderRowStatus(this);
}

void PUploadData::Start() {
  stopEvent_.Reset();
  worker.Start(&PUploadData::ThreadProc, this);
  Render();
}

void PUploadData::Wait() {
  stopEvent_.Set();
  Render();
}

void PUploadData::Pause() {
  stopEvent_.Set();
  Render();
}

void PUploadData::Fail() { Render(); }

void PUploadData::Complete() { Render(); }

void PUploadData::Idle() { Render(); }

bool PUploadData::StopWorker() {
  stopEvent_.Set();
  return worker.Stop();
}

// ---- reports ----

void PUploadData::SendToOwner(const wchar_t* type, win::WPARAM wParam, win::LPARAM lParam) {
  if (!owner || Stopped()) return;
  if (DuiLib::CPaintManagerUI* manager = owner->TaskNotifier()) {
    manager->SendNotify(nullptr, type, wParam, lParam);
  }
}

void PUploadData::SendStatistics(int code) {
  SendToOwner(L"statistics", static_cast<win::WPARAM>(code), 0);
}

void PUploadData::NotifyOwner(const wchar_t* type, const std::wstring& text) {
  if (!messageBuffer_) return;
  std::wcsncpy(messageBuffer_.get(), text.c_str(), kNotifiedChars);
  messageBuffer_[kNotifiedChars] = 0;
  SendToOwner(type, reinterpret_cast<win::WPARAM>(messageBuffer_.get()),
              reinterpret_cast<win::LPARAM>(this));
}

void PUploadData::OnProgress(int, core::ITask* task) {
  if (!task) return;
  // 100 is the confirmed photo's alone: the list stores the percent, and restores a row of 100
  // as finished.
  progressPercent = std::min(transfer.progress.percent.load(), 99);
  SendToOwner(L"update_puprog", 0, reinterpret_cast<win::LPARAM>(this));
}

int PUploadData::OnCurlProgress(void* data, double, double, double, double uploadNow) {
  auto* task = static_cast<PUploadData*>(data);
  if (!task) return 0;
  const auto now = static_cast<std::int64_t>(win::GetTickCount64());
  if (task->lastReportMs_ < 0) task->lastReportMs_ = now;
  if (task->Paused()) {
    task->lastReportMs_ = now;
    return 1;
  }
  // libcurl is not told the size of an FTP upload, so its total stays 0: the package's size is
  // in the progress (PutFileResumable sets it), and only bytes sent matter here.
  if (uploadNow == 0) return 0;
  const std::int64_t seconds = (now - task->lastReportMs_) / 1000;
  task->transfer.progress.Update(static_cast<std::int64_t>(uploadNow), seconds);
  if (seconds >= 1) {
    task->transfer.progress.NotifyReceivers(0, task);
    task->lastReportMs_ = now;
  }
  return 0;
}

// ---- the job ----

win::DWORD PUploadData::ThreadProc(void* data) {
  auto* task = static_cast<PUploadData*>(data);
  if (!task) return 1;
  do {
    task->UploadMain();
  } while (!Stopped() && task->worker.Finish());
  return 0;
}

void PUploadData::SetStep(PhotoStep step) { log.Print(L"Step %ls.\r\n", PhotoStepName(step)); }

void PUploadData::BuildLogPath() {
  const int number = ++g_logCounter;
  std::wstring folder = core::GetLogFileDir();
  if (folder.empty()) folder = core::GetTempDir();
  // The setting names a folder when it ends in a separator; otherwise its last part is cut.
  folder = core::GetDirOfPath(folder);
  if (folder.empty()) {
    logPath.clear();  // no folder of our own: no log
    return;
  }
  wchar_t name[1024];
  std::swprintf(name, sizeof name / sizeof name[0], L"%d_%lld_%ls_%d_pupload.log",
                core::GetVersionNumber(), static_cast<long long>(NowSeconds()),
                core::LogNamePart(core::LoginSession::MemberId()).c_str(), number);
  logPath = folder + name;
}

bool PUploadData::OpenLog() {
  BuildLogPath();
  if (!logPath.empty()) log.Open(logPath);
  messageBuffer_.reset(new (std::nothrow) wchar_t[kMessageBufferChars]());
  lastReportMs_ = -1;
  return messageBuffer_ != nullptr;
}

void PUploadData::UploadMain() {
  if (!OpenLog()) {
    worker.EnterTail();
    return;
  }
  const std::wstring memberId = core::LoginSession::MemberId();
  Failure failure{L"puprog_error", L""};
  auto fail = [&failure](const wchar_t* type, const wchar_t* text) {
    failure = Failure{type, text};
    return false;
  };
  auto run = [&]() -> bool {
    SetStep(PhotoStep::kConfigure);
    if (!FetchUploadConfig()) return fail(L"puprog_error", kPhotoConfigFailedText);
    if (Stopped()) return false;
    SetStep(PhotoStep::kCheck);
    if (!CheckLocalFile(failure)) return false;
    // Tasks of the same member and contents share the package: one at a time from here on.
    const std::wstring digest = PhotoDigestPrefix(photoPath);
    if (!packageLock_.Acquire(MakePackageNames(core::GetTempDir(), memberId, digest, 0).package)) {
      return false;
    }
    SetStep(PhotoStep::kPack);
    PhotoPreparation job;
    job.photoPath = photoPath;
    job.sizeLimitMb = sizeLimitMb;
    job.memberId = memberId;
    job.log = &log;
    job.digestPrefix = digest;
    job.packagePath = transfer.localPath;
    const bool packed = transfer::PreparePackage(job);
    width = job.width;
    height = job.height;
    imageType = job.imageType;
    transfer.localPath = job.packagePath;
    if (Stopped()) return false;
    if (!packed) return fail(L"puprog_error", kPhotoPrepareFailedText);
    SetStep(PhotoStep::kFtp);
    if (!FtpUploadPackage()) return fail(L"puprog_error", kPhotoFtpFailedText);
    SetStep(PhotoStep::kConfirm);
    if (!ConfirmUpload()) return fail(L"puprog_error", kPhotoConfirmFailedText);
    return true;
  };
  const bool done = run();
  packageLock_.Release();
  if (Stopped()) return;
  // From here on a Start runs the job again (the failed row may be started at once).
  worker.EnterTail();
  if (done) {
    SetStep(PhotoStep::kDone);
    SendStatistics(core::kStatPhotoUploaded);
    SendToOwner(L"puprog_success", 0, reinterpret_cast<win::LPARAM>(this));
    SendToOwner(L"shutdown", 0, 0);
    return;
  }
  NotifyOwner(failure.type, failure.text);
  UploadLogFile();
  SendStatistics(core::kStatPhotoUploadFailed);
}

bool PUploadData::FetchUploadConfig() {
  if (owner) {
    ftpHost = owner->GetFtpHost();
    ftpPort = owner->GetFtpPort();
    sizeLimitMb = owner->GetSizeLimitMb();
    if (!ftpHost.empty() && !ftpPort.empty() && sizeLimitMb > 0) return true;
  }
  core::HttpClient client;
  core::HttpRequest request;
  request.url = L"http://" + core::SiteConfig::Host(L"config") + L"/get_servers_qiro";
  const int code = client.Perform(request);
  log.Print(L"Get Configure From Server, Curl Return %d, With Content: %ls.\r\n", code,
            request.response.c_str());
  if (code != 0 || request.status == 404) return false;
  core::PhotoServer server;
  if (core::ParseServersReply(request.response, &server)) {
    ftpHost = server.ftpHost;
    ftpPort = server.ftpPort;
  }
  // The limit counts also when the reply names no host: the cached host may still serve.
  std::wstring size;
  core::ExtractValue(L"&", L"filesize=", size, request.response);
  sizeLimitMb = static_cast<int>(
      std::clamp<long long>(std::wcstoll(size.c_str(), nullptr, 10), INT_MIN, INT_MAX));
  return !ftpHost.empty() && !ftpPort.empty();
}

bool PUploadData::CheckLocalFile(Failure& failure) {
  std::wstring path = photoPath;
  if (!IsToolPath(path)) {
    log.Print(L"Can't Find File From Path: %ls.\r\n", path.c_str());
    // A path may come with one stray character at its end; the task keeps the path only
    // when the photo is found there, so a retry never cuts it again.
    if (!path.empty()) path.pop_back();
    if (!IsToolPath(path)) {
      failure = Failure{L"process_error_noretry", kPhotoMissingText};
      return false;
    }
    photoPath = path;
  }
  if (core::GetFileSize64(path) >= PhotoSizeLimitBytes(sizeLimitMb)) {
    log.Print(L"Upload Fail With Reason: Local File Size To Large.\r\n");
    failure = Failure{L"process_error_noretry", kPhotoTooLargeText};
    return false;
  }
  return true;
}

std::wstring PUploadData::BuildFtpUrl() const {
  const std::wstring user = core::SiteConfig::GetString(L"ftp", L"photo_user", L"ftp");
  const std::wstring password = core::SiteConfig::GetString(L"ftp", L"photo_password");
  return L"ftp://" + EscapedPart(user) + L":" + EscapedPart(password) + L"@" + ftpHost + L":" +
         ftpPort + L"/" + EscapedPart(core::GetFileName(transfer.localPath));
}

bool PUploadData::FtpUploadPackage() {
  transfer.remotePath = BuildFtpUrl();
  transfer.localSize = core::GetFileSize64(transfer.localPath);
  transfer.progressCallback = &PUploadData::OnCurlProgress;
  transfer.progressData = this;
  transfer.readCallback = &core::FtpReadCallback;
  transfer.readContext = nullptr;
  int failedPasses = 0;
  for (;;) {
    if (!stopEvent_.WaitWhileSet()) return false;
    NotifyOwner(L"puprog_prog_tip", kPhotoUploadingText);
    int result = 0;
    bool paused = false;
    for (int attempt = 0; attempt < kPhotoFtpTries; ++attempt) {
      result = ftp.PutFileResumable(transfer);
      if (Stopped()) return false;
      if (result == 0) return true;
      // The progress callback aborted the transfer: a pause, which ends the pass.
      if (result == CURLE_ABORTED_BY_CALLBACK && Paused()) {
        paused = true;
        break;
      }
      win::Sleep(kTryPauseMs);
    }
    if (!paused && ++failedPasses >= kPhotoFtpPasses) {
      log.Print(L"Upload File Fail, With Curl Return %d.\r\n", result);
      SendStatistics(core::kStatRequestFailed);
      return false;
    }
    win::Sleep(kTryPauseMs);
  }
}

std::wstring PUploadData::BuildConfirmUrl() const {
  const std::wstring port = core::SiteConfig::GetString(L"ports", L"photo_confirm");
  return L"http://" + ftpHost + (port.empty() ? L"" : L":" + port) + L"/album/api/superUpload.php";
}

std::wstring PUploadData::BuildConfirmForm() const {
  // The title goes as its GBK bytes, escaped; one that GBK cannot write is no title at all.
  std::string gbk;
  if (!core::TryWideToMb(core::GetFileTitle(photoPath), gbk)) return L"";
  const std::wstring title = core::Utf8ToWide(core::UrlEncode(gbk));
  return L"did=" + std::to_wstring(static_cast<std::int32_t>(albumId)) + L"&file=" +
         EscapedPart(core::GetFileName(transfer.localPath)) + L"&type=" +
         (imageType == kImageGif ? L"gif" : L"jpg") + L"&title=" + title + L"&width=" +
         std::to_wstring(width) + L"&height=" + std::to_wstring(height) + L"&charset=" +
         std::to_wstring(ScreenCharsetCodePage());
}

bool PUploadData::ConfirmUpload() {
  core::HttpClient client;
  core::HttpRequest request;
  const std::wstring url = BuildConfirmUrl();
  const std::wstring form = BuildConfirmForm();
  if (form.empty()) {
    log.Print(L"Confirm Upload Fail, The Title Is Not GBK.\r\n");
    return false;
  }
  for (int exchange = 0; exchange < kPhotoConfirmExchanges; ++exchange) {
    request.Reset();
    request.url = url;
    request.isPost = 1;
    request.postData = form;
    const int code = client.Perform(request);
    if (Stopped()) return false;
    if (code == 0 && request.status < 400) {
      if (IsPhotoId(request.response)) {
        photoId = request.response;
        progressPercent = 100;
        return true;
      }
      continue;  // a text that is no id: the next exchange, without a log line
    }
    log.Print(L"Confirm Upload Fail, Witch Curl Return %d, Http Statue %d\r\n", code,
              request.status);
    SendStatistics(core::kStatRequestFailed);
  }
  return false;
}

void PUploadData::UploadLogFile() {
  if (logPath.empty()) return;
  core::SendTaskLog(log, logPath, kPhotoLogFolder);
}

}  // namespace transfer
