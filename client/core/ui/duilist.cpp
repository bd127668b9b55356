#include "client/core/ui/duilist.h"

#include <wctype.h>

namespace uibase {

namespace {

bool IsRowClass(const wchar_t* cls) {
  const wchar_t* want = L"listcontainerelementui";
  size_t i = 0;
  for (; cls[i] && want[i]; ++i) {
    if (static_cast<wchar_t>(towlower(cls[i])) != want[i]) return false;
  }
  return cls[i] == 0 && want[i] == 0;
}

DuiLib::CControlUI* Sub(DuiLib::CControlUI* row, const wchar_t* name) {
  DuiLib::CPaintManagerUI* pm = row->GetManager();
  if (pm) return pm->FindSubControlByName(row, name);
  return row->FindControlIf([name](DuiLib::CControlUI* c) { return c->GetName() == name; });
}

DuiLib::CProgressUI* AsProgress(DuiLib::CControlUI* control) {
  return control ? static_cast<DuiLib::CProgressUI*>(control->GetInterface(L"Progress")) : nullptr;
}

void Show(DuiLib::CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

void Enable(DuiLib::CControlUI* control, bool enabled) {
  if (control) control->SetEnabled(enabled);
}

}  // namespace

CDUIList::CDUIList() = default;

CDUIList::~CDUIList() { DetachNotifications(); }

void CDUIList::AttachNotifications(DuiLib::CPaintManagerUI* owner) {
  if (!owner || notifying_.load()) return;
  notifying_ = owner;
  owner->AddNotifier(this);
}

void CDUIList::DetachNotifications() {
  if (DuiLib::CPaintManagerUI* owner = notifying_.exchange(nullptr)) owner->RemoveNotifier(this);
}

void CDUIList::BindList(DuiLib::CListUI* list) {
  DuiLib::CKitLock lock;
  m_pList = list;
  listManager_ = list ? list->GetManager() : nullptr;
  listName_ = list ? list->GetName() : std::wstring();
}

DuiLib::CListUI* CDUIList::GetList() const { return IsListUsable() ? m_pList : nullptr; }

bool CDUIList::IsListUsable() const {
  DuiLib::CKitLock lock;
  if (!m_pList) return false;
  if (!listManager_) return true;  // a list outside any window stays the caller's to keep
  return listManager_->FindControl(listName_) == m_pList;
}

bool CDUIList::RemoveItem(DuiLib::CControlUI* row) {
  DuiLib::CKitLock lock;
  return IsListUsable() && row && m_pList->Remove(row);
}

bool CDUIList::SetItemData(int index, const void* task) {
  DuiLib::CKitLock lock;
  if (!IsListUsable() || index < 0 || index >= m_pList->GetCount()) return false;
  DuiLib::CControlUI* row = m_pList->GetItemAt(index);
  if (!row) return false;
  row->SetTag(reinterpret_cast<DuiLib::UINT_PTR>(task));
  return true;
}

void* CDUIList::GetItemData(int index) const {
  DuiLib::CKitLock lock;
  if (!IsListUsable()) return nullptr;
  DuiLib::CControlUI* row = m_pList->GetItemAt(index);
  return row ? reinterpret_cast<void*>(row->GetTag()) : nullptr;
}

int CDUIList::GetCount() const {
  DuiLib::CKitLock lock;
  return IsListUsable() ? m_pList->GetCount() : 0;
}

DuiLib::CControlUI* CDUIList::FindRowElement(DuiLib::CControlUI* control) const {
  DuiLib::CKitLock lock;
  for (DuiLib::CControlUI* c = control; c; c = c->GetParent()) {
    if (IsRowClass(c->GetClass())) return c;
  }
  return nullptr;
}

DuiLib::CControlUI* CDUIList::GetItemByData(const void* task) const {
  DuiLib::CKitLock lock;
  const int index = IndexOfData(task);
  return index >= 0 ? m_pList->GetItemAt(index) : nullptr;
}

int CDUIList::IndexOfData(const void* task) const {
  DuiLib::CKitLock lock;
  if (!IsListUsable()) return -1;
  const auto tag = reinterpret_cast<DuiLib::UINT_PTR>(task);
  for (int i = m_pList->GetCount() - 1; i >= 0; --i) {
    DuiLib::CControlUI* row = m_pList->GetItemAt(i);
    if (row && row->GetTag() == tag) return i;
  }
  return -1;
}

std::wstring FormatSpeed(std::int64_t bytesPerSecond) {
  constexpr std::int64_t kK = 1024;
  if (bytesPerSecond < kK) return L"0K/s";
  if (bytesPerSecond < kK * kK) return std::to_wstring(bytesPerSecond / kK) + L"K/s";
  if (bytesPerSecond < kK * kK * kK) return std::to_wstring(bytesPerSecond / kK / kK) + L"M/s";
  return std::to_wstring(bytesPerSecond / kK / kK / kK) + L"G/s";
}

void FillRowProgress(CDUIList* list, const void* task, const std::wstring& percent,
                     const std::wstring& time, std::int64_t bytesPerSecond) {
  if (!list) return;
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = list->GetItemByData(task);
  if (!row) return;
  if (DuiLib::CControlUI* value = Sub(row, L"progressValue"); value && !percent.empty()) {
    value->SetText(percent);
  }
  if (DuiLib::CControlUI* timeText = Sub(row, L"time")) timeText->SetText(time);
  if (DuiLib::CControlUI* speed = Sub(row, L"updateSpeed")) {
    if (percent == L"100%") {
      speed->SetText(L"--K/s");
    } else if (bytesPerSecond >= 0) {
      speed->SetText(FormatSpeed(bytesPerSecond));
    }
  }
}

// The common row drawing by state:
//   1 waiting   "任务等待中"  error bar    start hidden   pause shown    delete disabled
//   2 running   "正在执行任务" normal bar   start hidden   pause shown    delete disabled
//   4, 5 failed message      error bar    start shown    pause hidden   delete enabled
//               (time "00:00", speed 0, percent kept)
//   6 finished  "完成"        normal bar   start hidden,  pause shown,   delete enabled
//               (100%, "--:--")            disabled       disabled
//   0, 3, other "暂停"        error bar    start shown    pause hidden   delete enabled
// Both bars always show the same value; exactly one is visible.
void RenderRowState(CDUIList* list, const void* task, int state, const std::wstring& message) {
  if (!list || !task) return;
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = list->GetItemByData(task);
  if (!row) return;
  DuiLib::CControlUI* status = Sub(row, L"runningStatue");
  if (!status) return;
  DuiLib::CControlUI* normal = Sub(row, L"ProcessNormal");
  DuiLib::CControlUI* error = Sub(row, L"ProcessError");
  DuiLib::CControlUI* pause = Sub(row, L"pause");
  DuiLib::CControlUI* start = Sub(row, L"start");
  DuiLib::CControlUI* remove = Sub(row, L"deleteitem");

  bool normalBar = false;
  bool startShown = true, startEnabled = true;
  bool pauseEnabled = true;
  bool deleteEnabled = true;
  switch (state) {
    case core::kTaskWaiting:
      status->SetToolTip(L"任务等待中");
      startShown = false;
      deleteEnabled = false;
      break;
    case core::kTaskRunning:
      status->SetToolTip(L"正在执行任务");
      normalBar = true;
      startShown = false;
      deleteEnabled = false;
      break;
    case core::kTaskFailed:
    case core::kTaskFailedNoRetry:
      status->SetToolTip(message);
      FillRowProgress(list, task, L"", L"00:00", 0);
      break;
    case core::kTaskFinished:
      status->SetToolTip(L"完成");
      FillRowProgress(list, task, L"100%", L"--:--", 0);
      if (auto* bar = AsProgress(normal)) bar->SetValue(100);
      normalBar = true;
      startShown = false;
      startEnabled = false;
      pauseEnabled = false;
      break;
    default:
      status->SetToolTip(L"暂停");
      break;
  }
  auto* normalProgress = AsProgress(normal);
  if (auto* errorProgress = AsProgress(error); errorProgress && normalProgress) {
    errorProgress->SetValue(normalProgress->GetValue());
  }
  Show(normal, normalBar);
  Show(error, !normalBar);
  Show(start, startShown);
  Enable(start, startEnabled);
  Show(pause, !startShown);
  Enable(pause, pauseEnabled);
  Enable(remove, deleteEnabled);
}

bool AnyRowFinished(const CDUIList* list, int (*stateOf)(const void* task)) {
  if (!list) return false;
  DuiLib::CKitLock lock;
  const int count = list->GetCount();
  for (int i = 0; i < count; ++i) {
    const void* task = list->GetItemData(i);
    if (task && stateOf(task) == core::kTaskFinished) return true;
  }
  return false;
}

int CDUIList::AddTitledRow(DuiLib::CPaintManagerUI* owner, const wchar_t* layout,
                           const std::wstring& title, int height, const wchar_t* titleControl) {
  if (!IsListUsable() || !owner) return -1;
  DuiLib::CControlUI* row = m_RowBuilder.IsLoaded() ? m_RowBuilder.Create(nullptr, owner)
                                                    : m_RowBuilder.Create(layout, nullptr, owner);
  if (!row) return -1;
  DuiLib::CKitLock lock;
  if (DuiLib::CControlUI* text = owner->FindSubControlByName(row, titleControl)) {
    text->SetText(title);
    text->SetToolTip(title);
  }
  row->SetFixedHeight(height);
  if (!m_pList->Add(row)) {
    delete row;
    return -1;
  }
  return m_pList->GetCount() - 1;
}

void* CDUIList::TaskOfRowControl(DuiLib::CControlUI* control, const wchar_t* rowName) const {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = FindRowElement(control);
  if (!row || row->GetName() != rowName) return nullptr;
  void* task = reinterpret_cast<void*>(row->GetTag());
  return IndexOfData(task) >= 0 ? task : nullptr;
}

void CDUIList::SetRowBar(DuiLib::CPaintManagerUI* owner, const void* task, int percent,
                         bool onlyShown) {
  if (!owner) return;
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* row = GetItemByData(task);
  DuiLib::CControlUI* bar = row ? owner->FindSubControlByName(row, L"ProcessNormal") : nullptr;
  if (!bar || (onlyShown && !bar->IsVisible())) return;
  if (auto* progress = static_cast<DuiLib::CProgressUI*>(bar->GetInterface(L"Progress"))) {
    progress->SetValue(percent);
  }
}

bool CDUIList::IsOwnTabShown(DuiLib::CPaintManagerUI* owner) const {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* found = owner ? owner->FindControl(L"switch") : nullptr;
  auto* tabs =
      found ? static_cast<DuiLib::CTabLayoutUI*>(found->GetInterface(L"TabLayout")) : nullptr;
  if (!tabs || !IsListUsable()) return true;
  DuiLib::CControlUI* page = tabs->GetItemAt(tabs->GetCurSel());
  for (DuiLib::CControlUI* c = m_pList; c; c = c->GetParent()) {
    if (c->GetParent() == tabs) return c == page;
  }
  return true;  // the list control lies outside "switch"
}

}  // namespace uibase
