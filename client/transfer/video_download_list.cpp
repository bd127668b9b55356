#include "client/transfer/video_download_list.h"

#include <sys/stat.h>

#include <chrono>
#include <cwchar>

#include "client/core/app_dir.h"
#include "client/core/file_helpers.h"
#include "client/core/net/http_client.h"
#include "client/core/setting_table.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/core/ui/message_tip.h"
#include "platform/message.h"
#include "platform/process.h"

namespace transfer {
namespace {

constexpr const wchar_t* kTable = L"v_download";
constexpr const wchar_t* kCreateTableSql =
    L"create table v_download(id integer primary key,localpath varchar(256),"
    L"remotepath varchar(256),playurl varchar(256),filename varchar(256),"
    L"currentprog integer default 0,remotesize interger default 0);";
// The saves and deletes find a row by its play page.
constexpr const wchar_t* kCreateIndexSql =
    L"create index if not exists v_download_playurl on v_download(playurl);";
constexpr const wchar_t* kRowName = L"videodownload_item";
constexpr const wchar_t* kHintPrefix = L"如";
constexpr const wchar_t* kShownTextColor = L"#00000000";
constexpr const wchar_t* kHintTextColor = L"#FFA1A1A1";

bool FileExists(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && ::stat(core::PathToOs(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "mm:ss" of the remaining seconds, minutes with at least two digits.
std::wstring FormatRemaining(long long seconds) {
  const long long minutes = seconds / 60;
  const long long rest = seconds % 60;
  return (minutes > 9 ? L"" : L"0") + std::to_wstring(minutes) + L":" + (rest < 10 ? L"0" : L"") +
         std::to_wstring(rest);
}

// The state text of a failed row: a failure text of its own that names the reason, else
// "下载失败" (the reason then shows as the tooltip).
std::wstring FailedText(const std::wstring& message) {
  const std::wstring failed = L"下载失败";
  return message.compare(0, failed.size(), failed) == 0 ? message : failed;
}

}  // namespace

CVideoDownloadList::CVideoDownloadList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database)
    : IListContorlUI(owner),
      saveFolder_(core::GetAppDir() + core::kDownloadDirName),
      database_(database) {}

CVideoDownloadList::~CVideoDownloadList() {
  StopAllTasks();
  if (m_pOwner) m_pOwner->RemoveNotifier(this);  // before the members go
}

core::LocalDb& CVideoDownloadList::Db() const {
  return database_ ? *database_ : core::LocalDb::Instance();
}

// ---- start-up and the stored rows ----

void CVideoDownloadList::Init() {
  LoadSettings();
  taskQueue_.SetMaxRunning(static_cast<unsigned>(maxRunning_));
  const core::DbRows rows = CreateTable();
  if (!rows.empty()) LoadTasks(rows);
}

void CVideoDownloadList::LoadSettings() {
  core::LocalDb& db = Db();
  if (!db.TableExists(core::kSettingTableName)) {
    db.Exec(core::kCreateSettingTableSql);
    return;
  }
  core::DbRows rows;
  if (!db.Query(L"select vmaxdownload,vdsavepath from setting;", rows) || rows.empty() ||
      rows[0].size() < 2) {
    maxRunning_ = kDefaultMaxRunning;
    return;
  }
  const int limit = static_cast<int>(uibase::StoredNumber(rows[0][0])) + 1;
  maxRunning_ = limit == 0 ? kDefaultMaxRunning : limit;
  if (!rows[0][1].empty() && rows[0][1] != L"0") saveFolder_ = rows[0][1];
}

core::DbRows CVideoDownloadList::CreateTable() {
  core::DbRows rows;
  core::LocalDb& db = Db();
  if (!db.TableExists(kTable)) {
    if (!db.Exec(kCreateTableSql) || !db.Exec(kCreateIndexSql)) databaseUsable_ = false;
    return rows;
  }
  db.Exec(kCreateIndexSql);  // a database of an older client gains it
  db.Query(L"select * from v_download", rows);
  return rows;
}

void CVideoDownloadList::LoadTasks(const core::DbRows& rows) {
  for (const core::DbRow& row : rows) {
    if (row.size() < 7) continue;
    const std::wstring& local = row[1];
    const int percent = static_cast<int>(uibase::StoredNumber(row[5]));
    if (local.empty() || (!FileExists(local) && percent != 100)) continue;  // the row stays
    auto* task = new VDownloadData;
    task->localPath = local;
    task->remoteAddress = row[2];
    task->pageAddress = row[3];
    task->title = row[4];
    task->transfer.progress.percent = percent;
    task->remoteSize = static_cast<std::int64_t>(uibase::StoredNumber(row[6]));
    task->owner = this;
    AdoptTask(task);
    const int index = AddRow(row[4]);
    if (index < 0 || !SetItemData(index, task)) {
      DeleteTasks({task});
      continue;
    }
    // The row shows how far the download came.
    uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", L"--:--", -1);
    SetRowBar(m_pOwner, task, percent, false);
    taskQueue_.SetState(task, percent != 100 ? core::QueueOp::kIdle : core::QueueOp::kComplete);
  }
}

void CVideoDownloadList::SaveTasks() {
  if (!databaseUsable_) return;
  core::LocalDb& db = Db();
  SaveRows(db, [&db](VDownloadData* task, core::SavePass& pass) {
    const std::wstring page = core::SqlQuoted(task->pageAddress);
    const std::wstring local = core::SqlQuoted(task->localPath);
    const std::wstring percent = std::to_wstring(task->transfer.progress.percent.load());
    const std::wstring remote = core::SqlQuoted(task->remoteAddress);
    const std::wstring title = core::SqlQuoted(task->title);
    const std::wstring size = std::to_wstring(static_cast<long long>(task->remoteSize.Get()));
    const std::wstring values =
        page + L"," + local + L"," + percent + L"," + remote + L"," + title + L"," + size;
    return pass.Store(task->savedRow, values, [&] {
      core::DbRows found;
      if (!db.Query(L"select * from v_download where playurl=" + page + L";", found)) return false;
      if (!found.empty()) {
        return db.Exec(L"update v_download set localpath=" + local + L",currentprog=" + percent +
                       L" where playurl=" + page + L";") != 0;
      }
      return db.Exec(
                 L"insert into v_download(localpath, remotepath, playurl, filename, currentprog, "
                 L"remotesize) values(" +
                 local + L"," + remote + L"," + page + L"," + title + L"," + percent + L"," + size +
                 L");") != 0;
    });
  });
}

// ---- adding ----

std::vector<std::wstring> CVideoDownloadList::TakenPaths() const {
  std::vector<std::wstring> taken;
  for (VDownloadData* task : OwnedTasks()) taken.push_back(task->localPath);
  return taken;
}

int CVideoDownloadList::AddRow(const std::wstring& title) {
  if (title.empty()) return -1;
  return AddTitledRow(m_pOwner, L"videodownload_item.xml", title, kRowHeight);
}

void CVideoDownloadList::AddByUrl(const std::wstring& address) {
  if (address.empty()) return;
  // The request and the size probe together end within the user-interface thread's limit.
  const auto start = std::chrono::steady_clock::now();
  MediaAddress found;
  if (!ResolveMediaUrl(address, found, true)) {
    SendStatistics(core::kStatRequestFailed);
    core::ShowMessageTip(OwnerWindow(), L"解释地址失败", L"解释地址时遇到网络问题", 1,
                         core::kTipInfo);
    return;
  }
  if (found.media.empty()) {
    core::ShowMessageTip(OwnerWindow(), L"解释地址错误",
                         L"网页地址无法识别，请检查是否为正确的Kivo播放地址", 1, core::kTipInfo);
    return;
  }
  for (VDownloadData* task : OwnedTasks()) {
    if (task->pageAddress != address) continue;
    if (!IsFinished(*task)) taskQueue_.Enqueue(task);
    return;
  }
  const std::wstring title = SanitizeFileName(found.title);
  auto task = std::make_unique<VDownloadData>();
  task->owner = this;
  task->pageAddress = address;
  task->remoteAddress = found.media;
  task->title = title;
  std::wstring folder = saveFolder_;
  if (folder.empty() || (folder.back() != L'/' && folder.back() != L'\\')) folder += L'/';
  task->localPath = folder + title + L".flv" + GetUdfExtension();
  const long spentMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - start)
                                             .count());
  const long leftMs = core::UiExchangeTimeLimitMs() - spentMs;
  task->remoteSize =
      leftMs > 0 ? ProbeRemoteFileSize(found.media, task->handle, ProbeLimits{1, leftMs}) : 0;
  if (!ChooseDownloadTarget(*task, OwnerWindow(), TakenPaths())) return;
  VDownloadData* added = task.release();
  AdoptTask(added);
  const int index = AddRow(title);
  if (index < 0 || !SetItemData(index, added)) {
    DeleteTasks({added});
    return;
  }
  ShowEmptyView(false);
  taskQueue_.Enqueue(added);
  if (win::HWND window = OwnerWindow()) win::SendMessage(window, win::WM_PAINT, 0, 0);
}

// ---- rows ----

void CVideoDownloadList::RenderListStatus(VDownloadData* task, DuiLib::CControlUI* row,
                                          DuiLib::CControlUI* status) {
  DuiLib::CControlUI* transform = m_pOwner->FindSubControlByName(row, L"transform");
  if (transform) transform->SetVisible(false);
  switch (task->state.load()) {
    case core::kTaskWaiting:
      status->SetText(L"等待下载");
      break;
    case core::kTaskRunning:
      status->SetText(L"下载中");
      status->SetToolTip(L"正在下载");
      break;
    case core::kTaskFailed:
    case core::kTaskFailedNoRetry:
      status->SetText(FailedText(task->message));
      break;
    case core::kTaskFinished: {
      status->SetText(L"完成");
      EnableClearFor(row);
      if (DuiLib::CControlUI* pause = m_pOwner->FindSubControlByName(row, L"pause")) {
        pause->SetVisible(false);
      }
      if (transform) transform->SetVisible(true);
      break;
    }
    default:
      status->SetText(L"暂停");
      break;
  }
}

bool CVideoDownloadList::IsIdle() { return taskQueue_.Idle(); }

void CVideoDownloadList::ShowEmptyView(bool empty) {
  ShowListOrEmptyView(empty, L"vdown_empty",
                      {L"clear", L"download_ok", L"play_address", L"operator_bar"});
}

void CVideoDownloadList::DeleteTask(VDownloadData* task) {
  DeleteTaskOf(taskQueue_, task, [this](VDownloadData* gone) {
    Db().Exec(L"delete from v_download where playurl=" + core::SqlQuoted(gone->pageAddress) + L";");
  });
  ShowEmptyView(GetCount() == 0);
}

void CVideoDownloadList::ClearFinished() {
  for (VDownloadData* task : FinishedTasks()) DeleteTask(task);
  ShowEmptyView(GetCount() == 0);
}

void CVideoDownloadList::StopAllTasks() { DeleteAllTasks(taskQueue_); }

void CVideoDownloadList::AskRetryMissingFile(VDownloadData* task) {
  if (core::ShowMessageTip(OwnerWindow(), L"提示", L"抱歉，未找到相关文件,是否重新下载?", 2,
                           core::kTipInfo) != core::kTipAnswerOk ||
      IndexOfData(task) < 0) {
    return;
  }
  // Downloaded again, the file is a partial ".udf" until it is whole, as the first time.
  if (IsFinished(*task)) {
    task->localPath = task->FinishedPath() + GetUdfExtension();
    task->transfer.progress.percent = 0;
  }
  taskQueue_.Enqueue(task);
}

void CVideoDownloadList::OnTaskEvent(DuiLib::TNotifyUI& msg, VDownloadData* task) {
  DuiLib::CControlUI* status = nullptr;
  {
    DuiLib::CKitLock lock;
    DuiLib::CControlUI* row = GetItemByData(task);
    status = row ? m_pOwner->FindSubControlByName(row, L"runningStatue") : nullptr;
  }
  if (!status) return;
  if (msg.sType == L"updateprogress") {
    const int percent = task->transfer.progress.percent;
    const long long remaining = static_cast<std::int32_t>(static_cast<std::uint32_t>(msg.wParam));
    const std::int32_t speed = task->transfer.progress.speed;
    const std::wstring time = remaining < 0 || speed < 1 ? L"--:--" : FormatRemaining(remaining);
    uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", time, speed);
    if (percent >= 0) SetRowBar(m_pOwner, task, percent, false);
  } else if (msg.sType == L"error") {
    const auto* text = reinterpret_cast<const wchar_t*>(msg.wParam);
    task->message = std::wstring(text ? text : L"");
    status->SetText(L"下载失败");
    taskQueue_.SetState(task, core::QueueOp::kFail);
  } else if (msg.sType == L"success") {
    taskQueue_.SetState(task, core::QueueOp::kComplete);
    if (IsIdle() && m_pOwner) m_pOwner->SendNotify(nullptr, L"shutdown");
  }
}

void CVideoDownloadList::OnItemActivate(VDownloadData* task) {
  if (!IsFinished(*task)) return;
  const std::wstring file = task->localPath;
  if (!FileExists(file)) {
    AskRetryMissingFile(task);
    return;
  }
  const std::wstring player = core::GetAppDir() + L"Reelvia.exe";
  if (!FileExists(win::ResolveProgramPath(player))) {
    core::ShowMessageTip(OwnerWindow(), L"提示", L"抱歉，安装目录下未找到Reelvia.exe", 1,
                         core::kTipInfo);
    return;
  }
  // The player takes the path plain or in double quotes; quoted, blanks in it stay one path.
  std::wstring commandLine = player + L" \"" + file + L"\"";
  win::STARTUPINFOW startup;
  win::GetStartupInfoW(&startup);
  win::PROCESS_INFORMATION process{};
  if (win::CreateProcessW(player.c_str(), commandLine.data(), nullptr, nullptr, win::FALSE, 0,
                          nullptr, nullptr, &startup, &process)) {
    win::CloseHandle(process.hThread);
    win::CloseHandle(process.hProcess);
  }
}

void CVideoDownloadList::OnRowClick(const std::wstring& name, VDownloadData* task) {
  if (HandleRowButton(name, task, taskQueue_, L"确定删除下载任务吗？",
                      [this](VDownloadData* gone) { DeleteTask(gone); })) {
    return;
  }
  if (name == L"transform") {
    const std::wstring path = task->FinishedPath();
    if (FileExists(path)) {
      if (m_pOwner) {
        m_pOwner->SendNotify(nullptr, L"wm_transform_add_trans_task", 0,
                             reinterpret_cast<win::LPARAM>(path.c_str()));
      }
    } else {
      AskRetryMissingFile(task);
    }
    SendStatistics(core::kStatConversionRequested);
  } else if (name == L"progressop") {
    SendStatistics(core::kStatFileShownInFolder);
    const std::wstring path = task->localPath;
    if (FileExists(path)) {
      core::OpenFolderAndSelect(path);
    } else {
      AskRetryMissingFile(task);
    }
  }
}

void CVideoDownloadList::OnAddressFocus(DuiLib::CControlUI* field, bool focused) {
  const std::wstring text = field->GetText();
  if (focused) {
    if (text.compare(0, 1, kHintPrefix) == 0) {
      field->SetText(L"");
      field->SetAttribute(L"textcolor", kShownTextColor);
    } else if (!text.empty()) {
      if (auto* edit = static_cast<DuiLib::CEditUI*>(field->GetInterface(L"Edit"))) {
        edit->SetSelAll();
      }
    }
    return;
  }
  if (!text.empty()) {
    field->SetAttribute(L"textcolor", kShownTextColor);
  } else {
    field->SetAttribute(L"textcolor", kHintTextColor);
    field->SetAttribute(L"text",
                        L"如:" + core::SiteConfig::GetString(L"site", L"example_play_url"));
  }
}

void CVideoDownloadList::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == L"updateprogress" || type == L"error" || type == L"success") {
    auto* task = reinterpret_cast<VDownloadData*>(msg.lParam);
    if (task && IndexOfData(task) >= 0) OnTaskEvent(msg, task);
    return;
  }
  if (type == L"setting_changed") {
    LoadSettings();
    taskQueue_.SetMaxRunning(static_cast<unsigned>(maxRunning_));
    return;
  }
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (type == DuiLib::DUI_MSGTYPE_SETFOCUS || type == DuiLib::DUI_MSGTYPE_KILLFOCUS) {
    if (name == L"play_address" || name == L"downAddr") {
      OnAddressFocus(msg.pSender, type == DuiLib::DUI_MSGTYPE_SETFOCUS);
    }
    return;
  }
  if (type == DuiLib::DUI_MSGTYPE_ITEMACTIVATE) {
    if (name != kRowName) return;
    if (VDownloadData* task = TaskOfControl(msg.pSender, kRowName)) OnItemActivate(task);
    return;
  }
  if (type == DuiLib::DUI_MSGTYPE_CLICK) {
    if (VDownloadData* task = TaskOfControl(msg.pSender, kRowName)) OnRowClick(name, task);
  }
}

}  // namespace transfer
