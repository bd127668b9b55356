// The video upload list's information form: its handlers, the save, the stored record and
// the update_videoinfo request.
#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/transfer/video_upload_list.h"
#include "platform/debug.h"

namespace transfer {

// ---- the form's events ----

bool CVideoUploadList::ReadRowForm(DuiLib::CControlUI* control) {
  DuiLib::CControlUI* row = RowOf(control);
  auto* task = row ? reinterpret_cast<VUploadData*>(row->GetTag()) : nullptr;
  if (!task || IndexOfData(task) < 0) return false;
  {
    core::ScopedLock hold(infoLock_);
    if (!task->info) task->info = new UploadVideoInfo;
  }
  UploadVideoInfo info = InfoOf(task);
  std::wstring channelCode;
  if (!form_.Read(row, info, channelCode)) return false;
  core::ScopedLock hold(infoLock_);
  *task->info = info;
  task->channelCode = channelCode;
  return true;
}

void CVideoUploadList::SaveRowForm(DuiLib::CControlUI* control) {
  DuiLib::CControlUI* row = RowOf(control);
  auto* task = row ? reinterpret_cast<VUploadData*>(row->GetTag()) : nullptr;
  if (!task || IndexOfData(task) < 0) return;
  // All four, so that every message shows at once.
  const bool tags = form_.ValidateTags(row);
  const bool channel = form_.ValidateChannel(row);
  const bool title = form_.ValidateTitle(row);
  const int secret = form_.ReadPrivacy(row, InfoOf(task).secret);
  if (!tags || !channel || !title || secret == -1) return;
  if (!ReadRowForm(row)) return;
  PostVideoInfo(task);
  if (IndexOfData(task) < 0) return;  // the answer may have removed the row meanwhile
  if (DuiLib::CControlUI* save = RowControl(row, L"saveinfoNo")) save->SetEnabled(false);
  if (task->formOpen) ToggleRowForm(row);
}

void CVideoUploadList::OnFieldFocus(DuiLib::CControlUI* field, bool focused) {
  const std::wstring name = field->GetName();
  ApplyHint(field, field->GetText(), HintOfField(name), false);
  DuiLib::CControlUI* row = RowOf(field);
  if (focused) {
    if (DuiLib::CControlUI* save = RowControl(row, L"saveinfoNo")) save->SetEnabled(true);
    field->SetBorderColor(kFocusedBorderColor);
    return;
  }
  if (name == L"videoname") {
    form_.ValidateTitle(row);
  } else if (name != L"introduction") {
    form_.ValidateTags(row);
  }
  field->SetBorderColor(kUnfocusedBorderColor);
}

void CVideoUploadList::OnOptionClick(DuiLib::CControlUI* control) {
  DuiLib::CControlUI* row = RowOf(control);
  if (!row) return;
  if (DuiLib::CControlUI* save = RowControl(row, L"saveinfoNo")) save->SetEnabled(true);
  if (auto* option = static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option"))) {
    option->Selected(true, false);
  }
  form_.ValidateChannel(row);
}

void CVideoUploadList::OnLastUse(DuiLib::CControlUI* button, bool take) {
  DuiLib::CControlUI* row = RowOf(button);
  if (!row) return;
  LastUsedInfo last;
  {
    core::ScopedLock hold(m_RowLock);
    if (take) {
      LoadLastUsedInfo(Db(), lastUsed_);
    } else {
      lastUsed_.Clear();
    }
    last = lastUsed_;
  }
  form_.FillFromLastUsed(row, last);
  DuiLib::CKitLock lock;
  if (DuiLib::CControlUI* use = RowControl(row, L"lastUse")) use->SetVisible(!take);
  if (DuiLib::CControlUI* push = RowControl(row, L"lastUsePush")) push->SetVisible(take);
  if (DuiLib::CControlUI* save = RowControl(row, L"saveinfoNo"); save && take) {
    save->SetEnabled(true);
  }
}

// ---- the stored record and the request ----

void CVideoUploadList::SaveUploadRecord(VUploadData* task) {
  if (!task) return;
  const UploadVideoInfo info = InfoOf(task);
  core::ScopedLock hold(m_RowLock);
  lastUsed_.introduction = info.introduction;
  lastUsed_.tags = info.tags;
  lastUsed_.channel = info.channel;
  lastUsed_.secret = info.secret;
  SaveLastUsedInfo(Db(), lastUsed_);
  if (!EnsureUploadTable()) return;
  // The member's row only: the same file of another member is another row.
  WriteMemberRow(task, InfoColumns(task, info, task->transfer.remotePath));
  // It wrote other values than the timer's save does: that save writes the row again.
  task->savedRow.Forget();
}

int CVideoUploadList::PostVideoInfo(VUploadData* task) {
  if (!task) return 0;
  UploadVideoInfo info;
  std::wstring channelCode;
  {
    core::ScopedLock hold(infoLock_);
    if (!task->info) return 0;
    info = *task->info;
    channelCode = task->channelCode;
  }
  const std::int64_t videoId = task->videoId;
  if (videoId <= 0) {
    // Not uploaded yet: the values wait with the row; the upload sends them with the id.
    if (!info.title.empty() &&
        (!info.introduction.empty() || info.HasAnyTag() || info.channel >= 0)) {
      SaveUploadRecord(task);
    }
    return 0;
  }
  const bool onUiThread = OnUserInterfaceThread();
  if (onUiThread) {
    if (!core::EnsureLogin(OwnerWindow())) return 0;
  } else if (core::LoginSession::MemberId().empty() && !core::IsLoggedIn()) {
    // A worker opens no login window: the values stay stored, nothing goes out.
    SaveUploadRecord(task);
    return 0;
  }
  const std::wstring host = task->host;
  core::HttpClient client;
  core::HttpRequest request;
  request.url = L"http://" + (host.empty() ? core::SiteConfig::Host(L"upload_api") : host) +
                kUpdateVideoInfoPath;
  request.isPost = 1;
  request.onUiThread = onUiThread ? 1 : 0;
  request.postData = L"json=" + core::Utf8ToWide(BuildVideoInfoJson(videoId, info, channelCode));
  if (client.Perform(request) != 0 || request.status == 404) {
    SendStatistics(core::kStatRequestFailed);
    return 0;
  }
  const VideoInfoReply reply = ReadVideoInfoReply(request.body);
  if (reply == VideoInfoReply::kMalformed) return 0;
  if (m_pOwner) {
    if (reply == VideoInfoReply::kAccepted) {
      m_pOwner->SendNotify(nullptr, L"success", 0, reinterpret_cast<win::LPARAM>(task));
    } else {
      m_pOwner->SendNotify(nullptr, L"process_error_noretry",
                           reinterpret_cast<win::WPARAM>(kVideoInfoRefusedText),
                           reinterpret_cast<win::LPARAM>(task));
    }
  }
  SaveUploadRecord(task);
  return 1;
}

}  // namespace transfer
