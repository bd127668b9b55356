// The video upload list: start-up and the stored rows, adding files, the rows and their
// actions, the notifications. The information form's handlers, PostVideoInfo and
// SaveUploadRecord are in video_upload_list_info.cpp.
#include "client/transfer/video_upload_list.h"

#include <sys/stat.h>

#include <iterator>

#include "client/core/file_helpers.h"
#include "client/core/net/login_session.h"
#include "client/core/setting_table.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/core/ui/message_tip.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/debug.h"
#include "platform/shell.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace transfer {
namespace {

constexpr const wchar_t* kTable = L"v_upload";
constexpr const wchar_t* kCreateTableSql =
    L"create table v_upload(id integer primary key,localpath varchar(256),"
    L"remotepath varchar(256),remotepic varchar(256),transout varchar(256),vid integer,"
    L"titlename varchar(256),introduce varchar(256),tagone varchar(11),tagtwo varchar(11),"
    L"tagthree varchar(11),tagfour varchar(11),tagfive varchar(11),channel integer default 0,"
    L"transtype integer,hostid integer,username varchar(512),upload_time_use integer default 0,"
    L"begin_upload_time integer);";
// The saves and deletes find a row by its file and member.
constexpr const wchar_t* kCreateIndexSql =
    L"create index if not exists v_upload_member_file on v_upload(localpath,username);";
constexpr const wchar_t* kTagColumns[kTagCount] = {L"tagone", L"tagtwo", L"tagthree", L"tagfour",
                                                   L"tagfive"};
constexpr const wchar_t* kRowName = L"videoupload_item";
constexpr const wchar_t* kRowLayout = L"videoupload_item.xml";
constexpr const wchar_t* kClearTip = L"补充上传视频信息后才可以清空";

// The built-in filter of the add dialog ("*.dvix" as the server's list spells it too): its
// length is the literal's, whose own terminator is the second NUL that ends the list.
constexpr wchar_t kBuiltInFilterText[] =
    L"视频文件\0*.f4v;*.flv;*.wmv;*.asf;*.asx;*.rm;*.rmvb;*.m2ts;*.mpg;*.mpeg;*.mpe;*.dvix;*.dat;"
    L"*.vob;*.dv;*.3gp;*.3g2;*.mod;*.mov;*.avi;*.mkv;*.mp4;*.m4v;*.ram;*.ts;*.mts;*.ps;*.tp\0";
const std::wstring kBuiltInFilter(kBuiltInFilterText, std::size(kBuiltInFilterText));

constexpr win::DWORD kWhite = 0xFFFFFFFF;
constexpr win::DWORD kBlinkColour = 0xFFAA4B4C;
constexpr int kBlinkStepMs = 100;

bool FileExists(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && ::stat(core::PathToOs(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::wstring Decimal(std::int64_t value) { return std::to_wstring(static_cast<long long>(value)); }

// "mm:ss" of the remaining seconds, each part with at least two digits; minutes not capped.
std::wstring FormatRemaining(long long seconds) {
  const auto two = [](long long n) { return (n > 9 ? L"" : L"0") + std::to_wstring(n); };
  return two(seconds / 60) + L":" + two(seconds % 60);
}

void SetShown(DuiLib::CControlUI* control, bool shown) {
  if (control) control->SetVisible(shown);
}

void SetTextColour(DuiLib::CControlUI* control, win::DWORD colour) {
  auto* label = control ? static_cast<DuiLib::CLabelUI*>(control->GetInterface(L"Label")) : nullptr;
  if (label) label->SetTextColor(colour);
}

}  // namespace

CVideoUploadList::CVideoUploadList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database)
    : IListContorlUI(owner), form_(owner), database_(database) {}

CVideoUploadList::~CVideoUploadList() {
  DetachNotifications();  // no notification reaches the members while they go
  WaitForBlinks();
  StopAll();
  richEditMenu_.reset();
}

core::LocalDb& CVideoUploadList::Db() const {
  return database_ ? *database_ : core::LocalDb::Instance();
}

bool CVideoUploadList::OnUserInterfaceThread() const {
  const win::HWND window = OwnerWindow();
  return window && win::GetWindowThreadProcessId(window, nullptr) == win::GetCurrentThreadId();
}

UploadVideoInfo CVideoUploadList::InfoOf(VUploadData* task) const {
  core::ScopedLock hold(infoLock_);
  return task && task->info ? *task->info : UploadVideoInfo();
}

void CVideoUploadList::SetInfo(VUploadData* task, const UploadVideoInfo& info) {
  core::ScopedLock hold(infoLock_);
  if (task->info) *task->info = info;
}

LastUsedInfo CVideoUploadList::LastUsed() const {
  core::ScopedLock hold(m_RowLock);
  return lastUsed_;
}

void CVideoUploadList::SetFileFilter(const std::wstring& dialogFilter) {
  std::wstring filter = dialogFilter.substr(0, kFileFilterUnits - 1);
  filter.push_back(L'\0');
  fileFilter_ = filter;
}

// ---- start-up and the stored rows ----

void CVideoUploadList::LoadSettings() {
  core::LocalDb& db = Db();
  if (!db.TableExists(core::kSettingTableName)) {
    db.Exec(core::kCreateSettingTableSql);
    return;
  }
  core::DbRows rows;
  if (db.Query(L"select vmaxupload from setting;", rows) && !rows.empty() && !rows[0].empty()) {
    maxRunning_ = static_cast<int>(uibase::StoredNumber(rows[0][0])) + 1;
  }
}

bool CVideoUploadList::LoadAndRestore() {
  LoadSettings();
  taskQueue_.SetMaxRunning(static_cast<unsigned>(maxRunning_.load()));
  core::DbRows rows;
  if (!LoadRows(rows)) return false;
  restoring_ = true;
  RestoreTasks(rows);
  return true;
}

void CVideoUploadList::Init() {
  const bool restored = LoadAndRestore();
  ShowEmptyView(GetCount() == 0);
  if (restored) {
    if (DuiLib::CControlUI* clear = FindOwnerControl(L"clear")) clear->SetToolTip(kClearTip);
  }
  restoring_ = false;
}

void CVideoUploadList::Reload() {
  LoadAndRestore();
  restoring_ = false;
}

bool CVideoUploadList::EnsureUploadColumns() {
  core::LocalDb& db = Db();
  for (const wchar_t* column : {L"upload_time_use", L"begin_upload_time"}) {
    if (!db.ColumnExists(kTable, column) && !db.AddColumn(kTable, column)) return false;
  }
  return true;
}

bool CVideoUploadList::LoadRows(core::DbRows& rows) {
  if (!Db().TableExists(kTable)) {
    if (!EnsureUploadTable() || !Db().Exec(kCreateIndexSql)) databaseUsable_ = false;
    return false;
  }
  if (!EnsureUploadColumns()) return false;
  Db().Exec(kCreateIndexSql);  // a database of an older client gains it
  std::wstring member = core::LoginSession::MemberId();
  if (member.empty()) {
    member = core::GetMemberId();
    if (member.empty()) return false;
    core::LoginSession::SetMemberId(member);
  }
  // In the order the rows were added, so the list comes back as it was.
  return Db().Query(
             L"select * from v_upload where username=" + core::SqlQuoted(member) + L" order by id;",
             rows) &&
         !rows.empty();
}

void CVideoUploadList::DeleteStoredRow(const std::wstring& localPath) {
  core::ScopedLock hold(m_RowLock);
  Db().Exec(L"delete from v_upload where localpath=" + core::SqlQuoted(localPath) +
            L" and username=" + core::SqlQuoted(core::LoginSession::MemberId()) + L";");
}

void CVideoUploadList::RestoreTasks(const core::DbRows& rows) {
  for (const core::DbRow& row : rows) {
    if (row.size() < 19) continue;
    const std::wstring& local = row[1];
    const std::int64_t videoId = uibase::StoredNumber(row[5]);
    // A file that is gone and was never uploaded goes with its row; one with a video id stays,
    // so its information can still be completed.
    if (local.empty() || (!FileExists(local) && videoId == 0)) {
      DeleteStoredRow(local);
      continue;
    }
    auto* task = new VUploadData(local);
    task->transfer.remotePath = AddUploadAccount(row[2]);
    task->storedRemotePath = StripFtpAccount(row[2]);
    task->remotePicture = row[3];
    task->transcodeOutput = row[4];
    task->videoId = videoId;
    auto* info = new UploadVideoInfo;
    info->introduction = row[7];
    for (int i = 0; i < kTagCount; ++i) info->tags[i] = row[8 + i];
    info->channel = static_cast<int>(uibase::StoredNumber(row[13]));
    // The site is told the channel by its category id, which the form's save keeps beside the
    // record: a restored row gets it back from its stored channel.
    if (info->channel >= 0 && info->channel < kVideoCategoryCount) {
      task->channelCode = std::to_wstring(VideoCategoryTable[info->channel].categoryId);
    }
    info->secret = row.size() >= 20 ? static_cast<int>(uibase::StoredNumber(row[19])) : 0;
    task->uploadType = static_cast<int>(uibase::StoredNumber(row[14]));
    task->host = row[15];
    task->uploadTimeUsed = uibase::StoredNumber(row[17]);
    task->addedTime = uibase::StoredNumber(row[18]);
    if (!AdoptWithRow(task, info, &row[6])) continue;
    taskQueue_.SetState(task, videoId <= 0 ? core::QueueOp::kIdle : core::QueueOp::kComplete);
  }
}

bool CVideoUploadList::AdoptWithRow(VUploadData* task, UploadVideoInfo* info,
                                    const std::wstring* storedTitle) {
  task->owner = this;
  {
    core::ScopedLock hold(infoLock_);
    task->info = info;
  }
  AdoptTask(task);
  UploadVideoInfo shown = InfoOf(task);
  const int index = AddRow(task->transfer.localPath, shown);
  if (index < 0 || !SetItemData(index, task)) {
    DeleteTasks({task}, nullptr, [this](VUploadData* gone) { ReleaseTask(gone); });
    return false;
  }
  if (storedTitle) shown.title = *storedTitle;
  SetInfo(task, shown);
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = GetItemByData(task);
  if (DuiLib::CControlUI* title = RowControl(row, L"videotitle"); title && !shown.title.empty()) {
    title->SetText(shown.title);
    title->SetToolTip(shown.title);
  }
  form_.Fill(row, shown);
  return true;
}

void CVideoUploadList::ReleaseTask(VUploadData* task) {
  task->ReleaseBuffers();
  core::ScopedLock hold(infoLock_);
  delete task->info;
  task->info = nullptr;
}

// ---- adding ----

void CVideoUploadList::AddFiles(const std::wstring& paths) {
  if (!core::EnsureLogin(OwnerWindow())) return;
  std::wstring text = paths;
  if (text.empty()) {
    std::wstring filter = fileFilter_;
    if (filter.empty() || filter[0] == L'\0') filter = kBuiltInFilter;
    win::OPENFILENAMEW dialog{};
    if (!core::ShowOpenFilesDialog(&dialog, text, filter.c_str(), OwnerWindow(), false)) return;
  }
  std::vector<std::wstring> files;
  core::SplitByBar(text, files);
  if (files.empty()) return;
  ShowEmptyView(false);
  for (const std::wstring& file : files) AddFile(file);
  ShowEmptyView(GetCount() == 0);
}

bool CVideoUploadList::AddFile(const std::wstring& given) {
  if (given.empty() || given == L"/") return false;
  std::wstring path = given;
  if (!FileExists(path)) {
    path.pop_back();  // a stray character the command line left at the end
    if (!FileExists(path)) return false;
  }
  for (VUploadData* task : OwnedTasks()) {
    if (task->transfer.localPath == path) return false;
  }
  auto* task = new VUploadData(path);
  task->addedTime = internal::NowSeconds();
  const std::wstring member = core::LoginSession::MemberId();
  const bool stored = databaseUsable_;
  if (stored) {
    core::ScopedLock hold(m_RowLock);
    Db().Exec(L"insert into v_upload(localpath, username, begin_upload_time) values(" +
              core::SqlQuoted(path) + L", " + core::SqlQuoted(member) + L", " +
              Decimal(task->addedTime) + L");");
  }
  if (!AdoptWithRow(task, new UploadVideoInfo, nullptr)) {
    if (stored) DeleteStoredRow(path);
    return false;
  }
  if (core::IsLoggedIn()) {
    taskQueue_.Enqueue(task);
  } else {
    task->state = core::kTaskPaused;
    RenderRowStatus(task);
  }
  return true;
}

int CVideoUploadList::AddRow(const std::wstring& path, UploadVideoInfo& info) {
  const std::wstring title = core::GetFileTitle(path);
  const int index = AddTitledRow(m_pOwner, kRowLayout, title, kRowHeight, L"videotitle");
  if (index >= 0) info.title = title;
  return index;
}

// ---- rows ----

DuiLib::CControlUI* CVideoUploadList::RowControl(DuiLib::CControlUI* row,
                                                 const wchar_t* name) const {
  return row && m_pOwner ? m_pOwner->FindSubControlByName(row, name) : nullptr;
}

DuiLib::CControlUI* CVideoUploadList::RowOf(DuiLib::CControlUI* control) const {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row =
      control && control->GetName() == kRowName && control->GetInterface(L"ListContainerElement")
          ? control
          : FindRowElement(control);
  return row && row->GetName() == kRowName ? row : nullptr;
}

void CVideoUploadList::RenderListStatus(VUploadData* task, DuiLib::CControlUI* row,
                                        DuiLib::CControlUI* status) {
  switch (task->state.load()) {
    case core::kTaskWaiting:
      status->SetText(L"等待上传");
      return;
    case core::kTaskRunning:
      status->SetText(L"正在上传");
      status->SetToolTip(L"正在上传");
      return;
    case core::kTaskFailed:
    case core::kTaskFailedNoRetry:
      status->SetText(L"上传失败");
      return;
    case core::kTaskFinished:
      break;
    default:
      status->SetText(L"暂停上传");
      return;
  }
  status->SetText(L"上传完毕");
  SetTextColour(RowControl(row, L"videotitle"), kWhite);
  DuiLib::CControlUI* remove = RowControl(row, L"deleteitem");
  if (!remove) return;
  if (InfoOf(task).IsInfoComplete() && row->IsVisible() && ClearButton()) {
    EnableClearFor(row);
    for (const wchar_t* name : {L"writeInfo", L"NwriteInfo"}) {
      DuiLib::CControlUI* button = RowControl(row, name);
      SetTextColour(button, kWhite);
      if (button) button->SetText(L"修改信息");
    }
    status->SetToolTip(L"信息填写完成");
    remove->SetEnabled(true);
    return;
  }
  remove->SetEnabled(false);
  // Opens the form on a live finish; a restore leaves it closed.
  task->formOpen = restoring_ ? 1 : 0;
  ToggleRowForm(row);
  status->SetToolTip(L"上传完成");
}

void CVideoUploadList::SetRunningStatus(VUploadData* task, const std::wstring& text,
                                        const std::wstring& tooltip) {
  DuiLib::CKitLock lock;
  if (DuiLib::CControlUI* status = RowControl(GetItemByData(task), L"runningStatue")) {
    status->SetText(text);
    status->SetToolTip(tooltip);
  }
}

void CVideoUploadList::SetUploadStatusText(VUploadData* task, int phase) {
  switch (phase) {
    case 1:
      SetRunningStatus(task, L"测试网络", L"选择上传服务器");
      break;
    case 3:
      SetRunningStatus(task, L"校验MD5", L"正在校验MD5...");
      break;
    case 4:
      SetRunningStatus(task, L"正在上传", L"上传中");
      break;
    default:
      break;
  }
}

void CVideoUploadList::UpdateRowProgress(VUploadData* task) {
  const int percent = task->transfer.progress.percent;
  const long long remaining = task->transfer.progress.remaining;
  const std::int32_t speed = task->transfer.progress.speed;
  const std::wstring time = remaining < 0 || speed < 1 ? L"--:--" : FormatRemaining(remaining);
  uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", time, speed);
  SetRowBar(m_pOwner, task, percent, true);
}

void CVideoUploadList::ToggleRowForm(DuiLib::CControlUI* row) {
  DuiLib::CKitLock lock;
  if (!row || !row->GetInterface(L"ListContainerElement") || row->GetName() != kRowName) return;
  auto* task = reinterpret_cast<VUploadData*>(row->GetTag());
  if (!task || IndexOfData(task) < 0) return;
  task->formOpen = task->formOpen ? 0 : 1;
  const bool open = task->formOpen != 0;
  DuiLib::CControlUI* title = RowControl(row, L"videotitle");
  DuiLib::CControlUI* name = RowControl(row, L"videoname");
  if (open) {
    if (name && title) name->SetText(title->GetText());
  } else if (title && task->info) {
    const std::wstring stored = InfoOf(task).title;
    title->SetText(stored);
    title->SetToolTip(stored);
  }
  SetShown(RowControl(row, L"expend"), open);
  SetShown(name, open);
  row->SetFixedHeight(open ? kOpenRowHeight : kRowHeight);
  for (const wchar_t* shownOpen : {L"NwriteInfo", L"triangle", L"textPadding"}) {
    SetShown(RowControl(row, shownOpen), open);
  }
  SetShown(RowControl(row, L"writeInfo"), !open);
}

void CVideoUploadList::ShowEmptyView(bool empty) {
  if (!IsOwnTabShown(m_pOwner)) return;
  ShowListOrEmptyView(empty, L"vupload_empty", {L"clear", L"select", L"operator_bar"});
  SetShown(FindOwnerControl(L"selectPhoto"), false);
}

// ---- deleting ----

void CVideoUploadList::DeleteTask(VUploadData* task) {
  DeleteTaskOf(
      taskQueue_, task,
      [this](VUploadData* gone) {
        Db().Exec(L"delete from v_upload where localpath=" +
                  core::SqlQuoted(gone->transfer.localPath) + L" and username=" +
                  core::SqlQuoted(core::LoginSession::MemberId()) + L";");
      },
      [this](VUploadData* gone) { ReleaseTask(gone); });
  ShowEmptyView(GetCount() == 0);
}

void CVideoUploadList::StopAllTasks() {
  DeleteAllTasks(taskQueue_, [this](VUploadData* gone) { ReleaseTask(gone); });
}

void CVideoUploadList::StopAll() {
  StopAllTasks();
  core::ScopedLock hold(m_RowLock);
  DuiLib::CKitLock lock;
  if (DuiLib::CListUI* list = GetList()) list->RemoveAll();
}

void CVideoUploadList::ClearFinished() {
  std::vector<VUploadData*> done;
  {
    core::ScopedLock hold(m_RowLock);
    for (VUploadData* task : FinishedTasks()) {
      if (InfoOf(task).IsInfoComplete()) done.push_back(task);
    }
  }
  for (VUploadData* task : done) DeleteTask(task);
  ShowEmptyView(GetCount() == 0);
  VUploadData* first = GetTask(0);
  if (!first) return;
  DuiLib::CControlUI* row = GetItemByData(first);
  if (!first->formOpen) ToggleRowForm(row);
  StartBlink(first, row);
}

// ---- the blink of "NwriteInfo" ----

struct CVideoUploadList::BlinkJob {
  CVideoUploadList* list;
  VUploadData* task;
  DuiLib::CControlUI* row;
};

void CVideoUploadList::StartBlink(VUploadData* task, DuiLib::CControlUI* row) {
  auto* job = new BlinkJob{this, task, row};
  win::HANDLE thread = win::CreateThread(nullptr, 0, &BlinkInfoThread, job, 0, nullptr);
  if (!thread) {
    delete job;
    return;
  }
  std::lock_guard<std::mutex> hold(blinkMutex_);
  blinks_.push_back(thread);
}

win::DWORD CVideoUploadList::BlinkInfoThread(void* parameter) {
  std::unique_ptr<BlinkJob> job(static_cast<BlinkJob*>(parameter));
  CVideoUploadList& list = *job->list;
  // The row goes with a delete, and the list's tasks with the list: each colour change first
  // looks, under the kit lock, whether the row still holds its task.
  const auto button = [&]() -> DuiLib::CControlUI* {
    if (list.GetItemByData(job->task) != job->row) return nullptr;
    if (!list.RowControl(job->row, L"writeInfo")) return nullptr;
    return list.RowControl(job->row, L"NwriteInfo");
  };
  for (win::DWORD colour : {kWhite, kBlinkColour, kWhite, kBlinkColour}) {
    win::Sleep(kBlinkStepMs);
    if (win::ThisThreadShouldStop()) return 1;
    DuiLib::CKitLock lock;
    DuiLib::CControlUI* target = button();
    if (!target) return 0;
    SetTextColour(target, colour);
  }
  return 0;
}

void CVideoUploadList::WaitForBlinks() {
  std::vector<win::HANDLE> threads;
  {
    std::lock_guard<std::mutex> hold(blinkMutex_);
    threads.swap(blinks_);
  }
  for (win::HANDLE thread : threads) {
    win::WaitForSingleObject(thread, win::INFINITE);
    win::CloseHandle(thread);
  }
}

// ---- saving ----

CVideoUploadList::Columns CVideoUploadList::InfoColumns(VUploadData* task,
                                                        const UploadVideoInfo& info,
                                                        const std::wstring& remote) const {
  const std::int64_t videoId = task->videoId;
  Columns columns = {
      {L"vid", Decimal(videoId)},
      {L"remotepath", core::SqlQuoted(StripFtpAccount(remote))},
      {L"remotepic", core::SqlQuoted(task->remotePicture)},
      {L"transout", core::SqlQuoted(task->transcodeOutput)},
      {L"titlename", core::SqlQuoted(info.title)},
      {L"introduce", core::SqlQuoted(info.introduction)},
  };
  for (int i = 0; i < kTagCount; ++i)
    columns.emplace_back(kTagColumns[i], core::SqlQuoted(info.tags[i]));
  columns.emplace_back(L"secret", core::SqlQuoted(std::to_wstring(info.secret)));
  columns.emplace_back(L"channel", std::to_wstring(info.channel));
  return columns;
}

bool CVideoUploadList::WriteMemberRow(VUploadData* task, Columns columns) {
  core::LocalDb& db = Db();
  const std::wstring member = core::SqlQuoted(core::LoginSession::MemberId());
  const std::wstring path = core::SqlQuoted(task->transfer.localPath);
  const std::wstring where = L" where localpath=" + path + L" and username=" + member;
  core::DbRows found;
  if (!db.Query(L"select * from v_upload" + where + L";", found)) {
    win::OutputDebugStringW((db.GetLastError() + L"\n").c_str());
    return false;
  }
  if (!found.empty() && found[0].size() == 19 &&
      !db.Exec(L"alter table v_upload add secret int;")) {
    return false;
  }
  std::wstring names, values;
  if (found.empty()) {
    columns.insert(columns.begin(), {L"localpath", path});
    columns.emplace_back(L"username", member);
  }
  for (const auto& [name, value] : columns) {
    if (!names.empty()) {
      names += L",";
      values += L",";
    }
    names += found.empty() ? name : name + L"=" + value;
    values += value;
  }
  return db.Exec(found.empty() ? L"insert into v_upload(" + names + L") values(" + values + L");"
                               : L"update v_upload set " + names + where + L";") != 0;
}

void CVideoUploadList::SaveTasks() {
  if (!databaseUsable_) return;
  const std::wstring member = core::SqlQuoted(core::LoginSession::MemberId());
  SaveRows(Db(), [this, &member](VUploadData* task, core::SavePass& pass) {
    const std::wstring path = task->transfer.localPath;
    if (path.empty()) return true;
    const int uploadType = task->uploadType;
    const std::int64_t timeUsed = task->uploadTimeUsed;
    const std::wstring host = task->host;
    Columns columns = InfoColumns(task, InfoOf(task), task->storedRemotePath);
    columns.emplace_back(L"transtype", std::to_wstring(uploadType));
    columns.emplace_back(L"hostid", core::SqlQuoted(host));
    columns.emplace_back(L"upload_time_use", Decimal(timeUsed));
    std::wstring values = member + L"," + core::SqlQuoted(path);
    for (const auto& [name, value] : columns) values += L"," + name + L"=" + value;
    return pass.Store(task->savedRow, values,
                      [&] { return WriteMemberRow(task, std::move(columns)); });
  });
}

bool CVideoUploadList::EnsureUploadTable() {
  core::LocalDb& db = Db();
  return db.TableExists(kTable) || db.Exec(kCreateTableSql);
}

// ---- notifications ----

void CVideoUploadList::OnTaskEvent(DuiLib::TNotifyUI& msg, VUploadData* task) {
  const std::wstring& type = msg.sType;
  if (type == L"updateprogress") {
    UpdateRowProgress(task);
  } else if (type == L"success") {
    taskQueue_.SetState(task, core::QueueOp::kComplete);
  } else if (type == L"process_error" || type == L"process_error_noretry") {
    const bool retry = type == L"process_error";
    // A retryable failure that comes after a pause is the pause's own end of the transfer.
    if (retry && win::WaitForSingleObject(task->runEvent, 0) != win::WAIT_OBJECT_0) return;
    const auto* text = reinterpret_cast<const wchar_t*>(msg.wParam);
    task->message = std::wstring(text ? text : L"");
    taskQueue_.SetState(task, retry ? core::QueueOp::kFail : core::QueueOp::kFailNoRetry);
  }
}

void CVideoUploadList::OpenMemberVideos() {
  const std::wstring address =
      L"http://" + core::SiteConfig::Host(L"member") + L"/my/index.php?action=Video&do=videoList";
  win::ShellExecuteW(OwnerWindow(), L"open", address.c_str(), nullptr, nullptr, win::SW_SHOW);
}

void CVideoUploadList::ShowRichEditMenu() {
  win::POINT cursor{};
  win::GetCursorPos(&cursor);
  win::POINT client = cursor;
  win::ScreenToClient(OwnerWindow(), &client);
  DuiLib::CControlUI* control = m_pOwner ? m_pOwner->FindControl(client) : nullptr;
  if (!control || !IsFormTextField(control->GetName())) return;
  auto* target = static_cast<DuiLib::CRichEditUI*>(control->GetInterface(L"RichEdit"));
  if (!target) return;
  richEditMenu_.reset();
  richEditMenu_ = std::make_unique<core::RichEditMenu>();
  richEditMenu_->Show(target, cursor.x, cursor.y);
}

void CVideoUploadList::OnClick(const std::wstring& name, DuiLib::CControlUI* sender) {
  if (name == L"select" || name == L"emptyvupload") {
    auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(
        FindOwnerControl(L"switch") ? FindOwnerControl(L"switch")->GetInterface(L"TabLayout")
                                    : nullptr);
    if (!tabs || tabs->GetCurSel() != 0) return;
    AddFiles(L"");
    SendStatistics(core::kStatVideosAddedByButton);
    return;
  }
  if (name == L"saveinfoNo") {
    SaveRowForm(sender);
    SendStatistics(core::kStatVideoInfoSaved);
    return;
  }
  if (IsFormOption(name)) {
    OnOptionClick(sender);
    return;
  }
  if (name == L"lastUse" || name == L"lastUsePush") {
    OnLastUse(sender, name == L"lastUse");
    return;
  }
  VUploadData* task = TaskOfControl(sender, kRowName);
  if (!task) return;
  if (name == L"writeInfo" || name == L"NwriteInfo") {
    if (GetList()) ToggleRowForm(RowOf(sender));
  } else if (name == L"videotitle") {
    if (IsFinished(*task)) OpenMemberVideos();
  } else {
    const std::wstring button = name == L"continue" || name == L"retry" ? L"start" : name;
    HandleRowButton(
        button, task, taskQueue_, L"确定删除上传任务吗？",
        [this](VUploadData* gone) { DeleteTask(gone); }, core::kTipError);
  }
}

void CVideoUploadList::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == L"updateprogress" || type == L"success" || type == L"process_error" ||
      type == L"process_error_noretry") {
    auto* task = reinterpret_cast<VUploadData*>(msg.lParam);
    if (task && IndexOfData(task) >= 0) OnTaskEvent(msg, task);
    return;
  }
  if (type == L"setting_changed") {
    LoadSettings();
    taskQueue_.SetMaxRunning(static_cast<unsigned>(maxRunning_.load()));
    return;
  }
  if (type == L"cm_upload") {
    DuiLib::CControlUI* control = FindOwnerControl(L"videoupload");
    auto* tab =
        control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
    if (!tab) return;
    tab->Selected(true, false);
    m_pOwner->SendNotify(tab, DuiLib::DUI_MSGTYPE_SELECTCHANGED);
    return;
  }
  if (type == L"vupload_menu") {
    ShowRichEditMenu();
    return;
  }
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (type == DuiLib::DUI_MSGTYPE_SETFOCUS || type == DuiLib::DUI_MSGTYPE_KILLFOCUS) {
    if (IsFormTextField(name) && RowOf(msg.pSender)) {
      OnFieldFocus(msg.pSender, type == DuiLib::DUI_MSGTYPE_SETFOCUS);
    }
    return;
  }
  if (type == DuiLib::DUI_MSGTYPE_CLICK) OnClick(name, msg.pSender);
}

}  // namespace transfer
