#include "client/core/ui/main_wnd.h"

#include <unistd.h>
#include <wctype.h>

#include "client/core/app_dir.h"
#include "client/core/ffmpeg_processes.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/ui/duilist.h"
#include "client/core/ui/message_tip.h"
#include "platform/cmdline.h"
#include "platform/file.h"
#include "platform/region.h"
#include "platform/shell.h"

namespace core {

namespace {

const wchar_t* const kTabOptions[5] = {L"videoupload", L"videodownload", L"videotranform",
                                       L"photoupload", L"home"};
const wchar_t* const kListControls[5] = {L"videoupload_list", L"videodownload_list",
                                         L"videotransform_list", L"photoupload_list",
                                         L"homepage_list"};
const wchar_t* const kEmptyViews[4] = {L"vupload_empty", L"vdown_empty", L"vtransform_empty",
                                       L"pupload_empty"};

constexpr UINT kSysCommandMask = 0xFFF0;
constexpr DWORD kShutdownReason = 0x80020003;
constexpr UINT kShutdownFlags = win::EWX_SHUTDOWN | win::EWX_FORCE;

void SetShown(DuiLib::CControlUI* control, bool shown) {
  if (control) control->SetVisible(shown);
}

int TabIndexOf(const std::wstring& name) {
  for (int i = 0; i < 5; ++i) {
    if (name == kTabOptions[i]) return i;
  }
  return -1;
}

std::wstring ToLower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

}  // namespace

bool IsPlainHostLabel(const std::wstring& text) {
  if (text.empty() || text.size() > 63) return false;
  if (text.front() == L'-' || text.back() == L'-') return false;
  for (wchar_t c : text) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                    (c >= L'0' && c <= L'9') || c == L'-';
    if (!ok) return false;
  }
  return true;
}

// What the command line asks of the main window.
class CMainWnd::CommandTarget : public ICommandLineTarget {
 public:
  explicit CommandTarget(CMainWnd& wnd) : wnd_(wnd) {}
  void UploadVideos(const std::wstring& paths) override {
    wnd_.m_PaintManager.SendNotify(nullptr, L"cm_upload");
    if (auto* list = wnd_.lists_.upload.get()) list->AddFiles(paths);
  }
  void Download(const std::wstring& address) override {
    wnd_.SelectTab(L"videodownload");
    if (auto* list = wnd_.lists_.download.get()) list->AddByUrl(address);
  }
  void UploadPhotos(const std::wstring& paths) override {
    wnd_.SelectTab(L"photoupload");
    if (auto* list = wnd_.lists_.photo.get()) list->AddPhotos(paths, true);
  }
  void DisableByUpdater() override { win::EnableWindow(wnd_.m_hWnd, win::FALSE); }
  void PostStatistics(int code) override { wnd_.PostStatisticsCode(code); }

 private:
  CMainWnd& wnd_;
};

CMainWnd::CMainWnd(MainWndOptions options)
    : options_(std::move(options)), commandTarget_(std::make_unique<CommandTarget>(*this)) {
  if (options_.lists) lists_ = options_.lists(m_PaintManager);
  if (!options_.statisticsThread) options_.statisticsThread = StatisticsThread;
  if (!options_.loginDialog) {
    options_.loginDialog = [](HWND owner) {
      CLogin login(owner);
      return login.DoModal();
    };
  }
  if (!options_.endProcess) options_.endProcess = [](int code) { ::_exit(code); };
  InitTrayIconData(tray_);

  ServerConfigTargets& targets = statisticsContext_.config;
  targets.setPhotoServer = [this](const PhotoServer& server) {
    if (lists_.photo) lists_.photo->SetPhotoServer(server);
  };
  targets.setPhotoFileFilter = [this](const std::wstring& filter) {
    if (lists_.photo) lists_.photo->SetFileFilter(filter);
  };
  targets.setVideoFileFilter = [this](const std::wstring& filter) {
    if (lists_.upload) lists_.upload->SetFileFilter(filter);
  };
  targets.setSpeedTestSeconds = [this](long long seconds) {
    if (lists_.upload) lists_.upload->SetSpeedTestSeconds(seconds);
  };
  targets.filterTexts = &filters_;
  targets.showMessage = [](HWND owner, const std::wstring& caption, const std::wstring& text,
                           int buttons,
                           int icon) { ShowMessageTip(owner, caption, text, buttons, icon); };
}

CMainWnd::~CMainWnd() {
  // The timer job saves the lists' rows on its own thread: it is stopped, and a save still
  // running past the stop's bound is waited for, before the lists go.
  TimerJob::Stop();
  {
    std::lock_guard<std::mutex> hold(timerMutex_);
    listsGone_ = true;
  }
  // The statistics thread's configuration fetch writes into the lists: it ends, and is waited
  // for however long that takes, before any list goes.
  EndStatisticsThread();
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  trayMenu_.reset();
  RemoveTrayIcon(tray_);
  home_.BindList(nullptr);
  // No list hears another one's notification while it is half destroyed.
  IListController* lists[4] = {lists_.photo.get(), lists_.transform.get(), lists_.download.get(),
                               lists_.upload.get()};
  for (IListController* list : lists) {
    if (auto* base = dynamic_cast<uibase::CDUIList*>(list)) base->DetachNotifications();
  }
  lists_.photo.reset();
  lists_.transform.reset();
  lists_.download.reset();
  lists_.upload.reset();
}

void CMainWnd::EndStatisticsThread() {
  statisticsThreadId_ = 0;  // later codes are dropped, as for a thread that never ran
  statistics_.Stop();
  if (statistics_.handle) win::WaitForSingleObject(statistics_.handle, win::INFINITE);
}

DuiLib::CControlUI* CMainWnd::Find(const wchar_t* name) const {
  return m_PaintManager.FindControl(name);
}

DuiLib::CTabLayoutUI* CMainWnd::Switch() {
  if (!switchLooked_) {
    switchLooked_ = true;
    DuiLib::CControlUI* control = Find(L"switch");
    switch_ =
        control ? static_cast<DuiLib::CTabLayoutUI*>(control->GetInterface(L"TabLayout")) : nullptr;
  }
  return switch_;
}

int CMainWnd::CurrentTab() {
  DuiLib::CTabLayoutUI* tabs = Switch();
  return tabs ? tabs->GetCurSel() : -1;
}

void CMainWnd::SelectTab(const wchar_t* option) {
  DuiLib::CControlUI* control = Find(option);
  auto* tab = control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
  if (!tab) return;
  tab->Selected(true, false);
  m_PaintManager.SendNotify(tab, DuiLib::DUI_MSGTYPE_SELECTCHANGED);
}

void CMainWnd::PostStatisticsCode(int code) { PostStatistics(statisticsThreadId_.load(), code); }

// ---- creation ----

LRESULT CMainWnd::OnCreate(UINT, WPARAM, LPARAM, bool&) {
  BuildOwnLayout(L"default.xml", true);
  SetIcon(kMainIconResource);
  RefreshLoginState();
  InitContent();
  return 0;
}

void CMainWnd::InitContent() {
  if (!home_.GetBrowser()) {
    DuiLib::CControlUI* control = Find(L"ie");
    auto* host =
        control ? static_cast<DuiLib::CActiveXUI*>(control->GetInterface(L"ActiveX")) : nullptr;
    DuiLib::IWebBrowser2* browser = nullptr;
    if (host && host->GetControl(&browser) == 0 && browser) {
      home_.SetBrowser(browser);
      browser->Navigate(L"http://" + SiteConfig::Host(L"main") + L"/qiro/index2.html");
    }
  }
  InitSettingTable();
  BindListControls();
  if (lists_.download) lists_.download->Init();
  if (lists_.transform) lists_.transform->Init();
  if (lists_.photo) lists_.photo->LoadTasks();
  if (lists_.upload) lists_.upload->Init();
  HandleCommandLine(options_.commandLine);
}

SettingTableInit CMainWnd::InitSettingTable() {
  return core::InitSettingTable(options_.database ? *options_.database : LocalDb::Instance());
}

void CMainWnd::BindListControls() {
  IListController* controllers[4] = {lists_.upload.get(), lists_.download.get(),
                                     lists_.transform.get(), lists_.photo.get()};
  for (int i = 0; i < 5; ++i) {
    DuiLib::CControlUI* control = Find(kListControls[i]);
    listControls_[i] =
        control ? static_cast<DuiLib::CListUI*>(control->GetInterface(L"List")) : nullptr;
    if (i < 4) {
      if (controllers[i]) controllers[i]->BindList(listControls_[i]);
    } else {
      home_.BindList(listControls_[i]);
    }
  }
}

void CMainWnd::ShowTabPage(int index) {
  for (auto* control : listControls_) {
    if (!control) return;
  }
  if (index < 0 || index > 4) return;
  const int hidden[4] = {kTabVideoUpload, kTabVideoDownload, kTabVideoTransform, kTabHome};
  for (int i : hidden) listControls_[i]->SetVisible(false);
  listControls_[index]->SetVisible(true);
  listControls_[index]->SetInternVisible(true);
}

void CMainWnd::OnTabSelected(DuiLib::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const int tab = TabIndexOf(msg.pSender->GetName());
  if (tab < 0) return;
  Toolbar& t = toolbar_;
  if (!t.looked) {
    t.looked = true;
    t.tabs = Switch();
    t.select = Find(L"select");
    t.selectPhoto = Find(L"selectPhoto");
    t.downloadOk = Find(L"download_ok");
    t.playAddress = Find(L"play_address");
    t.clear = Find(L"clear");
    t.operatorBar = Find(L"operator_bar");
  }
  if (!t.tabs || !t.select || !t.selectPhoto || !t.downloadOk || !t.playAddress || !t.clear ||
      !t.operatorBar) {
    return;
  }
  DuiLib::CControlUI* empty[4];
  for (int i = 0; i < 4; ++i) empty[i] = Find(kEmptyViews[i]);
  auto hideEmptyBut = [&](int keep) {
    for (int i = 0; i < 4; ++i) {
      if (i != keep) SetShown(empty[i], false);
    }
  };

  t.clear->SetEnabled(false);
  t.clear->SetToolTip(L"");
  switch (tab) {
    case kTabVideoUpload:
      t.clear->SetEnabled(true);
      SetShown(t.selectPhoto, false);
      SetShown(t.downloadOk, false);
      SetShown(t.playAddress, false);
      hideEmptyBut(kTabVideoUpload);
      t.tabs->SelectItem(kTabVideoUpload);
      if (auto* list = lists_.upload.get()) list->UpdateClearButton();
      ShowTabPage(kTabVideoUpload);
      if (auto* list = lists_.upload.get()) list->ShowEmptyView(list->GetCount() == 0);
      t.clear->SetToolTip(L"补充上传视频信息后才可以清空");
      break;
    case kTabVideoDownload:
      SetShown(t.select, false);
      SetShown(t.selectPhoto, false);
      hideEmptyBut(kTabVideoDownload);
      t.tabs->SelectItem(kTabVideoDownload);
      if (auto* list = lists_.download.get()) list->UpdateClearButton();
      ShowTabPage(kTabVideoDownload);
      if (auto* list = lists_.download.get()) list->ShowEmptyView(list->GetCount() == 0);
      break;
    case kTabVideoTransform:
      SetShown(t.downloadOk, false);
      SetShown(t.playAddress, false);
      SetShown(t.selectPhoto, false);
      hideEmptyBut(kTabVideoTransform);
      t.tabs->SelectItem(kTabVideoTransform);
      if (auto* list = lists_.transform.get()) list->UpdateClearButton();
      ShowTabPage(kTabVideoTransform);
      if (auto* list = lists_.transform.get()) list->ShowEmptyView(list->GetCount() == 0);
      break;
    case kTabPhotoUpload:
      SetShown(t.select, false);
      SetShown(t.downloadOk, false);
      SetShown(t.playAddress, false);
      hideEmptyBut(kTabPhotoUpload);
      t.tabs->SelectItem(kTabPhotoUpload);
      if (auto* list = lists_.photo.get()) list->UpdateClearButton();
      ShowTabPage(kTabPhotoUpload);
      if (auto* list = lists_.photo.get()) list->ShowEmptyView(list->GetCount() == 0);
      break;
    case kTabHome:
      t.tabs->SetVisible(true);
      SetShown(t.select, false);
      SetShown(t.selectPhoto, false);
      SetShown(t.clear, false);
      SetShown(t.downloadOk, false);
      SetShown(t.playAddress, false);
      SetShown(t.operatorBar, false);
      hideEmptyBut(-1);
      t.tabs->SelectItem(kTabHome);
      ShowTabPage(kTabHome);
      break;
  }
  // A tab whose list has not come yet shows its empty view in place of "switch", as an empty
  // list does.
  IListController* controllers[4] = {lists_.upload.get(), lists_.download.get(),
                                     lists_.transform.get(), lists_.photo.get()};
  if (tab < kTabHome && !controllers[tab]) {
    t.tabs->SetVisible(false);
    SetShown(empty[tab], true);
  }
}

void CMainWnd::RefreshLoginState() {
  const std::wstring nickname = GetUserNickname();
  if (nickname.empty()) {
    UpdateLoginLabels(false, nickname);
    return;
  }
  UpdateLoginLabels(true, nickname);
  const std::wstring cookies = GetCookie(SiteConfig::HomePageUrl(), L"");
  if (!cookies.empty()) LoginSession::SetCookies(cookies);
  const std::wstring memberId = GetMemberId();
  if (!memberId.empty()) LoginSession::SetMemberId(memberId);
}

void CMainWnd::UpdateLoginLabels(bool loggedIn, const std::wstring& nickname) {
  DuiLib::CControlUI* ok = Find(L"loginOk");
  DuiLib::CControlUI* no = Find(L"loginNo");
  DuiLib::CControlUI* name = Find(L"nickname");
  if (!ok || !no || !name) return;
  ok->SetVisible(loggedIn);
  no->SetVisible(!loggedIn);
  if (loggedIn) {
    name->SetFixedWidth(
        uibase::MeasureTextWidth(nickname, 12, m_PaintManager.GetPaintDC(), L"宋体"));
  }
  name->SetText(nickname);
}

int CMainWnd::HandleCommandLine(const std::wstring& text) {
  return core::HandleCommandLine(text, *commandTarget_);
}

// ---- shape, tray and timer ----

LRESULT CMainWnd::OnSize(UINT, WPARAM, LPARAM, bool& bHandled) {
  const SIZE corner = m_PaintManager.GetRoundCorner();
  if (!win::IsIconic(m_hWnd) && (corner.cx != 0 || corner.cy != 0)) {
    RECT rc{};
    win::GetWindowRect(m_hWnd, &rc);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    win::HRGN region = win::CreateRectRgn(0, corner.cx, w + 1, h + 1);
    win::HRGN round = win::CreateRoundRectRgn(0, 0, w + 1, h + 1 - corner.cx, corner.cx, corner.cy);
    win::CombineRgn(region, region, round, win::RGN_OR);
    win::DeleteObject(round);
    win::SetWindowRgn(m_hWnd, region, win::TRUE);
  }
  bHandled = false;
  return 0;
}

LRESULT CMainWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  const LRESULT result = CDUIWnd::OnSysCommand(uMsg, wParam, lParam, bHandled);
  const UINT command = static_cast<UINT>(wParam) & kSysCommandMask;
  if (command == win::SC_MINIMIZE) {
    tray_.hWnd = m_hWnd;
    tray_.hIcon = win::LoadIconW(DuiLib::CPaintManagerUI::GetInstance(),
                                 win::MAKEINTRESOURCEW(kMainIconResource));
    tray_.uID = kTrayIconId;
    tray_.hBalloonIcon = nullptr;
    SetTrayTexts(tray_, kTrayTip, kTrayBalloon);
    tray_.uCallbackMessage = kTrayCallbackMessage;
    win::Shell_NotifyIconW(win::NIM_ADD, &tray_);
    win::ShowWindow(m_hWnd, win::SW_HIDE);
    win::SetWindowLong(m_hWnd, win::GWL_EXSTYLE, win::WS_EX_DLGMODALFRAME);
  } else if (command == win::SC_RESTORE) {
    win::ShowWindow(m_hWnd, win::SW_SHOWNORMAL);
    win::SetForegroundWindow(m_hWnd);
    win::SetWindowLong(m_hWnd, win::GWL_EXSTYLE, win::WS_EX_DLGMODALFRAME);
    win::Shell_NotifyIconW(win::NIM_DELETE, &tray_);
    SendMessage(win::WM_PAINT);
  } else if (command == win::SC_MAXIMIZE || wParam == 0xF001 || wParam == 0xF002 ||
             wParam == 0xF004 || wParam == 0xF005 || wParam == 0xF007 || wParam == 0xF008) {
    SendMessage(win::WM_PAINT);
  }
  return result;
}

void CMainWnd::OnTimer() {
  {
    std::lock_guard<std::mutex> hold(timerMutex_);
    if (listsGone_) return;
    if (lists_.transform) lists_.transform->SaveTasks();
    if (lists_.photo) lists_.photo->SaveTasks();
    if (lists_.download) lists_.download->SaveTasks();
    if (lists_.upload) lists_.upload->SaveTasks();
  }
  win::Sleep(500);
}

// ---- notifications ----

void CMainWnd::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring sender = msg.pSender ? msg.pSender->GetName() : std::wstring();
  if (!msg.pSender) {
    if (msg.sType == L"shutdown") {
      ShutdownWhenIdle();
    } else if (msg.sType == L"statistics") {
      PostStatisticsCode(static_cast<int>(msg.wParam));
    } else if (msg.sType == L"menu_shell_showwin") {
      SendMessage(win::WM_SYSCOMMAND, win::SC_RESTORE);
    } else if (msg.sType == L"menu_shell_close") {
      if (!ConfirmExit()) return;
    }
  }
  bool toBase = true;
  if (msg.sType == DuiLib::DUI_MSGTYPE_WINDOWINIT && sender == L"mainwin") {
    // Messages from other processes of the user reach the window without a filter here (the
    // layer checks the sender's user itself).
    win::DragAcceptFiles(m_hWnd, win::TRUE);
    // The configuration's failure box is modal to the main window.
    statisticsContext_.config.owner = m_hWnd;
    if (statistics_.Start(options_.statisticsThread, &statisticsContext_)) {
      statisticsThreadId_ = statistics_.threadId;
    }
    interval = 2000;
    TimerJob::Start();
  } else if (msg.sType == DuiLib::DUI_MSGTYPE_SELECTCHANGED) {
    OnTabSelected(msg);
  } else if (msg.sType == DuiLib::DUI_MSGTYPE_CLICK && msg.pSender) {
    OnClick(msg, toBase);
  }
  if (toBase) CDUIWnd::Notify(msg);
}

void CMainWnd::OpenAddress(const std::wstring& address, int show) {
  win::ShellExecuteW(m_hWnd, L"open", address.c_str(), nullptr, nullptr, show);
}

void CMainWnd::AddDownloadFromField(const wchar_t* field) {
  DuiLib::CControlUI* control = Find(field);
  const std::wstring address = control ? control->GetText() : std::wstring();
  if (address.empty() || !win::PathIsURLW(address.c_str())) return;
  if (lists_.download) lists_.download->AddByUrl(address);
  PostStatisticsCode(kStatDownloadFromAddressField);
}

void CMainWnd::OnClick(DuiLib::TNotifyUI& msg, bool& toBase) {
  const std::wstring name = msg.pSender->GetName();
  const std::wstring main = L"http://" + SiteConfig::Host(L"main");
  if (name == L"setting") {
    if (options_.settingsDialog) options_.settingsDialog(m_hWnd);
    PostStatisticsCode(kStatSettingsClosed);
    toBase = false;
  } else if (name == L"help") {
    OpenAddress(main + L"/help/qiro/faq.html", win::SW_SHOW);
    PostStatisticsCode(kStatHelpOpened);
    toBase = false;
  } else if (name == L"feedback") {
    PostStatisticsCode(kStatFeedbackOpened);
    std::wstring host = SiteConfig::Host(L"feedback");
    if (host.empty()) host = SiteConfig::Host(L"main");
    OpenAddress(L"http://" + host + L"/index.php?cid=3", win::SW_SHOW);
    toBase = false;
  } else if (name == L"download_ok") {
    AddDownloadFromField(L"play_address");
  } else if (name == L"emptydownload") {
    AddDownloadFromField(L"downAddr");
  } else if (name == L"login") {
    PostStatisticsCode(kStatLoginClicked);
    if (options_.loginDialog(m_hWnd) == 1) toBase = false;
  } else if (name == L"loginOut") {
    if (ShowMessageTip(m_hWnd, L"退出提示", L"是否退出登录？“确定”退出，“取消”关闭。", 2,
                       kTipInfo) == 1 &&
        Logout()) {
      DuiLib::CTabLayoutUI* tabs = Switch();
      if (!tabs) {
        toBase = false;
        return;
      }
      const int index = tabs->GetCurSel();
      if (lists_.upload) lists_.upload->StopAll();
      if (lists_.photo) lists_.photo->StopAll();
      if (index == kTabVideoUpload && lists_.upload) lists_.upload->ShowEmptyView(true);
      if (index == kTabPhotoUpload && lists_.photo) lists_.photo->ShowEmptyView(true);
    }
  } else if (name == L"register") {
    OpenAddress(L"http://" + SiteConfig::Host(L"member") + L"/reg/", win::SW_SHOWNORMAL);
  } else if (name == L"shutdown1") {
    SetShown(Find(L"shutdown1"), false);
    SetShown(Find(L"shutdown2"), true);
  } else if (name == L"shutdown2") {
    SetShown(Find(L"shutdown1"), true);
    SetShown(Find(L"shutdown2"), false);
  } else if (name == L"clear") {
    msg.pSender->SetEnabled(false);
    switch (CurrentTab()) {
      case kTabVideoUpload:
        if (lists_.upload) lists_.upload->ClearFinished();
        msg.pSender->SetEnabled(true);
        break;
      case kTabVideoDownload:
        if (lists_.download) lists_.download->ClearFinished();
        break;
      case kTabVideoTransform:
        if (lists_.transform) lists_.transform->ClearFinished();
        break;
      case kTabPhotoUpload:
        if (lists_.photo) lists_.photo->ClearFinished();
        break;
      default:
        break;
    }
    PostStatisticsCode(kStatClearClicked);
  } else if (name == L"nickname") {
    const std::wstring memberId = LoginSession::MemberId();
    const std::wstring label = IsPlainHostLabel(memberId) ? memberId : L"www";
    OpenAddress(L"http://" + label + L"." + SiteConfig::CookieDomain(), win::SW_SHOW);
  } else if (name == L"closebtn") {
    if (!ConfirmExit()) toBase = false;
  } else if (name == L"logo2home") {
    OpenAddress(SiteConfig::HomePageUrl(), win::SW_SHOWNORMAL);
  }
}

// ---- messages ----

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) {
  bHandled = false;
  switch (uMsg) {
    case win::WM_CLOSE:
      if (!ConfirmExit()) {
        bHandled = true;
        return 1;
      }
      break;
    case win::WM_COPYDATA: {
      const std::wstring text =
          ReadCopyDataText(reinterpret_cast<const win::COPYDATASTRUCT*>(lParam));
      if (!text.empty()) HandleCommandLine(text);
      break;
    }
    case win::WM_NCLBUTTONDBLCLK:
      bHandled = true;
      return 0;
    case win::WM_SYSKEYDOWN:
      if (wParam == static_cast<WPARAM>(win::VK_F4) && (lParam & win::KF_ALTDOWN_BIT) &&
          !ConfirmExit()) {
        bHandled = true;
        return 1;
      }
      break;
    case win::WM_RBUTTONUP: {
      DuiLib::CTabLayoutUI* tabs = Switch();
      if (!tabs) {
        bHandled = true;
        return 1;
      }
      if (tabs->GetCurSel() == kTabVideoUpload) m_PaintManager.SendNotify(nullptr, L"vupload_menu");
      break;
    }
    case win::WM_DROPFILES:
      OnDropFiles(reinterpret_cast<win::HDROP>(wParam));
      break;
    case kSettingChangedMessage:
      m_PaintManager.SendNotify(nullptr, L"setting_changed");
      break;
    case kLoginSeenMessage:
      return AfterLogin();
    case kTrayCallbackMessage:
      if (static_cast<UINT>(lParam) == win::WM_RBUTTONUP) {
        ShowTrayMenu();
      } else if (static_cast<UINT>(lParam) == win::WM_LBUTTONUP) {
        SendMessage(win::WM_SYSCOMMAND, win::SC_RESTORE);
      }
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CMainWnd::AfterLogin() {
  RefreshLoginState();
  if ((lists_.photo && lists_.photo->GetCount() > 0) ||
      (lists_.upload && lists_.upload->GetCount() > 0)) {
    return 0;
  }
  DuiLib::CTabLayoutUI* tabs = Switch();
  if (!tabs) return 0;
  if (lists_.upload) lists_.upload->Reload();
  if (lists_.photo) lists_.photo->LoadTasks();
  const int index = tabs->GetCurSel();
  if (index == kTabVideoUpload && lists_.upload) {
    lists_.upload->ShowEmptyView(lists_.upload->GetCount() == 0);
  } else if (index == kTabPhotoUpload && lists_.photo) {
    lists_.photo->ShowEmptyView(lists_.photo->GetCount() == 0);
  }
  return 0;
}

void CMainWnd::ShowTrayMenu() {
  POINT pt{};
  win::GetCursorPos(&pt);
  trayMenu_.reset();
  trayMenu_ = std::make_unique<ShellMenu>();
  trayMenu_->Show(this, pt.x, pt.y);
}

void CMainWnd::OnDropFiles(win::HDROP drop) {
  std::wstring videos, photos;
  const UINT count = win::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  const std::wstring videoFilter = filters_.Video();
  const std::wstring photoFilter = filters_.Photo();
  for (UINT i = 0; i < count; ++i) {
    wchar_t name[261] = {};
    const UINT length = win::DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0 || length > 260 || win::DragQueryFileW(drop, i, name, 261) == 0) continue;
    const std::wstring path = name;
    const DWORD attributes = win::GetFileAttributesW(path.c_str());
    if (attributes == win::INVALID_FILE_ATTRIBUTES ||
        (attributes & win::FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) continue;
    const std::wstring extension = ToLower(path.substr(dot));
    if (FilterTextHasExtension(videoFilter, extension)) {
      videos += path + L"|";
    } else if (FilterTextHasExtension(photoFilter, extension)) {
      photos += path + L"|";
    }
  }
  if (!videos.empty()) {
    const int index = CurrentTab();
    if (index == kTabVideoUpload && lists_.upload) {
      lists_.upload->AddFiles(videos);
    } else if (index == kTabVideoTransform && lists_.transform) {
      lists_.transform->AddFilesFromDialog(videos);
    }
  }
  if (!photos.empty()) {
    SelectTab(L"photoupload");
    if (lists_.photo) lists_.photo->AddPhotos(photos, CurrentTab() == kTabPhotoUpload);
  }
  win::DragFinish(drop);
}

// ---- ending ----

bool CMainWnd::AllListsIdle() {
  IListController* lists[4] = {lists_.upload.get(), lists_.download.get(), lists_.transform.get(),
                               lists_.photo.get()};
  for (IListController* list : lists) {
    if (list && !list->IsIdle()) return false;
  }
  return true;
}

void CMainWnd::StopServices() {
  TimerJob::Stop();
  if (const win::DWORD statistics = statisticsThreadId_.load()) {
    win::PostThreadMessageW(statistics, win::WM_QUIT, 0, 0);
  }
}

void CMainWnd::EndProcess(int code) { options_.endProcess(code); }

bool CMainWnd::ConfirmExit() {
  if (!AllListsIdle() &&
      ShowMessageTip(m_hWnd, L"关闭提示", L"有任务正在执行，是否关闭qiro?", 2, kTipInfo) != 1) {
    return false;
  }
  win::ShowWindow(m_hWnd, win::SW_HIDE);
  StopServices();
  // The session's texts are dropped under their own lock: workers that still read them get
  // copies, never a freed buffer.
  LoginSession::Free();
  win::PostQuitMessage(0);
  KillFfmpegProcesses();
  EndProcess(1);
  return false;
}

void CMainWnd::ShutdownWhenIdle() {
  DuiLib::CControlUI* shutdown2 = nullptr;
  {
    // "shutdown" comes on the workers' threads, several at once.
    std::lock_guard<std::mutex> hold(shutdownMutex_);
    if (!shutdownLooked_) {
      shutdownLooked_ = true;
      shutdown2_ = Find(L"shutdown2");
    }
    shutdown2 = shutdown2_;
  }
  if (!shutdown2 || !shutdown2->IsVisible() || !AllListsIdle()) return;
  PostStatisticsCode(kStatShutdownAfterTasks);
  StopServices();
  win::HANDLE token = nullptr;
  if (!win::OpenProcessToken(win::GetCurrentProcess(),
                             win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token)) {
    return;
  }
  win::TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
  win::LookupPrivilegeValueW(nullptr, win::SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
  win::AdjustTokenPrivileges(token, win::FALSE, &privileges, 0, nullptr, nullptr);
  const DWORD error = win::GetLastError();
  win::CloseHandle(token);
  if (error != win::ERROR_SUCCESS) return;
  LoginSession::FreeCookies();
  win::ExitWindowsEx(kShutdownFlags, kShutdownReason);
}

bool CMainWnd::Logout() {
  const LogoutResult result = RunLogout(options_.logoutWaitMs);
  if (ShowsLogoutFailure(result)) {
    ShowMessageTip(m_hWnd, kLogoutFailedCaption, kLogoutFailedText, 1, kTipError);
  }
  if (result != LogoutResult::kLoggedOut) return false;
  UpdateLoginLabels(false, L"");
  return true;
}

}  // namespace core
