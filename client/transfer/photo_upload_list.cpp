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
constexpr const wchar_t* kRowName = L"photoupload_item";
constexpr int kPhotoTab = 3;
// The photo dialog's filter while the server has sent none (double-NUL ended).
constexpr wchar_t kDefaultPhotoFilter[] = L"相片文件\0 *.png;*.jpg;*.jpeg;*.gif;*.bmp\0";

bool IsBusy(const PUploadData& task) {
  return task.state == core::kTaskRunning || task.state == core::kTaskWaiting;
}

bool IsFinished(const PUploadData& task) { return task.state == core::kTaskFinished; }

long long ToInt64(const std::wstring& text) {
  return text.empty() ? 0 : std::wcstoll(text.c_str(), nullptr, 10);
}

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

win::HWND CPhotoUploadList::OwnerWindow() const {
  return m_pOwner ? m_pOwner->GetPaintWindow() : nullptr;
}

DuiLib::CControlUI* CPhotoUploadList::Find(const wchar_t* name) const {
  return m_pOwner ? m_pOwner->FindControl(name) : nullptr;
}

void CPhotoUploadList::SendStatistics(int code) {
  if (m_pOwner) m_pOwner->SendNotify(nullptr, L"statistics", static_cast<win::WPARAM>(code), 0);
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
  const int limit = static_cast<int>(ToInt64(rows[0][0])) + 1;
  maxRunning_ = limit == 0 ? 5 : limit;
}

core::DbRows CPhotoUploadList::LoadRows() {
  core::DbRows rows;
  core::LocalDb& db = Db();
  if (!db.TableExists(kTable)) {
    if (!db.Exec(kCreateTableSql)) tableReady_ = false;
    return rows;
  }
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
    const int percent = static_cast<int>(ToInt64(row[2]));
    // A photo that is gone comes back only when it had finished (the stored row stays).
    if (!IsToolPath(row[0]) && percent != 100) continue;
    auto* task = new PUploadData(row[0]);
    task->progressPercent = percent;
    task->albumId = ToInt64(row[1]);
    task->photoId = row[3];
    task->owner = this;
    AdoptTask(task);
    const int index = AddRow(core::GetFileTitle(row[0]));
    if (index < 0 || !SetItemData(index, task)) {
      DeleteTasks({task});
      continue;
    }
    uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", L"--:--", -1);
    SetBarValue(task, percent);
    queue_.SetState(task, percent == 100 ? core::QueueOp::kComplete : core::QueueOp::kIdle);
  }
}

void CPhotoUploadList::SaveTasks() {
  core::ScopedLock hold(m_RowLock);
  const int count = GetCount();
  if (count == 0 || !tableReady_) return;
  core::LocalDb& db = Db();
  const std::wstring member = core::LoginSession::MemberId();
  for (int i = 0; i < count; ++i) {
    PUploadData* task = GetTask(i);
    if (!task) continue;
    const std::wstring path = task->photoPath;
    if (path.empty()) continue;
    const std::wstring where =
        L" where localpath=" + core::SqlQuoted(path) + L" and username=" + core::SqlQuoted(member);
    core::DbRows found;
    if (!db.Query(L"select * from p_upload" + where + L";", found)) continue;
    const std::wstring progress =
        std::to_wstring(static_cast<unsigned>(task->progressPercent.load()));
    if (found.empty()) {
      db.Exec(L"insert into p_upload(localpath,albumid,progress,username) values(" +
              core::SqlQuoted(path) + L"," + std::to_wstring(task->albumId) + L"," + progress +
              L"," + core::SqlQuoted(member) + L");");
    } else {
      db.Exec(L"update p_upload set progress=" + progress + L",photoidentify=" +
              core::SqlQuoted(task->photoId) + where + L";");
    }
  }
}

// ---- adding ----

bool CPhotoUploadList::IsNewPhoto(const std::wstring& path) const {
  for (PUploadData* task : OwnedTasks()) {
    if (task->photoPath.Get() == path) return false;
  }
  return true;
}

int CPhotoUploadList::AddRow(const std::wstring& title) {
  if (!IsListUsable()) return -1;
  DuiLib::CControlUI* row = m_RowBuilder.IsLoaded()
                                ? m_RowBuilder.Create(nullptr, m_pOwner)
                                : m_RowBuilder.Create(L"photoupload_item.xml", nullptr, m_pOwner);
  if (!row) return -1;
  DuiLib::CKitLock lock;
  if (DuiLib::CControlUI* text = m_pOwner->FindSubControlByName(row, L"title")) {
    text->SetText(title);
    text->SetToolTip(title);
  }
  row->SetFixedHeight(kRowHeight);
  if (!m_pList->Add(row)) {
    delete row;
    return -1;
  }
  return m_pList->GetCount() - 1;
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

void CPhotoUploadList::RenderRowStatus(PUploadData* task) {
  if (!task) return;
  IListContorlUI::RenderRowStatus(task);
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = GetItemByData(task);
  if (!row || !m_pOwner) return;
  DuiLib::CControlUI* status = m_pOwner->FindSubControlByName(row, L"runningStatue");
  if (!status) return;
  switch (task->state.load()) {
    case core::kTaskFinished: {
      status->SetText(L"完成");
      if (DuiLib::CControlUI* page = m_pOwner->FindSubControlByName(row, L"progressop")) {
        page->SetEnabled(true);
      }
      if (!clear_) clear_ = Find(L"clear");
      if (DuiLib::CControlUI* clear = clear_; clear && row->IsVisible()) clear->SetEnabled(true);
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

bool CPhotoUploadList::IsIdle() { return queue_.Running().empty() && queue_.Waiting().empty(); }

void CPhotoUploadList::ShowEmptyView(bool empty) {
  if (DuiLib::CControlUI* select = Find(L"select")) select->SetVisible(false);
  // The empty view sits in the tab page beside the list control, which gives way to it.
  if (DuiLib::CControlUI* view = Find(L"pupload_empty")) view->SetVisible(empty);
  if (DuiLib::CControlUI* list = Find(L"photoupload_list")) list->SetVisible(!empty);
  for (const wchar_t* name : {L"clear", L"selectPhoto", L"operator_bar"}) {
    if (DuiLib::CControlUI* control = Find(name)) control->SetVisible(!empty);
  }
  if (!empty) {
    if (DuiLib::CControlUI* tabs = Find(L"switch")) tabs->SetVisible(true);
  }
}

void CPhotoUploadList::DeleteTask(PUploadData* task) {
  if (!task) return;
  if (IsBusy(*task)) queue_.SetState(task, core::QueueOp::kPause);
  DeleteTasks({task}, [this](PUploadData* gone) {
    Db().Exec(L"delete from p_upload" + MemberCondition(gone->photoPath) + L";");
  });
  if (GetCount() == 0) ShowEmptyView(true);
}

void CPhotoUploadList::ClearFinished() {
  std::vector<PUploadData*> finished;
  for (PUploadData* task : OwnedTasks()) {
    if (IsFinished(*task)) finished.push_back(task);
  }
  for (PUploadData* task : finished) DeleteTask(task);
}

void CPhotoUploadList::StopAll() {
  const std::vector<PUploadData*> tasks = OwnedTasks();
  for (PUploadData* task : tasks) {
    if (IsBusy(*task)) queue_.SetState(task, core::QueueOp::kPause);
  }
  DeleteTasks(tasks);
}

void CPhotoUploadList::SetBarValue(PUploadData* task, int percent) {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = GetItemByData(task);
  DuiLib::CControlUI* bar = row ? m_pOwner->FindSubControlByName(row, L"ProcessNormal") : nullptr;
  if (!bar || !bar->IsVisible()) return;
  if (auto* progress = static_cast<DuiLib::CProgressUI*>(bar->GetInterface(L"Progress"))) {
    progress->SetValue(percent);
  }
}

std::wstring CPhotoUploadList::PhotoPageUrl(const PUploadData& task) {
  return L"http://" + core::SiteConfig::Host(L"album") + L"/album/?do=Show&did=" +
         std::to_wstring(static_cast<std::int32_t>(task.albumId)) + L"#pid=" + task.photoId.Get();
}

// ---- notifications ----

PUploadData* CPhotoUploadList::TaskOfControl(DuiLib::CControlUI* control) const {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = FindRowElement(control);
  if (!row || row->GetName() != kRowName) return nullptr;
  auto* task = reinterpret_cast<PUploadData*>(row->GetTag());
  return IndexOfData(task) >= 0 ? task : nullptr;
}

void CPhotoUploadList::OnTaskEvent(DuiLib::TNotifyUI& msg, PUploadData* task) {
  const std::wstring& type = msg.sType;
  if (type == L"update_puprog") {
    const int percent = task->progressPercent;
    const long long left = task->transfer.progress.remaining;
    const std::wstring time =
        left < 0 ? L"--:--" : TimePart(left / 60) + L":" + TimePart(left % 60);
    uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", time,
                            task->transfer.progress.speed.load());
    SetBarValue(task, percent);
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
  if (name == L"start") {
    queue_.Enqueue(task);
  } else if (name == L"pause") {
    queue_.SetState(task, core::QueueOp::kPause);
  } else if (name == L"deleteitem") {
    if (!IsFinished(*task) && core::ShowMessageTip(OwnerWindow(), L"提示", L"确定删除上传任务吗？",
                                                   2, core::kTipInfo) != core::kTipAnswerOk) {
      return;
    }
    if (IndexOfData(task) >= 0) DeleteTask(task);  // still there after the question
  } else if (name == L"progressop") {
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
        Find(L"switch") ? Find(L"switch")->GetInterface(L"TabLayout") : nullptr);
    if (!tabs || tabs->GetCurSel() != kPhotoTab) return;
    AddPhotos(L"", true);
    SendStatistics(core::kStatPhotosAddedByButton);
    return;
  }
  if (PUploadData* task = TaskOfControl(msg.pSender)) OnRowClick(name, task);
}

}  // namespace transfer
