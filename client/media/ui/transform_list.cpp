#include "client/media/ui/transform_list.h"

#include <algorithm>

#include "client/core/app_dir.h"
#include "client/core/conversion_presets.h"
#include "client/core/file_helpers.h"
#include "client/core/instance_markers.h"
#include "client/core/setting_table.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/core/ui/message_tip.h"
#include "client/media/ui/transform_select_dlg.h"
#include "platform/debug.h"
#include "platform/process.h"
#include "platform/window.h"

namespace media {
namespace {

constexpr const wchar_t* kTable = L"v_transform";
constexpr const wchar_t* kRowName = L"videotransform_item";
constexpr const wchar_t* kRowLayout = L"videotransform_item.xml";
// The add dialog's filter in the dialog's own form: name, NUL, patterns, NUL, and the NUL that
// ends the list (the literal's own).
constexpr const wchar_t* kVideoFilter =
    L"视频文件\0*.f4v;*.flv;*.wmv;*.asf;*.asx;*.rm;*.rmvb;*.m2ts;*.mpg;*.mpeg;*.mpe;*.dvix;*.dat;"
    L"*.vob;*.dv;*.3gp;*.3g2;*.mod;*.mov;*.avi;*.mkv;*.mp4;*.m4v;*.ram;*.ts;*.mts;*.ps;*.tp\0";
constexpr const wchar_t* kConvertAgain = L"抱歉，未找到相关文件,是否重新转换?";

int TaskState(const VTransformData& task) { return task.state.load(); }

bool Contains(const std::vector<VTransformData*>& tasks, const VTransformData* task) {
  return std::find(tasks.begin(), tasks.end(), task) != tasks.end();
}

void Erase(std::vector<VTransformData*>& tasks, const VTransformData* task) {
  auto found = std::find(tasks.begin(), tasks.end(), task);
  if (found != tasks.end()) tasks.erase(found);
}

std::wstring WideText(win::WPARAM wParam) {
  const auto* text = reinterpret_cast<const wchar_t*>(wParam);
  return text ? std::wstring(text) : std::wstring();
}

bool Ask(win::HWND owner, const std::wstring& text) {
  return core::ShowMessageTip(owner, L"提示", text, 2, core::kTipInfo) == core::kTipAnswerOk;
}

}  // namespace

CVideoTransformList::CVideoTransformList(DuiLib::CPaintManagerUI* owner, core::LocalDb* database)
    : IListContorlUI(owner), database_(database) {}

CVideoTransformList::~CVideoTransformList() {
  DetachNotifications();  // no task's handler runs in a list that goes
  {
    core::ScopedLock hold(schedulerLock_);
    waiting_.clear();
    running_.clear();
  }
  const std::vector<VTransformData*> tasks = OwnedTasks();
  // Every job ends first (its tool with it), then each task goes once its worker has ended.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) (*it)->Stop();
  DeleteTasks(tasks);
}

core::LocalDb& CVideoTransformList::Db() const {
  return database_ ? *database_ : core::LocalDb::Instance();
}

// ---- start-up and the stored rows ----

void CVideoTransformList::Init() {
  core::GetServerConvert();
  core::DbRows rows;
  if (CreateTable(&rows)) LoadTasks(rows);
}

bool CVideoTransformList::CreateTable(core::DbRows* rows) {
  core::LocalDb& db = Db();
  if (!db.TableExists(kTable)) {
    if (db.Exec(kCreateTransformTableSql) != 1 || db.Exec(kCreateTransformIndexSql) != 1) {
      databaseUsable_ = false;
    }
    return false;
  }
  db.Exec(kCreateTransformIndexSql);  // a database of an older client gains it
  // A rowid scan: the rows come back in the order they were stored.
  return db.Query(L"select * from v_transform order by id", *rows) && !rows->empty();
}

void CVideoTransformList::LoadTasks(const core::DbRows& rows) {
  for (const core::DbRow& row : rows) {
    if (row.size() < 6) continue;
    const std::wstring& source = row[1];
    // A second row of one path, or a file gone meanwhile, is skipped (the row stays stored).
    if (source.empty() || !IsNewPath(source) || !core::IsRegularFile(source)) continue;
    auto* task = new VTransformData(source, row[4], row[5], Db());
    task->LoadRecord();
    task->owner = this;
    AdoptTask(task);
    const int index = AddRow(source);
    if (index < 0 || !SetItemData(index, task)) {
      DeleteTasks({task});
      continue;
    }
    task->state = task->phase == kPhaseConverted ? core::kTaskFinished : core::kTaskIdle;
    RenderRowStatus(task);
  }
}

bool CVideoTransformList::StoreRows() {
  if (!databaseUsable_) return false;
  return SaveRows(
      Db(), [](VTransformData* task, core::SavePass& pass) { return task->SaveRecord(&pass); });
}

// ---- adding ----

int CVideoTransformList::AddRow(const std::wstring& path) {
  if (path.empty()) return -1;
  return AddTitledRow(m_pOwner, kRowLayout, core::GetFileTitle(path), kRowHeight);
}

std::wstring CVideoTransformList::NormalizePath(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) {
    if (c == L'\\') c = L'/';
    if (c == L'/' && !out.empty() && out.back() == L'/') continue;
    out.push_back(c);
  }
  return out;
}

std::wstring CVideoTransformList::ChooseOutputPath(const std::wstring& folder,
                                                   const std::wstring& source,
                                                   const std::wstring& formatItem,
                                                   wchar_t separator) const {
  std::wstring base = folder;
  if (base.empty() || base.back() != separator) base += separator;
  base += core::GetFileTitle(source);
  const std::wstring extension = L"." + (formatItem.size() > 2 ? formatItem.substr(2) : L"");
  std::vector<std::wstring> taken{NormalizePath(source)};
  for (VTransformData* task : OwnedTasks()) taken.push_back(NormalizePath(task->GetOutputPath()));
  // A leftover "<name>.temp" (a conversion cut off when the program ended) is our own scratch
  // file, not a member's: it does not take the name, so a conversion done again keeps it.
  auto isFree = [&taken](const std::wstring& path) {
    return std::find(taken.begin(), taken.end(), path) == taken.end() && !core::IsRegularFile(path);
  };
  std::wstring path = NormalizePath(base + extension);
  for (int n = 1; !isFree(path); ++n) {
    path = NormalizePath(base + L"(" + std::to_wstring(n) + L")" + extension);
  }
  return path;
}

bool CVideoTransformList::ChooseParams(std::wstring* params, std::wstring* formatItem,
                                       std::wstring* folder) {
  std::wstring sizeItem;
  int useDefaults = 0;
  const bool stored =
      core::LoadTransformDefaults(folder, formatItem, &sizeItem, &useDefaults, Db());
  bool chosen = false;
  if (stored && useDefaults) {
    *params = *formatItem + L"|" + sizeItem;
  } else {
    CTransformSelectDlg dialog(database_);
    win::HWND parent = win::FindWindow(nullptr, core::kMainWindowTitle);
    if (dialog.DoModal(parent ? parent : OwnerWindow()) != 1) return false;
    *params = dialog.GetParamString();
    *formatItem = dialog.GetFormatParam();
    sizeItem = dialog.GetSizeParam();
    useDefaults = dialog.remember ? 1 : 0;
    chosen = true;
  }
  SendStatistics(*formatItem == core::MarkFormatParam(L"3gp") ? core::kStatConversionsAdded3gp
                                                              : core::kStatConversionsAddedOther);
  if (chosen) core::SaveTransformDefaults(*formatItem, sizeItem, useDefaults, Db());
  if (folder->empty()) *folder = core::MakeAppSubDir(core::kTransformDirName);
  return true;
}

void CVideoTransformList::AddTask(const std::wstring& source, const std::wstring& output,
                                  const std::wstring& params) {
  auto* task = new VTransformData(source, output, params, Db());
  task->SaveRecord();
  task->owner = this;
  AdoptTask(task);
  const int index = AddRow(source);
  if (index < 0 || !SetItemData(index, task)) {
    // A row that cannot be made leaves no task behind.
    DeleteTasks({task}, [](VTransformData* gone) { gone->DeleteRecord(); });
    return;
  }
  StartOrQueue(task);
}

void CVideoTransformList::AddFilesFromDialog(const std::wstring& text) {
  std::wstring files = text;
  if (files.empty()) {
    win::OPENFILENAMEW dialog{};
    if (!core::ShowOpenFilesDialog(&dialog, files, kVideoFilter, OwnerWindow(), false)) return;
  }
  std::vector<std::wstring> paths;
  core::SplitByBar(files, paths);
  std::wstring params, formatItem, folder;
  if (!ChooseParams(&params, &formatItem, &folder)) return;
  ShowEmptyView(false);
  for (const std::wstring& path : paths) {
    if (VTransformData* listed = FindTaskByPath(path)) {
      if (!Ask(OwnerWindow(), path + L"视频已处于转换列表，是否要重新转换？")) continue;
      ReplaceTask(listed);
    }
    AddTask(path, ChooseOutputPath(folder, path, formatItem, L'/'), params);
  }
}

void CVideoTransformList::AddDownloadedFile(const std::wstring& path) {
  if (path.empty()) return;
  if (VTransformData* listed = FindTaskByPath(path)) {
    if (!Ask(OwnerWindow(), L"视频已经转存，是否要重新转换？")) return;
    ReplaceTask(listed);
  }
  std::wstring params, formatItem, folder;
  if (!ChooseParams(&params, &formatItem, &folder)) return;
  AddTask(path, ChooseOutputPath(folder, path, formatItem, L'\\'), params);
  if (!tabOption_) tabOption_ = FindOwnerControl(L"videotranform");
  if (auto* option = tabOption_
                         ? static_cast<DuiLib::COptionUI*>(tabOption_->GetInterface(L"Option"))
                         : nullptr) {
    option->Selected(true, false);
    m_pOwner->SendNotify(option, DuiLib::DUI_MSGTYPE_SELECTCHANGED);
  }
}

bool CVideoTransformList::IsNewPath(const std::wstring& path) const {
  return FindTaskByPath(path) == nullptr;
}

VTransformData* CVideoTransformList::FindTaskByPath(const std::wstring& path) const {
  DuiLib::CKitLock lock;
  for (int i = GetCount() - 1; i >= 0; --i) {
    VTransformData* task = GetTask(i);
    if (task && task->GetSourcePath() == path) return task;
  }
  return nullptr;
}

// ---- scheduling ----

void CVideoTransformList::StartOrQueue(VTransformData* task) {
  core::ScopedLock hold(schedulerLock_);
  if (!task || Contains(running_, task) || IndexOfData(task) < 0) return;
  if (static_cast<int>(running_.size()) < kMaxRunning) {
    running_.push_back(task);
    task->state = core::kTaskRunning;
    RenderRowStatus(task);
    task->Start(false);
  } else {
    waiting_.push_back(task);
    task->state = core::kTaskWaiting;
    RenderRowStatus(task);
  }
}

void CVideoTransformList::OnTaskFinished(VTransformData* task) {
  core::ScopedLock hold(schedulerLock_);
  if (!Contains(running_, task)) return;
  Erase(running_, task);
  if (waiting_.empty()) return;
  std::stable_sort(waiting_.begin(), waiting_.end(),
                   [this](VTransformData* a, VTransformData* b) { return CompareRowOrder(a, b); });
  VTransformData* next = waiting_.front();
  if (static_cast<int>(running_.size()) >= kMaxRunning || !next) return;
  waiting_.erase(waiting_.begin());
  running_.push_back(next);
  next->state = core::kTaskRunning;
  RenderRowStatus(next);
  next->Start(false);
}

void CVideoTransformList::RemoveFromWaiting(VTransformData* task) {
  core::ScopedLock hold(schedulerLock_);
  Erase(waiting_, task);
}

bool CVideoTransformList::CompareRowOrder(VTransformData* a, VTransformData* b) const {
  if (!a || !b || !a->owner || a->owner != b->owner) return false;
  return IndexOfData(a) < IndexOfData(b);
}

bool CVideoTransformList::IsIdle() {
  core::ScopedLock hold(schedulerLock_);
  return running_.empty() && waiting_.empty();
}

std::vector<VTransformData*> CVideoTransformList::Waiting() const {
  core::ScopedLock hold(schedulerLock_);
  return waiting_;
}

std::vector<VTransformData*> CVideoTransformList::Running() const {
  core::ScopedLock hold(schedulerLock_);
  return running_;
}

// ---- removing ----

void CVideoTransformList::ReplaceTask(VTransformData* task) {
  bool running = false;
  {
    core::ScopedLock hold(schedulerLock_);
    running = Contains(running_, task);
    Erase(waiting_, task);
  }
  if (running) {
    // Its tool ends now (outside the scheduler lock: the job's last handler may want it), and
    // the next waiting task takes its place.
    task->Stop();
    OnTaskFinished(task);
  }
  DeleteTask(task);
}

void CVideoTransformList::DeleteTask(VTransformData* task) {
  // A paused or finished task may still have a worker (suspended, or unwinding from its last
  // notification): DeleteTasks stops it and frees the task only once it has ended.
  DeleteTasks({task}, [](VTransformData* gone) { gone->DeleteRecord(); });
  ShowEmptyView(GetCount() == 0);
}

void CVideoTransformList::ClearFinished() {
  std::vector<VTransformData*> finished;
  for (VTransformData* task : OwnedTasks()) {
    if (TaskState(*task) == core::kTaskFinished) finished.push_back(task);
  }
  DeleteTasks(finished, [](VTransformData* gone) { gone->DeleteRecord(); });
  ShowEmptyView(GetCount() == 0);
}

// ---- rows ----

void CVideoTransformList::ShowEmptyView(bool empty) {
  ShowListOrEmptyView(empty, L"vtransform_empty", {L"clear", L"operator_bar", L"select"});
}

void CVideoTransformList::RenderListStatus(VTransformData* task, DuiLib::CControlUI* row,
                                           DuiLib::CControlUI* status) {
  DuiLib::CControlUI* open = m_pOwner->FindSubControlByName(row, L"progressop");
  if (!open) return;
  DuiLib::CControlUI* retry = m_pOwner->FindSubControlByName(row, L"retry");
  DuiLib::CControlUI* resume = m_pOwner->FindSubControlByName(row, L"continue");
  DuiLib::CControlUI* start = m_pOwner->FindSubControlByName(row, L"start");
  const int state = TaskState(*task);
  // "start" for a task never run, "continue" for a paused one, "retry" for a failed one.
  const bool startable = start && start->IsVisible();
  if (retry)
    retry->SetVisible(startable &&
                      (state == core::kTaskFailed || state == core::kTaskFailedNoRetry));
  if (resume) resume->SetVisible(startable && state == core::kTaskPaused);
  if (start && startable) start->SetVisible(state == core::kTaskIdle);
  switch (state) {
    case core::kTaskWaiting:
      status->SetText(L"等待转换");
      break;
    case core::kTaskRunning:
      status->SetText(L"转换中");
      status->SetToolTip(L"正在转换");
      break;
    case core::kTaskFailed:
    case core::kTaskFailedNoRetry:
      status->SetText(L"转换失败");
      break;
    case core::kTaskFinished:
      status->SetText(L"完成");
      EnableClearFor(row);
      open->SetEnabled(true);
      break;
    default:
      status->SetText(L"暂停");
      break;
  }
}

void CVideoTransformList::UpdateRowProgress(VTransformData* task) {
  const double fraction = task->fraction;
  const int percent = static_cast<int>(fraction * 100);
  std::wstring days, hours, minutes, seconds;
  task->GetRemainingTime(&days, &hours, &minutes, &seconds);
  const int totalMinutes =
      static_cast<int>(uibase::StoredNumber(hours) * 60 + uibase::StoredNumber(minutes));
  wchar_t time[32];
  std::swprintf(time, 32, totalMinutes < 10 ? L"0%d:%02d" : L"%d:%02d", totalMinutes,
                static_cast<int>(uibase::StoredNumber(seconds)));
  uibase::FillRowProgress(this, task, std::to_wstring(percent) + L"%", time,
                          static_cast<std::int64_t>(fraction));
  SetRowBar(m_pOwner, task, percent, false);
}

void CVideoTransformList::EndTask(VTransformData* task, int state, const std::wstring* message) {
  if (message) {
    core::ScopedLock hold(task->lock);
    task->message = *message;
  }
  OnTaskFinished(task);
  task->state = state;
  RenderRowStatus(task);
}

// ---- notifications ----

void CVideoTransformList::OnTaskNotify(const std::wstring& type, win::WPARAM wParam,
                                       VTransformData* task) {
  if (type == kNotifyFileMissing) {
    const std::wstring text = WideText(wParam);
    EndTask(task, core::kTaskFailedNoRetry, &text);
  } else if (type == kNotifyError) {
    const std::wstring text = WideText(wParam);
    EndTask(task, core::kTaskFailed, &text);
  } else if (type == kNotifyGetFileInfoError) {
    const std::wstring text = L"获取文件信息失败";
    EndTask(task, core::kTaskFailed, &text);
  } else if (type == kNotifyGetMediaInfoError) {
    const std::wstring text = L"获取视频文件视频音频参数失败";
    EndTask(task, core::kTaskFailed, &text);
  } else if (type == kNotifySuccess) {
    EndTask(task, core::kTaskFinished, nullptr);
    if (m_pOwner) m_pOwner->SendNotify(nullptr, L"shutdown");
  }
}

void CVideoTransformList::AskConvertAgain(VTransformData* task) {
  if (Ask(OwnerWindow(), kConvertAgain) && IndexOfData(task) >= 0) StartOrQueue(task);
}

void CVideoTransformList::OpenOutput(VTransformData* task) {
  std::wstring path = task->GetOutputPath();
  if (TaskState(*task) != core::kTaskFinished) path += L".temp";
  if (!path.empty() && core::IsRegularFile(path)) {
    core::OpenFolderAndSelect(path);
  } else {
    AskConvertAgain(task);
  }
}

void CVideoTransformList::PlayOutput(VTransformData* task) {
  if (TaskState(*task) != core::kTaskFinished) return;
  const std::wstring output = task->GetOutputPath();
  if (!core::IsRegularFile(output)) {
    AskConvertAgain(task);
    return;
  }
  const std::wstring player = win::ResolveProgramPath(core::GetAppDir() + L"Reelvia.exe");
  if (!core::IsRegularFile(player)) {
    core::ShowMessageTip(OwnerWindow(), L"提示", L"抱歉，安装目录下未找到Reelvia.exe", 1,
                         core::kTipInfo);
    return;
  }
  // The output path is one argument, whatever it holds: no name can add arguments.
  win::STARTUPINFOW startup{};
  win::PROCESS_INFORMATION process{};
  if (win::CreateProcessWithArguments(player.c_str(), {player, output}, nullptr, nullptr,
                                      win::FALSE, 0, nullptr, nullptr, &startup, &process)) {
    win::OutputDebugStringW(L"调用成功...\n");
    win::CloseHandle(process.hThread);
    win::CloseHandle(process.hProcess);
  }
}

void CVideoTransformList::OnRowClick(const std::wstring& name, VTransformData* task) {
  if (name == L"start" || name == L"retry" || name == L"continue") {
    StartOrQueue(task);
  } else if (name == L"pause") {
    bool wasRunning = false;
    {
      core::ScopedLock hold(schedulerLock_);
      wasRunning = Contains(running_, task);
      if (wasRunning) {
        OnTaskFinished(task);
        task->Pause();
      } else {
        Erase(waiting_, task);
      }
      task->state = core::kTaskPaused;
    }
    RenderRowStatus(task);
  } else if (name == L"deleteitem") {
    if (TaskState(*task) != core::kTaskFinished &&
        core::ShowMessageTip(OwnerWindow(), L"提示", L"确定删除转换任务吗？", 2, core::kTipInfo) !=
            core::kTipAnswerOk) {
      return;
    }
    if (IndexOfData(task) < 0) return;  // gone while the question was open
    {
      core::ScopedLock hold(schedulerLock_);
      Erase(waiting_, task);
      if (Contains(running_, task)) OnTaskFinished(task);
    }
    DeleteTask(task);
  } else if (name == L"progressop") {
    OpenOutput(task);
  }
}

void CVideoTransformList::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == kNotifyFileMissing || type == kNotifyError || type == kNotifyGetFileInfoError ||
      type == kNotifyGetMediaInfoError || type == kNotifySuccess) {
    auto* task = reinterpret_cast<VTransformData*>(msg.lParam);
    if (task && IndexOfData(task) >= 0) OnTaskNotify(type, msg.wParam, task);
    return;
  }
  if (type == L"wm_transform_add_trans_task") {
    const auto* path = reinterpret_cast<const wchar_t*>(msg.lParam);
    if (!path) return;
    core::ScopedLock hold(m_RowLock);
    AddDownloadedFile(path);
    return;
  }
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (type == DuiLib::DUI_MSGTYPE_ITEMACTIVATE) {
    if (name != kRowName) return;
    if (VTransformData* task = TaskOfControl(msg.pSender, kRowName)) PlayOutput(task);
    return;
  }
  if (type != DuiLib::DUI_MSGTYPE_CLICK) return;
  if (name == L"select" || name == L"emptytran") {
    auto* tabs = static_cast<DuiLib::CTabLayoutUI*>(
        FindOwnerControl(L"switch") ? FindOwnerControl(L"switch")->GetInterface(L"TabLayout")
                                    : nullptr);
    if (!tabs || tabs->GetCurSel() != 2) return;
    AddFilesFromDialog(L"");
    SendStatistics(core::kStatConversionRequested);
    return;
  }
  VTransformData* task = TaskOfControl(msg.pSender, kRowName);
  if (name == L"progressop") {
    if (task) OnRowClick(name, task);
    SendStatistics(core::kStatFileShownInFolder);
    return;
  }
  if (task) OnRowClick(name, task);
}

}  // namespace media
