#include "windowkit/paint_manager.h"

#include <minizip/unzip.h>
#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/sync.h"
#include "platform/utf8.h"
#include "windowkit/attributes.h"
#include "windowkit/control.h"

namespace DuiLib {

struct CPaintManagerUI::NotifierEntry {
  INotifyUI* notifier = nullptr;
  bool removed = false;
  // The threads running this receiver now (one entry per running call).
  std::vector<std::thread::id> callers;
};

namespace {

struct ResourceSettings {
  std::mutex mutex;
  HINSTANCE instance = nullptr;
  std::wstring path;
  std::wstring zip;
};

ResourceSettings& Resources() {
  static ResourceSettings settings;
  return settings;
}

// Every paint manager with a window, for TranslateMessage.
struct Registry {
  std::mutex mutex;
  std::vector<CPaintManagerUI*> managers;
};

Registry& Managers() {
  static Registry registry;
  return registry;
}

struct InitObserver {
  std::mutex mutex;
  std::function<void(CPaintManagerUI&)> observer;
};

InitObserver& WindowInitObserver() {
  static InitObserver o;
  return o;
}

POINT PointFromLParam(LPARAM lParam) {
  return {win::GET_X_LPARAM(lParam), win::GET_Y_LPARAM(lParam)};
}

WORD KeyState() {
  WORD state = 0;
  if (win::GetKeyState(win::VK_SHIFT) < 0) state |= static_cast<WORD>(win::MK_SHIFT);
  if (win::GetKeyState(win::VK_CONTROL) < 0) state |= static_cast<WORD>(win::MK_CONTROL);
  return state;
}

bool ReadZipEntry(const std::wstring& zipPath, const std::string& entry, std::string& bytes,
                  std::wstring* error) {
  unzFile zip = unzOpen64(win::detail::ToUtf8(zipPath).c_str());
  if (!zip) {
    if (error) *error = L"cannot open the skin archive " + zipPath;
    return false;
  }
  bool ok = false;
  unz_file_info64 info{};
  if (unzLocateFile(zip, entry.c_str(), 2) != UNZ_OK) {
    if (error) *error = Utf8ToWide(entry) + L" is not in " + zipPath;
  } else if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
             unzOpenCurrentFile(zip) != UNZ_OK) {
    if (error) *error = L"cannot read " + Utf8ToWide(entry) + L" in " + zipPath;
  } else {
    std::string data;
    data.reserve(static_cast<size_t>(info.uncompressed_size));
    char buffer[16384];
    int n;
    while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
      data.append(buffer, static_cast<size_t>(n));
    }
    // The CRC check happens at the close.
    ok = unzCloseCurrentFile(zip) == UNZ_OK && n == 0;
    if (ok) {
      bytes.swap(data);
    } else if (error) {
      *error = Utf8ToWide(entry) + L" is damaged in " + zipPath;
    }
  }
  unzClose(zip);
  return ok;
}

bool ReadPlainFile(const std::wstring& path, std::string& bytes, std::wstring* error) {
  const std::string narrow = win::detail::ToUtf8(path);
  struct stat st {};
  if (::stat(narrow.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = path + L" is not a file";
    return false;
  }
  std::ifstream in(narrow, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    if (error) *error = L"cannot read " + path;
    return false;
  }
  bytes.swap(data);
  return true;
}

}  // namespace

// ---- process-wide set-up ----

void CPaintManagerUI::SetInstance(HINSTANCE instance) {
  std::lock_guard<std::mutex> lock(Resources().mutex);
  Resources().instance = instance;
}

HINSTANCE CPaintManagerUI::GetInstance() {
  std::lock_guard<std::mutex> lock(Resources().mutex);
  return Resources().instance;
}

std::wstring CPaintManagerUI::GetInstancePath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return L"./";
  std::string path(buffer, static_cast<size_t>(n));
  path.erase(path.find_last_of('/') + 1);
  return Utf8ToWide(path);
}

void CPaintManagerUI::SetResourcePath(const std::wstring& path) {
  std::wstring p = path;
  std::replace(p.begin(), p.end(), L'\\', L'/');
  if (!p.empty() && p.back() != L'/') p += L'/';
  std::lock_guard<std::mutex> lock(Resources().mutex);
  Resources().path = p;
}

std::wstring CPaintManagerUI::GetResourcePath() {
  std::lock_guard<std::mutex> lock(Resources().mutex);
  return Resources().path;
}

void CPaintManagerUI::SetResourceZip(const std::wstring& zipName) {
  std::lock_guard<std::mutex> lock(Resources().mutex);
  Resources().zip = zipName;
}

std::wstring CPaintManagerUI::GetResourceZip() {
  std::lock_guard<std::mutex> lock(Resources().mutex);
  return Resources().zip;
}

bool CPaintManagerUI::LoadResource(const std::wstring& name, std::string& bytes,
                                   std::wstring* error) {
  std::wstring path, zip;
  {
    std::lock_guard<std::mutex> lock(Resources().mutex);
    path = Resources().path;
    zip = Resources().zip;
  }
  std::wstring entry = name;
  std::replace(entry.begin(), entry.end(), L'\\', L'/');
  while (!entry.empty() && entry.front() == L'/') entry.erase(0, 1);
  if (entry.empty() || entry.find(L"../") != std::wstring::npos || entry == L"..") {
    if (error) *error = L"bad skin file name: " + name;
    return false;
  }
  if (!zip.empty()) return ReadZipEntry(path + zip, WideToUtf8(entry), bytes, error);
  return ReadPlainFile(path + entry, bytes, error);
}

void CPaintManagerUI::MessageLoop() {
  win::MSG msg;
  while (win::GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (!TranslateMessage(&msg)) {
      win::TranslateMessage(&msg);
      win::DispatchMessage(&msg);
    }
  }
}

bool CPaintManagerUI::TranslateMessage(const win::MSG* msg) {
  if (!msg || !msg->hwnd) return false;
  CPaintManagerUI* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(Managers().mutex);
    for (CPaintManagerUI* pm : Managers().managers) {
      HWND own = pm->hwnd_.load();
      if (own && (own == msg->hwnd || win::IsChild(own, msg->hwnd))) {
        target = pm;
        break;
      }
    }
  }
  // The window is the calling thread's, so its paint manager lives on this thread too.
  LRESULT result = 0;
  return target && target->PreMessageHandler(msg->message, msg->wParam, msg->lParam, result);
}

void CPaintManagerUI::SetWindowInitObserver(std::function<void(CPaintManagerUI&)> observer) {
  std::lock_guard<std::mutex> lock(WindowInitObserver().mutex);
  WindowInitObserver().observer = std::move(observer);
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard<std::mutex> lock(Managers().mutex);
  for (CPaintManagerUI* pm : Managers().managers) {
    if (pm->hwnd_.load() == hwnd) return pm;
  }
  return nullptr;
}

// ---- construction ----

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
  {
    std::lock_guard<std::mutex> lock(Managers().mutex);
    auto& all = Managers().managers;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
  FlushDelayedCleanup();
  CControlUI* root;
  std::vector<TimerEntry> timers;
  {
    CKitLock lock;
    root = root_;
    timers = timers_;
  }
  delete root;
  HWND hwnd = hwnd_.load();
  if (hwnd && win::IsWindow(hwnd)) {
    for (const TimerEntry& t : timers) win::KillTimer(hwnd, t.windowId);
  }
  CKitLock lock;
  root_ = nullptr;
  if (dc_) win::ReleaseDC(hwnd, dc_);
  dc_ = nullptr;
}

// ---- the window ----

void CPaintManagerUI::Init(HWND hwnd) {
  {
    CKitLock lock;
    hwnd_.store(hwnd);
    if (!dc_ && hwnd) dc_ = win::GetDC(hwnd);
  }
  std::lock_guard<std::mutex> lock(Managers().mutex);
  auto& all = Managers().managers;
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

HWND CPaintManagerUI::GetPaintWindow() const { return hwnd_.load(); }

win::HDC CPaintManagerUI::GetPaintDC() const {
  CKitLock lock;
  return dc_;
}

POINT CPaintManagerUI::GetMousePos() const {
  CKitLock lock;
  return mouse_;
}

SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc{};
  HWND hwnd = hwnd_.load();
  if (hwnd) win::GetClientRect(hwnd, &rc);
  return {rc.right - rc.left, rc.bottom - rc.top};
}

SIZE CPaintManagerUI::GetInitSize() const {
  CKitLock lock;
  return initSize_;
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  bool resize;
  {
    CKitLock lock;
    initSize_ = {cx, cy};
    resize = !root_ && hwnd_.load();
  }
  if (resize) {
    win::SetWindowPos(hwnd_.load(), nullptr, 0, 0, cx, cy,
                      win::SWP_NOZORDER | win::SWP_NOMOVE | win::SWP_NOACTIVATE);
  }
}

#define QIRO_PM_RECT(Get, Set, member)           \
  RECT CPaintManagerUI::Get() const {            \
    CKitLock lock;                               \
    return member;                               \
  }                                              \
  void CPaintManagerUI::Set(const RECT& value) { \
    CKitLock lock;                               \
    member = value;                              \
  }
QIRO_PM_RECT(GetSizeBox, SetSizeBox, sizeBox_)
QIRO_PM_RECT(GetCaptionRect, SetCaptionRect, caption_)
#undef QIRO_PM_RECT

#define QIRO_PM_SIZE(Get, Set, member)        \
  SIZE CPaintManagerUI::Get() const {         \
    CKitLock lock;                            \
    return member;                            \
  }                                           \
  void CPaintManagerUI::Set(int cx, int cy) { \
    CKitLock lock;                            \
    member = {cx, cy};                        \
  }
QIRO_PM_SIZE(GetRoundCorner, SetRoundCorner, roundCorner_)
QIRO_PM_SIZE(GetMinInfo, SetMinInfo, minInfo_)
QIRO_PM_SIZE(GetMaxInfo, SetMaxInfo, maxInfo_)
#undef QIRO_PM_SIZE

// ---- fonts and defaults ----

void CPaintManagerUI::AddFont(int id, const TFontInfo& font, bool isDefault) {
  CKitLock lock;
  if (id >= 0) fonts_[id] = font;
  if (isDefault || id < 0) defaultFont_ = font;
}

TFontInfo CPaintManagerUI::GetFont(int id) const {
  CKitLock lock;
  auto it = fonts_.find(id);
  return it == fonts_.end() ? defaultFont_ : it->second;
}

TFontInfo CPaintManagerUI::GetDefaultFont() const {
  CKitLock lock;
  return defaultFont_;
}

void CPaintManagerUI::AddDefaultAttributeList(const std::wstring& controlTag,
                                              const std::wstring& list) {
  CKitLock lock;
  for (auto& [tag, value] : defaultAttributes_) {
    if (EqualsNoCase(tag, controlTag)) {
      value = list;
      return;
    }
  }
  defaultAttributes_[controlTag] = list;
}

std::wstring CPaintManagerUI::GetDefaultAttributeList(const std::wstring& controlTag) const {
  CKitLock lock;
  for (const auto& [tag, value] : defaultAttributes_) {
    if (EqualsNoCase(tag, controlTag)) return value;
  }
  return std::wstring();
}

// ---- the control tree ----

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  {
    CKitLock lock;
    CControlUI* old = root_;
    focus_ = eventClick_ = eventKey_ = hover_ = nullptr;
    if (old && old != root) {
      ReapObjects(old);
      delayedCleanup_.push_back(old);
    }
    root_ = root;
    root->SetManager(this, nullptr, true);
    updateNeeded_ = true;
    firstLayout_ = true;
  }
  HWND hwnd = hwnd_.load();
  if (hwnd) win::InvalidateRect(hwnd, nullptr, win::FALSE);
  return true;
}

CControlUI* CPaintManagerUI::GetRoot() const {
  CKitLock lock;
  return root_;
}

void CPaintManagerUI::ReapObjects(CControlUI* control) {
  if (!control) return;
  CKitLock lock;
  control->FindControlIf([this](CControlUI* c) {
    UnregisterControl(c);
    return false;
  });
}

CControlUI* CPaintManagerUI::FindControl(const std::wstring& name) const {
  CKitLock lock;
  auto it = names_.find(name);
  return it == names_.end() || it->second.empty() ? nullptr : it->second.front();
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  CKitLock lock;
  return root_ ? root_->FindControlFromPoint(pt) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent,
                                                  const std::wstring& name) const {
  if (!parent) return nullptr;
  return parent->FindControlIf([&name](CControlUI* c) { return c->GetName() == name; });
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* parent, POINT pt) const {
  return parent ? parent->FindControlFromPoint(pt) : nullptr;
}

CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* parent,
                                                   const std::wstring& className, int index) const {
  if (!parent) return nullptr;
  int seen = 0;
  return parent->FindControlIf(
      [&](CControlUI* c) { return EqualsNoCase(c->GetClass(), className) && seen++ == index; });
}

bool CPaintManagerUI::IsOwnControl(CControlUI* control) const {
  return control && control->GetManager() == this;
}

// ---- focus ----

CControlUI* CPaintManagerUI::GetFocus() const {
  CKitLock lock;
  return focus_;
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
  HWND hwnd = hwnd_.load();
  if (hwnd && control && win::GetFocus() != hwnd && win::IsWindowEnabled(hwnd)) {
    win::SetFocus(hwnd);
  }
  CControlUI* old;
  {
    CKitLock lock;
    if (control == focus_) return;
    old = focus_;
    focus_ = nullptr;
  }
  if (old) {
    DeliverEvent(old, UIEVENT_KILLFOCUS, GetMousePos(), 0, 0);
    SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
  }
  {
    CKitLock lock;
    if (!control || focus_ || !IsOwnControl(control) || !control->IsVisible() ||
        !control->IsEnabled()) {
      return;
    }
    focus_ = control;
  }
  DeliverEvent(control, UIEVENT_SETFOCUS, GetMousePos(), 0, 0);
  SendNotify(control, DUI_MSGTYPE_SETFOCUS);
}

bool CPaintManagerUI::SetNextTabControl(bool forward) {
  std::vector<CControlUI*> stops;
  CControlUI* current;
  {
    CKitLock lock;
    if (!root_) return false;
    current = focus_;
    root_->FindControlIf(
        [&stops](CControlUI* c) {
          if (c->IsEnabled() && c->IsKeyboardEnabled() && (c->GetControlFlags() & UIFLAG_TABSTOP)) {
            stops.push_back(c);
          }
          return false;
        },
        true);
  }
  if (stops.empty()) return false;
  auto it = std::find(stops.begin(), stops.end(), current);
  size_t next;
  if (it == stops.end()) {
    next = forward ? 0 : stops.size() - 1;
  } else {
    size_t i = static_cast<size_t>(it - stops.begin());
    next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
  }
  SetFocus(stops[next]);
  return true;
}

void CPaintManagerUI::DropFocus(CControlUI* control) {
  CKitLock lock;
  if (focus_ == control) focus_ = nullptr;
  if (eventKey_ == control) eventKey_ = nullptr;
}

// ---- option groups ----

bool CPaintManagerUI::AddOptionGroup(const std::wstring& group, CControlUI* option) {
  CKitLock lock;
  auto& members = optionGroups_[group];
  if (std::find(members.begin(), members.end(), option) != members.end()) return false;
  members.push_back(option);
  return true;
}

std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const std::wstring& group) const {
  CKitLock lock;
  auto it = optionGroups_.find(group);
  return it == optionGroups_.end() ? std::vector<CControlUI*>() : it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const std::wstring& group, CControlUI* option) {
  CKitLock lock;
  auto it = optionGroups_.find(group);
  if (it == optionGroups_.end()) return;
  auto& members = it->second;
  members.erase(std::remove(members.begin(), members.end(), option), members.end());
  if (members.empty()) optionGroups_.erase(it);
}

// ---- notifications ----

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  if (!notifier) return false;
  std::lock_guard<std::mutex> lock(listMutex_);
  for (const auto& e : notifiers_) {
    if (e->notifier == notifier) return false;
  }
  auto entry = std::make_shared<NotifierEntry>();
  entry->notifier = notifier;
  notifiers_.push_back(std::move(entry));
  return true;
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  std::unique_lock<std::mutex> lock(listMutex_);
  auto it = std::find_if(notifiers_.begin(), notifiers_.end(),
                         [notifier](const auto& e) { return e->notifier == notifier; });
  if (it == notifiers_.end()) return false;
  std::shared_ptr<NotifierEntry> entry = *it;
  entry->removed = true;
  notifiers_.erase(it);
  const std::thread::id self = std::this_thread::get_id();
  listChanged_.wait(lock, [&] {
    return std::all_of(entry->callers.begin(), entry->callers.end(),
                       [self](std::thread::id t) { return t == self; });
  });
  return true;
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool /*async*/) {
  msg.dwTimestamp = win::GetTickCount();
  msg.ptMouse = GetMousePos();
  std::vector<std::shared_ptr<NotifierEntry>> entries;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    entries = notifiers_;
  }
  const std::thread::id self = std::this_thread::get_id();
  for (const auto& entry : entries) {
    {
      std::lock_guard<std::mutex> lock(listMutex_);
      if (entry->removed) continue;
      entry->callers.push_back(self);
    }
    struct Done {
      CPaintManagerUI* pm;
      NotifierEntry* entry;
      std::thread::id self;
      ~Done() {
        {
          std::lock_guard<std::mutex> lock(pm->listMutex_);
          auto& c = entry->callers;
          c.erase(std::find(c.begin(), c.end(), self));
        }
        pm->listChanged_.notify_all();
      }
    } done{this, entry.get(), self};
    entry->notifier->Notify(msg);
  }
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const std::wstring& type, WPARAM wParam,
                                 LPARAM lParam, bool async) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = sender;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, async);
}

// ---- message filters ----

namespace {

bool AddFilter(std::vector<IMessageFilterUI*>& list, IMessageFilterUI* filter) {
  if (!filter || std::find(list.begin(), list.end(), filter) != list.end()) return false;
  list.push_back(filter);
  return true;
}

bool RemoveFilter(std::vector<IMessageFilterUI*>& list, IMessageFilterUI* filter) {
  auto it = std::find(list.begin(), list.end(), filter);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* filter) {
  std::lock_guard<std::mutex> lock(listMutex_);
  return AddFilter(preMessageFilters_, filter);
}

bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* filter) {
  std::lock_guard<std::mutex> lock(listMutex_);
  return RemoveFilter(preMessageFilters_, filter);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter) {
  std::lock_guard<std::mutex> lock(listMutex_);
  return AddFilter(messageFilters_, filter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter) {
  std::lock_guard<std::mutex> lock(listMutex_);
  return RemoveFilter(messageFilters_, filter);
}

// Runs the filters of `list` that are still registered when their turn comes.
bool CPaintManagerUI::RunFilters(std::vector<IMessageFilterUI*> CPaintManagerUI::*list, UINT uMsg,
                                 WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  std::vector<IMessageFilterUI*> filters;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    filters = this->*list;
  }
  for (IMessageFilterUI* filter : filters) {
    {
      std::lock_guard<std::mutex> lock(listMutex_);
      const auto& current = this->*list;
      if (std::find(current.begin(), current.end(), filter) == current.end()) continue;
    }
    bool handled = false;
    LRESULT result = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = result;
      return true;
    }
  }
  return false;
}

bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (RunFilters(&CPaintManagerUI::preMessageFilters_, uMsg, wParam, lParam, lRes)) return true;
  if (uMsg == win::WM_KEYDOWN && wParam == static_cast<WPARAM>(win::VK_TAB)) {
    SetNextTabControl(win::GetKeyState(win::VK_SHIFT) >= 0);
    lRes = 0;
    return true;
  }
  return false;
}

// ---- message handling ----

void CPaintManagerUI::DeliverEvent(CControlUI* control, int type, POINT pt, WPARAM wParam,
                                   LPARAM lParam, wchar_t key) {
  TEventUI event;
  event.Type = type;
  event.pSender = control;
  event.dwTimestamp = win::GetTickCount();
  event.ptMouse = pt;
  event.chKey = key;
  event.wKeyState = KeyState();
  event.wParam = wParam;
  event.lParam = lParam;
  control->DoEvent(event);
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  HWND hwnd = hwnd_.load();
  if (!hwnd) return false;
  struct Depth {
    CPaintManagerUI* pm;
    explicit Depth(CPaintManagerUI* p) : pm(p) { ++pm->handlerDepth_; }
    ~Depth() {
      if (--pm->handlerDepth_ == 0) pm->FlushDelayedCleanup();
    }
  } depth(this);

  if (RunFilters(&CPaintManagerUI::messageFilters_, uMsg, wParam, lParam, lRes)) return true;

  switch (uMsg) {
    case win::WM_PAINT:
      Paint();
      lRes = 0;
      return true;
    case win::WM_ERASEBKGND:
      lRes = 1;
      return true;
    case win::WM_SIZE: {
      CKitLock lock;
      if (root_) NeedUpdate();
      return false;
    }
    case win::WM_CLOSE:
      SetFocus(nullptr);
      return false;
    case win::WM_TIMER: {
      CControlUI* control = nullptr;
      UINT localId = 0;
      {
        CKitLock lock;
        for (const TimerEntry& t : timers_) {
          if (t.windowId == wParam) {
            control = t.control;
            localId = t.localId;
          }
        }
      }
      if (!control) return false;
      DeliverEvent(control, UIEVENT_TIMER, GetMousePos(), localId, lParam);
      lRes = 0;
      return true;
    }
    case win::WM_MOUSEMOVE: {
      const POINT pt = PointFromLParam(lParam);
      CControlUI* hover;
      CControlUI* old;
      CControlUI* capture;
      {
        CKitLock lock;
        mouse_ = pt;
        hover = root_ ? root_->FindControlFromPoint(pt) : nullptr;
        old = hover_;
        hover_ = hover;
        capture = eventClick_;
      }
      if (hover != old) {
        if (old) DeliverEvent(old, UIEVENT_MOUSELEAVE, pt, wParam, lParam);
        if (hover) DeliverEvent(hover, UIEVENT_MOUSEENTER, pt, wParam, lParam);
      }
      CControlUI* target = capture ? capture : hover;
      if (target) DeliverEvent(target, UIEVENT_MOUSEMOVE, pt, wParam, lParam);
      return false;
    }
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONDBLCLK:
    case win::WM_RBUTTONDOWN: {
      const POINT pt = PointFromLParam(lParam);
      if (win::GetFocus() != hwnd) win::SetFocus(hwnd);
      CControlUI* control;
      {
        CKitLock lock;
        mouse_ = pt;
        control = root_ ? root_->FindControlFromPoint(pt) : nullptr;
        if (!IsOwnControl(control)) return false;
        if (uMsg != win::WM_RBUTTONDOWN) eventClick_ = control;
      }
      SetFocus(control);
      if (uMsg == win::WM_RBUTTONDOWN) {
        DeliverEvent(control, UIEVENT_RBUTTONDOWN, pt, wParam, lParam);
      } else {
        win::SetCapture(hwnd);
        DeliverEvent(control, uMsg == win::WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK,
                     pt, wParam, lParam);
      }
      return false;
    }
    case win::WM_LBUTTONUP: {
      const POINT pt = PointFromLParam(lParam);
      CControlUI* control;
      {
        CKitLock lock;
        mouse_ = pt;
        control = eventClick_;
        eventClick_ = nullptr;
      }
      if (win::GetCapture() == hwnd) win::ReleaseCapture();
      if (control) DeliverEvent(control, UIEVENT_BUTTONUP, pt, wParam, lParam);
      return false;
    }
    case win::WM_RBUTTONUP: {
      const POINT pt = PointFromLParam(lParam);
      CControlUI* control;
      {
        CKitLock lock;
        mouse_ = pt;
        control = root_ ? root_->FindControlFromPoint(pt) : nullptr;
        if (!IsOwnControl(control)) return false;
      }
      DeliverEvent(control, UIEVENT_RBUTTONUP, pt, wParam, lParam);
      return false;
    }
    case win::WM_MOUSEWHEEL: {
      POINT pt = PointFromLParam(lParam);
      win::ScreenToClient(hwnd, &pt);
      CControlUI* control;
      {
        CKitLock lock;
        control = root_ ? root_->FindControlFromPoint(pt) : nullptr;
        if (!IsOwnControl(control)) return false;
      }
      DeliverEvent(control, UIEVENT_SCROLLWHEEL, pt, wParam, lParam);
      return false;
    }
    case win::WM_CHAR:
    case win::WM_KEYDOWN:
    case win::WM_KEYUP: {
      CControlUI* control;
      {
        CKitLock lock;
        if (uMsg == win::WM_KEYUP) {
          control = eventKey_;
          eventKey_ = nullptr;
        } else {
          control = focus_;
          if (uMsg == win::WM_KEYDOWN) eventKey_ = focus_;
        }
      }
      if (!control) return false;
      const int type = uMsg == win::WM_CHAR    ? UIEVENT_CHAR
                       : uMsg == win::WM_KEYUP ? UIEVENT_KEYUP
                                               : UIEVENT_KEYDOWN;
      DeliverEvent(control, type, GetMousePos(), wParam, lParam, static_cast<wchar_t>(wParam));
      return false;
    }
    default:
      return false;
  }
}

void CPaintManagerUI::Paint() {
  HWND hwnd = hwnd_.load();
  win::PAINTSTRUCT ps;
  win::BeginPaint(hwnd, &ps);
  CControlUI* init = nullptr;
  {
    CKitLock lock;
    DoLayout();
    if (root_ && firstLayout_) {
      firstLayout_ = false;
      init = root_;
    }
  }
  // The receivers of "windowinit" may change the tree: lay it out again before drawing.
  if (init) SendNotify(init, DUI_MSGTYPE_WINDOWINIT);
  {
    CKitLock lock;
    if (init) DoLayout();
    GetRenderBackend().Paint(*this, ps.rcPaint);
    ++paintCount_;
  }
  win::EndPaint(hwnd, &ps);
  if (init) {
    std::function<void(CPaintManagerUI&)> observer;
    {
      std::lock_guard<std::mutex> lock(WindowInitObserver().mutex);
      observer = WindowInitObserver().observer;
    }
    if (observer) observer(*this);
  }
}

// ---- control timers ----

bool CPaintManagerUI::SetTimer(CControlUI* control, UINT timerId, UINT elapse) {
  HWND hwnd = hwnd_.load();
  if (!control || !hwnd) return false;
  UINT_PTR windowId;
  {
    CKitLock lock;
    for (const TimerEntry& t : timers_) {
      if (t.control == control && t.localId == timerId) {
        return win::SetTimer(hwnd, t.windowId, elapse, nullptr) != 0;
      }
    }
    windowId = nextTimerId_++;
    timers_.push_back({control, timerId, windowId});
  }
  return win::SetTimer(hwnd, windowId, elapse, nullptr) != 0;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, UINT timerId) {
  UINT_PTR windowId = 0;
  {
    CKitLock lock;
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) {
      return t.control == control && t.localId == timerId;
    });
    if (it == timers_.end()) return false;
    windowId = it->windowId;
    timers_.erase(it);
  }
  HWND hwnd = hwnd_.load();
  if (hwnd) win::KillTimer(hwnd, windowId);
  return true;
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
  std::vector<UINT_PTR> ids;
  {
    CKitLock lock;
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->control == control) {
        ids.push_back(it->windowId);
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  HWND hwnd = hwnd_.load();
  if (hwnd) {
    for (UINT_PTR id : ids) win::KillTimer(hwnd, id);
  }
}

// ---- layout and painting ----

void CPaintManagerUI::Invalidate(const RECT& rc) {
  HWND hwnd = hwnd_.load();
  if (hwnd) win::InvalidateRect(hwnd, &rc, win::FALSE);
}

void CPaintManagerUI::NeedUpdate() {
  {
    CKitLock lock;
    updateNeeded_ = true;
  }
  HWND hwnd = hwnd_.load();
  if (hwnd) win::InvalidateRect(hwnd, nullptr, win::FALSE);
}

bool CPaintManagerUI::IsUpdateNeeded() const {
  CKitLock lock;
  return updateNeeded_;
}

void CPaintManagerUI::DoLayout() {
  HWND hwnd = hwnd_.load();
  CKitLock lock;
  if (!root_ || !hwnd) return;
  RECT rc{};
  win::GetClientRect(hwnd, &rc);
  const SIZE size{rc.right - rc.left, rc.bottom - rc.top};
  if (!updateNeeded_ && size.cx == lastLayoutSize_.cx && size.cy == lastLayoutSize_.cy) return;
  updateNeeded_ = false;
  lastLayoutSize_ = size;
  root_->SetPos(rc);
}

unsigned CPaintManagerUI::GetPaintCount() const {
  CKitLock lock;
  return paintCount_;
}

// ---- used by the controls ----

void CPaintManagerUI::RegisterControl(CControlUI* control) {
  CKitLock lock;
  const std::wstring name = control->GetName();
  if (name.empty()) return;
  auto& list = names_[name];
  if (std::find(list.begin(), list.end(), control) == list.end()) list.push_back(control);
}

void CPaintManagerUI::RenameControl(CControlUI* control, const std::wstring& oldName) {
  CKitLock lock;
  auto it = names_.find(oldName);
  if (it != names_.end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
    if (list.empty()) names_.erase(it);
  }
  RegisterControl(control);
}

void CPaintManagerUI::UnregisterControl(CControlUI* control) {
  CKitLock lock;
  auto it = names_.find(control->GetName());
  if (it != names_.end()) {
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
    if (list.empty()) names_.erase(it);
  }
  if (focus_ == control) focus_ = nullptr;
  if (eventClick_ == control) eventClick_ = nullptr;
  if (eventKey_ == control) eventKey_ = nullptr;
  if (hover_ == control) hover_ = nullptr;
  for (auto g = optionGroups_.begin(); g != optionGroups_.end();) {
    auto& members = g->second;
    members.erase(std::remove(members.begin(), members.end(), control), members.end());
    g = members.empty() ? optionGroups_.erase(g) : std::next(g);
  }
  bool hasTimer = std::any_of(timers_.begin(), timers_.end(),
                              [control](const TimerEntry& t) { return t.control == control; });
  if (hasTimer) KillTimer(control);
}

void CPaintManagerUI::AddDelayedCleanup(CControlUI* control) {
  CKitLock lock;
  delayedCleanup_.push_back(control);
}

void CPaintManagerUI::FlushDelayedCleanup() {
  std::vector<CControlUI*> doomed;
  {
    CKitLock lock;
    doomed.swap(delayedCleanup_);
  }
  for (CControlUI* c : doomed) delete c;
}

}  // namespace DuiLib
