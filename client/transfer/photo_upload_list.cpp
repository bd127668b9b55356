#include "client/transfer/photo_upload_list.h"

#include <cwchar>
#include <iterator>
#include <memory>

#include "client/core/file_helpers.h"
#include "client/core/net/login_session.h"
#include "client/core/setting_table.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/core/ui/message_tip.h"
#include "client/transfer/album_select_dlg.h"
#include "platform/shell.h"
#include "platform/window.h"

namespace transfer {
namespace {

constexpr const wchar_t* kTable = L"p_upload";
constexpr const wchar_t* kCreateTableSql =
    L"create table p_upload(localpath varchar(256),albumid integer,progress integer,"
    L"photoidentify varchar(128),username varchar(512));";
// The saves and deletes find a row by its photo and member.
constexpr const wchar_t* kCreateIndexSql =
    L"create index if not exists p_upload_member_file on p_upload(localpath,username);";
constexpr const wchar_t* kRowName = L"photoupload_item";
constexpr int kPhotoTab = 3;
// The photo dialog's filter while the server has sent none (double-NUL ended).
constexpr wchar_t kDefaultPhotoFilter[] = L"相片文件\0 *.png;*.jpg;*.jpeg;*.gif;*.bmp\0";

// Minutes or seconds of the time left: two digits at least.
std::wstring TimePart(long long value) {
  return (value < 10 ? L"0" : L"") + std::to_wstring(value);
}

std::wstring MemberCondition(const std::wstring& localPath) {
  return L" where localpath=" + core::SqlQuoted(localPath) + L" and username=" +
         core::SqlQuoted(core::LoginSession::MemberId());
}

}  // namespace

CPhotoUploadList::CPhotoUploadList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database)
    : IListContorlUI(owner), database_(database) {}

CPhotoUploadList::~CPhotoUploadList() {
  StopAll();
  if (m_pOwner) m_pOwner->RemoveNotifier(this);  // before the members go
}

core::LocalDb& CPhotoUploadList::Db() const {
  return database_ ? *database_ : core::LocalDb::Instance();
}

// ---- the upload-server configuration ----

void CPhotoUploadList::SetPhotoServer(const core::PhotoServer& server) {
  std::lock_guard<std::mutex> hold(configLock_);
  server_ = server;
}

void CPhotoUploadList::SetFileFilter(const std::wstring& dialogFilter) {
  std::lock_guard<std::mutex> hold(configLock_);
  filter_ = dialogFilter;
}

std::wstring CPhotoUploadList::GetFtpHost() {
  std::lock_guard<std::mutex> hold(configLock_);
  return server_.ftpHost;
}

std::wstring CPhotoUploadList::GetFtpPort() {
  std::lock_guard<std::mutex> hold(configLock_);
  return server_.ftpPort;
}

int CPhotoUploadList::GetSizeLimitMb() {
  std::lock_guard<std::mutex> hold(configLock_);
  return server_.sizeLimitMb;
}

std::wstring CPhotoUploadList::FileFilter() {
  std::lock_guard<std::mutex> hold(configLock_);
  if (filter_.empty()) filter_.assign(kDefaultPhotoFilter, std::size(kDefaultPhotoFilter));
  return filter_;
}

// ---- start-up and the stored rows ----

void CPhotoUploadList::LoadTasks() {
  LoadSettings();
  queue_.SetMaxRunning(static_cast<unsigned>(maxRunning_.load()));
  RestoreTasks(LoadRows());
}

void CPhotoUploadList::LoadSettings() {
  core::DbRows rows;
  if (!Db().Query(L"select pmaxupload from setting;", rows) || rows.empty() || rows[0].empty() ||
      rows[0][0].empty()) {
    return;
  }
  const int limit = static_cast<int>(uibase::StoredNumber(rows[0][0])) + 1;
  maxRunning_ = limit == 0 ? 5 : limit;
}

core::DbRows CPhotoUploadList::LoadRows() {
  core::DbRows rows;
  core::LocalDb& db = Db();
  if (!db.TableExists(kTable)) {
    if (!db.Exec(kCreateTableSql) || !db.Exec(kCreateIndexSql)) tableReady_ = false;
    return rows;
  }
  db.Exec(kCreateIndexSql);  // a database of an older client gains it
  const std::wstring member = core::LoginSession::MemberId();
  if (member.empty()) return rows;
  db.Exec(L"update p_upload set username=" + core::SqlQuoted(member) +
          L" where (username is null or username='') and localpath<>'';");
  db.Query(L"select * from p_upload where username=" + core::SqlQuoted(member) + L";", rows);
  return rows;
}

void CPhotoUploadList::RestoreTasks(const core::DbRows& rows) {
  for (const core::DbRow& row : rows) {
    if (row.size() < 5 || row[0].empty()) continue;
    const int percent = static_cast<int>(uibase::StoredNumber(row[2]));
    // A photo that is gone comes back only when it had finished (the stored row stays).
    if (!IsToolPath(row[0]) && percent != 100) continue;
    auto* task = new PUploadData(row[0]);
    task->progressPercent = percent;
    task->albumId = uibase::StoredNumber(row[1]);
    task->photoId = row[3];
    task->owner = this;
    AdoptTask(task);
    const int index = AddRow(core::GetFileTitle(row[0]));
    if (index < 0 || !SetItemData(index, task)) {
      DeleteTasks({task});
      continue;
    }
    uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", L"--:--", -1);
    SetRowBar(m_pOwner, task, percent, true);
    queue_.SetState(task, percent == 100 ? core::QueueOp::kComplete : core::QueueOp::kIdle);
  }
}

void CPhotoUploadList::SaveTasks() {
  if (!tableReady_) return;
  core::LocalDb& db = Db();
  const std::wstring member = core::SqlQuoted(core::LoginSession::MemberId());
  SaveRows(db, [&db, &member](PUploadData* task, core::SavePass& pass) {
    const std::wstring path = task->photoPath;
    if (path.empty()) return true;
    const std::wstring local = core::SqlQuoted(path);
    const std::wstring where = L" where localpath=" + local + L" and username=" + member;
    const std::wstring progress =
        std::to_wstring(static_cast<unsigned>(task->progressPercent.load()));
    const std::wstring album = std::to_wstring(task->albumId);
    const std::wstring photo = core::SqlQuoted(task->photoId);
    const std::wstring values =
        member + L"," + local + L"," + progress + L"," + album + L"," + photo;
    return pass.Store(task->savedRow, values, [&] {
      core::DbRows found;
      if (!db.Query(L"select * from p_upload" + where + L";", found)) return false;
      if (found.empty()) {
        return db.Exec(L"insert into p_upload(localpath,albumid,progress,username) values(" +
                       local + L"," + album + L"," + progress + L"," + member + L");") != 0;
      }
      return db.Exec(L"update p_upload set progress=" + progress + L",photoidentify=" + photo +
                     where + L";") != 0;
    });
  });
}

// ---- adding ----

bool CPhotoUploadList::IsNewPhoto(const std::wstring& path) const {
  for (PUploadData* task : OwnedTasks()) {
    if (task->photoPath.Get() == path) return false;
  }
  return true;
}

int CPhotoUploadList::AddRow(const std::wstring& title) {
  return AddTitledRow(m_pOwner, L"photoupload_item.xml", title, kRowHeight);
}

void CPhotoUploadList::AddPhotos(const std::wstring& paths, bool showList) {
  const win::HWND window = OwnerWindow();
  if (!core::EnsureLogin(window)) return;
  CAlbumSelectDlg dialog(m_pOwner);
  dialog.StartAlbumListThread();
  std::wstring text = paths;
  if (text.empty()) {
    const std::wstring filter = FileFilter();
    win::OPENFILENAMEW ofn{};
    if (!core::ShowOpenFilesDialog(&ofn, text, filter.c_str(), window, true)) return;
  }
  if (!dialog.Create(nullptr, L"album_select", win::WS_OVERLAPPEDWINDOW, 0)) return;
  dialog.CenterWindow();
  if (dialog.ShowModal() != 1 || dialog.SelectedAlbumId() == 0) return;
  std::vector<std::wstring> list;
  core::SplitByBar(text, list);
  if (!list.empty() && showList) ShowEmptyView(false);
  for (const std::wstring& path : list) {
    if (!IsNewPhoto(path)) continue;
    auto* task = new PUploadData(path);
    task->albumId = dialog.SelectedAlbumId();
    task->owner = this;
    AdoptTask(task);
    const int index = AddRow(core::GetFileTitle(path));
    if (index < 0 || !SetItemData(index, task)) {
      DeleteTasks({task});
      continue;
    }
    queue_.Enqueue(task);
    RenderRowStatus(task);
  }
}

// ---- rows ----

void CPhotoUploadList::RenderListStatus(PUploadData* task, DuiLib::CControlUI* row,
                                        DuiLib::CControlUI* status) {
  switch (task->state.load()) {
    case core::kTaskFinished: {
      status->SetText(L"完成");
      if (DuiLib::CControlUI* page = m_pOwner->FindSubControlByName(row, L"progressop")) {
        page->SetEnabled(true);
      }
      EnableClearFor(row);
      break;
    }
    case core::kTaskWaiting:
      status->SetText(L"等待上传");
      break;
    case core::kTaskFailed:
    case core::kTaskFailedNoRetry:
      status->SetText(L"上传失败");
      break;
    case core::kTaskRunning:
      status->SetText(L"上传中");
      status->SetToolTip(L"正在上传");
      break;
    default:
      status->SetText(L"暂停");
      break;
  }
}

bool CPhotoUploadList::IsIdle() { return queue_.Idle(); }

void CPhotoUploadList::ShowEmptyView(bool empty) {
  if (DuiLib::CControlUI* select = FindOwnerControl(L"select")) select->SetVisible(false);
  ShowListOrEmptyView(empty, L"pupload_empty", {L"clear", L"selectPhoto", L"operator_bar"});
}

void CPhotoUploadList::DeleteTask(PUploadData* task) {
  DeleteTaskOf(queue_, task, [this](PUploadData* gone) {
    Db().Exec(L"delete from p_upload" + MemberCondition(gone->photoPath) + L";");
  });
  if (GetCount() == 0) ShowEmptyView(true);
}

void CPhotoUploadList::ClearFinished() {
  for (PUploadData* task : FinishedTasks()) DeleteTask(task);
}

void CPhotoUploadList::StopAll() { DeleteAllTasks(queue_); }

std::wstring CPhotoUploadList::PhotoPageUrl(const PUploadData& task) {
  return L"http://" + core::SiteConfig::Host(L"album") + L"/album/?do=Show&did=" +
         std::to_wstring(static_cast<std::int32_t>(task.albumId)) + L"#pid=" + task.photoId.Get();
}

// ---- notifications ----

void CPhotoUploadList::OnTaskEvent(DuiLib::TNotifyUI& msg, PUploadData* task) {
  const std::wstring& type = msg.sType;
  if (type == L"update_puprog") {
    const int percent = task->progressPercent;
    const long long left = task->transfer.progress.remaining;
    const std::wstring time =
        left < 0 ? L"--:--" : TimePart(left / 60) + L":" + TimePart(left % 60);
    uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", time,
                            task->transfer.progress.speed.load());
    SetRowBar(m_pOwner, task, percent, true);
    if (percent == 100 && IsIdle() && m_pOwner) m_pOwner->SendNotify(nullptr, L"shutdown");
  } else if (type == L"puprog_error" || type == L"process_error_noretry") {
    const auto* text = reinterpret_cast<const wchar_t*>(msg.wParam);
    task->errorText = std::wstring(text ? text : L"");
    queue_.SetState(task, core::QueueOp::kFail);
  } else if (type == L"puprog_success") {
    queue_.SetState(task, core::QueueOp::kComplete);
  }
}

void CPhotoUploadList::OnRowClick(const std::wstring& name, PUploadData* task) {
  if (HandleRowButton(name, task, queue_, L"确定删除上传任务吗？",
                      [this](PUploadData* gone) { DeleteTask(gone); })) {
    return;
  }
  if (name == L"progressop") {
    win::ShellExecuteW(OwnerWindow(), L"open", PhotoPageUrl(*task).c_str(), nullptr, nullptr,
                       win::SW_SHOWNORMAL);
  }
}

void CPhotoUploadList::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == L"update_puprog" || type == L"puprog_error" || type == L"puprog_success" ||
      type == L"process_error_noretry" || type == L"puprog_prog_tip") {
    auto* task = reinterpret_cast<PUploadData*>(msg.lParam);
    if (task && IndexOfData(task) >= 0) OnTaskEvent(msg, task);
    return;
  }
  if (type == L"setting_changed") {
    LoadSettings();
    queue_.SetMaxRunning(static_cast<unsigned>(maxRunning_.load()));
    return;
  }
  if (type != DuiLib::DUI_MSGTYPE_CLICK || !msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (name == L"selectPhoto" || name == L"emptypupload") {
    auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(
        FindOwnerControl(L"switch") ? FindOwnerControl(L"switch")->GetInterface(L"TabLayout")
                                    : nullptr);
    if (!tabs || tabs->GetCurSel() != kPhotoTab) return;
    AddPhotos(L"", true);
    SendStatistics(core::kStatPhotosAddedByButton);
    return;
  }
  if (PUploadData* task = TaskOfControl(msg.pSender, kRowName)) OnRowClick(name, task);
}

}  // namespace transfer
