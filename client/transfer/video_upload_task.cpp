#include "client/transfer/video_upload_task.h"

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <new>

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

}  // namespace internal

VUploadData::VUploadData(const std::wstring& localPath) {
  transfer.localPath = localPath;
  runEvent = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
  speedTestDone = win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr);
}

VUploadData::~VUploadData() {
  if (runEvent) win::CloseHandle(runEvent);
  if (speedTestDone) win::CloseHandle(speedTestDone);
  log.Close();
  if (!logPath.empty() &&
      win::GetFileAttributesW(logPath.c_str()) != win::INVALID_FILE_ATTRIBUTES) {
    std::remove(core::PathToOs(logPath).c_str());
  }
  ftp.Close();
}

void VUploadData::Start() { RedrawRow(); }
void VUploadData::Wait() { RedrawRow(); }
void VUploadData::Pause() { RedrawRow(); }
void VUploadData::Fail() { RedrawRow(); }
void VUploadData::Complete() { RedrawRow(); }
void VUploadData::Idle() { RedrawRow(); }

void VUploadData::OnProgress(int, core::ITask* task) {
  if (owner && owner->GetPaintManager()) {
    owner->GetPaintManager()->SendNotify(nullptr, L"updateprogress", 0,
                                         reinterpret_cast<win::LPARAM>(task));
  }
}

void VUploadData::RedrawRow() {
  if (owner) owner->RenderRowStatus(this);
}

bool VUploadData::AllocateMessageBuffer() {
  messageBuffer.reset(new (std::nothrow) wchar_t[kMessageBufferUnits]());
  return messageBuffer != nullptr;
}

void VUploadData::ReleaseBuffers() {
  messageBuffer.reset();
  md5Buffer.reset();
  convertHosts.clear();
}

void VUploadData::NotifyOwner(const wchar_t* type, const std::wstring& text) {
  if (!messageBuffer || !owner || !owner->GetPaintManager()) return;
  std::wmemset(messageBuffer.get(), L'\0', kMessageBufferUnits);
  text.copy(messageBuffer.get(), kMessageBufferUnits - 1);
  owner->GetPaintManager()->SendNotify(nullptr, type,
                                       reinterpret_cast<win::WPARAM>(messageBuffer.get()),
                                       reinterpret_cast<win::LPARAM>(this));
}

void VUploadData::SendStatistics(int code) {
  if (owner && owner->GetPaintManager()) {
    owner->GetPaintManager()->SendNotify(nullptr, L"statistics", static_cast<win::WPARAM>(code), 0);
  }
}

}  // namespace transfer
