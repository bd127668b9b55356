#include "client/transfer/video_upload_task.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>
#include <utility>

#include "client/core/net/json_reply.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/file.h"
#include "platform/sync.h"

namespace transfer {

namespace internal {

std::int64_t NowSeconds() {
  const auto now = win::CurrentClock().WallNow().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

std::wstring UploadApiUrl(const std::wstring& path) {
  return L"http://" + core::SiteConfig::Host(L"upload_api") + path;
}

std::string GbkBytes(const std::wstring& text, bool* writable) {
  std::string bytes;
  if (!core::TryWideToMb(text, bytes)) *writable = false;
  return bytes;
}

bool ReplyText(const Json::Value& reply, const char* key, std::string* text) {
  text->clear();
  const Json::Value* member = core::FindMember(reply, key);
  if (!member || member->isNull()) return true;
  if (!member->isString()) return false;
  *text = member->asString();
  return true;
}

long long LeadingNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace internal

VUploadData::VUploadData(const std::wstring& localPath) {
  transfer.localPath = localPath;
  transfer.progress.AddReceiver(this);
  runEvent = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
  speedTestDone = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
}

VUploadData::~VUploadData() {
  // Nothing a thread of the task uses goes before the thread: one that outlives the bound
  // is waited for (it ends at its next check).
  while (!StopWorker()) {
  }
  if (runEvent) win::CloseHandle(runEvent);
  if (speedTestDone) win::CloseHandle(speedTestDone);
  log.Close();
  if (!logPath.empty() &&
      win::GetFileAttributesW(logPath.c_str()) != win::INVALID_FILE_ATTRIBUTES) {
    std::remove(core::PathToOs(logPath).c_str());
  }
  ftp.Close();
}

// ---- the queue's operations ----

void VUploadData::Start() {
  StartThread();
  RedrawRow();
}

void VUploadData::Wait() { Pause(); }

void VUploadData::Pause() {
  SuspendWork();
  RedrawRow();
}

void VUploadData::Fail() {
  Stop();
  RedrawRow();
}

void VUploadData::Complete() { Fail(); }

void VUploadData::Idle() { RedrawRow(); }

bool VUploadData::OnWorkerThread() { return worker.ThreadId() == win::GetCurrentThreadId(); }

bool VUploadData::StartThread() {
  // Known before runEvent lets a waiting upload go on, which subtracts it from its time.
  pauseLength = paused ? internal::NowSeconds() - pausedAt : 0;
  {
    core::ScopedLock hold(runLock_);
    runWanted_ = true;
    win::SetEvent(runEvent);
  }
  if (!worker.Start(&VUploadData::ThreadProc, this)) return false;
  // A speed test that ended while the task was paused is started again; it goes on to the
  // upload when its host is chosen.
  core::ScopedLock hold(speedTestLock_);
  if (speedTestThread) {
    win::DWORD code = 0;
    if (win::GetExitCodeThread(speedTestThread, &code) && code != win::STILL_ACTIVE) {
      win::CloseHandle(speedTestThread);
      speedTestThread =
          win::CreateThread(nullptr, 0, &VUploadData::SpeedTestThreadProc, this, 0, nullptr);
    }
  }
  return true;
}

void VUploadData::SuspendWork() {
  {
    core::ScopedLock hold(runLock_);
    runWanted_ = false;
    win::ResetEvent(runEvent);
  }
  pausedAt = internal::NowSeconds();
  paused = 1;
  // Until the worker takes over from the speed test it halts where it is.
  bool speedTestPeriod = false;
  {
    core::ScopedLock hold(speedTestLock_);
    speedTestPeriod = speedTestThread != nullptr;
  }
  if (speedTestPeriod) worker.Suspend();
}

void VUploadData::ResumeRunEvent() {
  core::ScopedLock hold(runLock_);
  if (runWanted_) win::SetEvent(runEvent);
}

void VUploadData::Stop() {
  {
    core::ScopedLock hold(runLock_);
    runWanted_ = false;
    win::ResetEvent(runEvent);
  }
  // Inside the run's own notification the run goes on to its report and log; from any other
  // thread the worker goes first, since the buffers below are its.
  const bool workerEnded = OnWorkerThread() || worker.Stop();
  const bool speedTestEnded = EndSpeedTest();
  if (workerEnded && speedTestEnded) ReleaseBuffers();
  paused = 0;
}

bool VUploadData::StopWorker() {
  {
    core::ScopedLock hold(runLock_);
    runWanted_ = false;
    win::ResetEvent(runEvent);
  }
  // The worker first: it is the one that starts speed tests.
  const bool workerEnded = worker.Stop();
  return EndSpeedTest() && workerEnded;
}

bool VUploadData::SpeedTestAlive() {
  core::ScopedLock hold(speedTestLock_);
  win::DWORD code = 0;
  return speedTestThread && win::GetExitCodeThread(speedTestThread, &code) &&
         code == win::STILL_ACTIVE;
}

win::DWORD VUploadData::SpeedTestThreadId() {
  core::ScopedLock hold(speedTestLock_);
  return speedTestThread ? win::GetThreadId(speedTestThread) : 0;
}

bool VUploadData::StartSpeedTestThread() {
  win::HANDLE thread =
      win::CreateThread(nullptr, 0, &VUploadData::SpeedTestThreadProc, this, 0, nullptr);
  if (!thread) return false;
  core::ScopedLock hold(speedTestLock_);
  speedTestThread = thread;
  return true;
}

bool VUploadData::EndSpeedTest() {
  win::HANDLE thread = nullptr;
  {
    core::ScopedLock hold(speedTestLock_);
    std::swap(thread, speedTestThread);
  }
  if (!thread) return true;
  log.Print(L"Terminate Check Speed Thread.\r\n");
  win::ResetEvent(runEvent);  // its upload ends at the next read
  win::DWORD code = 0;
  const bool ended = win::TerminateThread(thread, 1) && win::GetExitCodeThread(thread, &code) &&
                     code != win::STILL_ACTIVE;
  if (!ended) {
    // Still busy: it keeps its hold on the uploader and the transfer until a later call.
    core::ScopedLock hold(speedTestLock_);
    if (!speedTestThread) {
      speedTestThread = thread;
      return false;
    }
  }
  win::CloseHandle(thread);
  if (ended) ftp.Close();
  return ended;
}

// ---- reports ----

void VUploadData::OnProgress(int, core::ITask* task) {
  SendToOwner(L"updateprogress", 0, reinterpret_cast<win::LPARAM>(task));
}

void VUploadData::RedrawRow() {
  if (owner) owner->RenderRowStatus(this);
}

bool VUploadData::AllocateMessageBuffer() {
  messageBuffer.reset(new (std::nothrow) wchar_t[kMessageBufferUnits]());
  return messageBuffer != nullptr;
}

void VUploadData::ReleaseBuffers() {
  // A run on another thread still uses them; they go with its end or the task's.
  if ((worker.Alive() && !OnWorkerThread()) || SpeedTestAlive()) return;
  if (notifying_ && OnWorkerThread()) {
    retiredBuffer_ = std::move(messageBuffer);  // its text still reaches the other notifiers
  } else {
    messageBuffer.reset();
  }
  md5Buffer.reset();
  convertHosts.clear();
}

void VUploadData::EnterTail() {
  if (inTail_ || !OnWorkerThread()) return;
  inTail_ = true;
  worker.EnterTail();
}

void VUploadData::SendToOwner(const wchar_t* type, win::WPARAM wParam, win::LPARAM lParam) {
  if (!owner || !owner->GetPaintManager() || win::ThisThreadShouldStop()) return;
  owner->GetPaintManager()->SendNotify(nullptr, type, wParam, lParam);
}

void VUploadData::NotifyOwner(const wchar_t* type, const std::wstring& text) {
  EnterTail();  // every failure notification ends the run
  if (!messageBuffer || !owner || !owner->GetPaintManager() || win::ThisThreadShouldStop()) {
    return;
  }
  std::wmemset(messageBuffer.get(), L'\0', kMessageBufferUnits);
  text.copy(messageBuffer.get(), kMessageBufferUnits - 1);
  notifying_ = true;
  SendToOwner(type, reinterpret_cast<win::WPARAM>(messageBuffer.get()),
              reinterpret_cast<win::LPARAM>(this));
  notifying_ = false;
  retiredBuffer_.reset();
}

void VUploadData::SendStatistics(int code) {
  SendToOwner(L"statistics", static_cast<win::WPARAM>(code), 0);
}

void VUploadData::SetChannelCode(const std::wstring& code) { channelCode = code; }

std::wstring VUploadData::GetChannelCode() const { return channelCode; }

void VUploadData::RestoreRemotePath(const std::wstring& stored) {
  storedRemotePath = StripFtpAccount(stored);
  transfer.remotePath = AddUploadAccount(stored);
}

}  // namespace transfer
