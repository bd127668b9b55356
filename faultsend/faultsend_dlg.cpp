#include "faultsend/faultsend_dlg.h"

#include <ctime>
#include <string>

#include "client/core/app_dir.h"
#include "client/core/text.h"
#include "faultsend/report.h"
#include "platform/cmdline.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "windowkit/label.h"

namespace faultsend {

namespace {

// Dialog 102. The group of the note (1007) and everything in it lie below the buttons; the
// collapsed dialog ends at the group's top edge.
constexpr DuiLib::DialogTemplate kDialog102{L"错误报告",
                                            LR"xml(
<Window size="362,408">
  <Font id="0" name="宋体" size="12" default="true"/>
  <Default name="Button" value="align=&quot;center&quot; textcolor=&quot;#FF202020&quot; bkcolor=&quot;#FFE9ECF0&quot; bordercolor=&quot;#FFA9B2BE&quot; bordersize=&quot;1&quot; borderround=&quot;3,3&quot;"/>
  <Default name="Edit" value="bkcolor=&quot;#FFFFFFFF&quot; bordercolor=&quot;#FFA9B2BE&quot; bordersize=&quot;1&quot; textpadding=&quot;4,0,4,0&quot;"/>
  <VerticalLayout bkcolor="#FFF3F4F6" inset="12,10,12,10" childpadding="6">
    <Text text="糟糕，应用程序运行出。程序已经生成了错误报告，你可以上传给我们的技术人员以快速解决这个未知的错误。谢谢你的支持！" height="54" textcolor="#FF202020" multiline="true"/>
    <HorizontalLayout height="20" childpadding="2">
      <Label name="1008" text="60" width="22" align="right" textcolor="#FFC62828"/>
      <Label text="秒之后执行以下操作(挂机下载、上传或转换时自动操作)" textcolor="#FF202020"/>
    </HorizontalLayout>
    <CheckBox name="1003" text="自动重启QIRO2.0并继续崩溃时执行的任务" height="20" textcolor="#FF202020"/>
    <Progress name="1009" height="14" min="0" max="100" bkcolor="#FFFFFFFF" bordercolor="#FFA9B2BE" bordersize="1"/>
    <HorizontalLayout height="26" childpadding="8">
      <Button name="1000" text="提供更多信息" width="110"/>
      <Control/>
      <Button name="1001" text="发送报告" width="90"/>
      <Button name="1002" text="不发送" width="90"/>
    </HorizontalLayout>
    <VerticalLayout name="1007" height="224" inset="10,6,10,8" childpadding="4" bordercolor="#FFB6BEC8" bordersize="1">
      <Label text="选填信息" height="18" textcolor="#FF2B5C9E"/>
      <Label text="用户邮箱：" height="18" textcolor="#FF202020"/>
      <Edit name="1004" height="22"/>
      <Label text="QQ号码：" height="18" textcolor="#FF202020"/>
      <Edit name="1005" height="22"/>
      <Label text="崩溃时执行的操作：" height="18" textcolor="#FF202020"/>
      <RichEdit name="1006" height="70" multiline="true" wantreturn="true" bkcolor="#FFFFFFFF" bordercolor="#FFA9B2BE" bordersize="1"/>
    </VerticalLayout>
  </VerticalLayout>
</Window>)xml"};

constexpr int kIdMoreInfo = 1000;
constexpr int kIdSend = 1001;
constexpr int kIdDontSend = 1002;
constexpr int kIdRestart = 1003;
constexpr int kIdEmail = 1004;
constexpr int kIdQq = 1005;
constexpr int kIdDescription = 1006;
constexpr int kIdNoteGroup = 1007;
constexpr int kIdCountdown = 1008;
constexpr int kIdProgress = 1009;
constexpr win::UINT kDialogIcon = 128;
constexpr win::UINT_PTR kCountdownTimer = 0;
constexpr win::UINT kCountdownPeriodMs = 1000;
constexpr win::DWORD kWorkerWaitMs = 4000;

// The countdown and the expanded state belong to the process, as the dialog shows one report.
int g_countdown = 60;
bool g_expanded = false;

void DeleteIfPresent(const std::wstring& path) {
  if (!path.empty()) std::remove(core::PathToOs(path).c_str());
}

}  // namespace

CfaultsendDlg::CfaultsendDlg(const std::wstring& dumpPath, win::HWND parent)
    : CDialog(kDialog102, parent), m_dumpPath(dumpPath) {
  g_countdown = 60;
  g_expanded = false;
}

CfaultsendDlg::~CfaultsendDlg() {
  if (m_worker) win::CloseHandle(m_worker);
  if (packer_) win::CloseHandle(packer_);
}

win::BOOL CfaultsendDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(kDialogIcon);
  GetWindowRect(&m_fullRect);
  m_collapsedRect = m_fullRect;
  win::RECT group{};
  if (GetDlgItemWindowRect(kIdNoteGroup, &group)) m_collapsedRect.bottom = group.top;
  CenterWindow();
  ShowHeight(m_collapsedRect);
  win::ShowWindow(m_hWnd, win::SW_SHOW);
  SetTimer(kCountdownTimer, kCountdownPeriodMs);
  m_countdownLabel = GetDlgItem(kIdCountdown);
  if (DuiLib::CControlUI* bar = GetDlgItem(kIdProgress)) {
    m_progress = static_cast<DuiLib::CProgressUI*>(bar->GetInterface(L"Progress"));
  }
  if (m_progress) {
    m_progress->SetMinValue(0);
    m_progress->SetMaxValue(100);
  }
  return win::TRUE;
}

void CfaultsendDlg::DoDataExchange(DuiLib::CDataExchange* dx) {
  DuiLib::DDX_Text(dx, kIdEmail, m_email);
  DuiLib::DDX_Text(dx, kIdQq, m_qq);
  DuiLib::DDX_Text(dx, kIdDescription, m_description);
  DuiLib::DDX_Check(dx, kIdRestart, m_restart);
}

win::BOOL CfaultsendDlg::OnCommand(win::WPARAM wParam, win::LPARAM lParam) {
  switch (win::LOWORD(wParam)) {
    case kIdDontSend:
      OnDontSend();
      return win::TRUE;
    case kIdSend:
      OnSend();
      return win::TRUE;
    case kIdMoreInfo:
      OnMoreInfo();
      return win::TRUE;
    case kIdRestart:
      OnRestartCheck();
      return win::TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

void CfaultsendDlg::StopCountdown() { KillTimer(kCountdownTimer); }

void CfaultsendDlg::ShowHeight(const win::RECT& shape) {
  win::RECT now{};
  GetWindowRect(&now);
  now.bottom = now.top + (shape.bottom - shape.top);
  MoveWindow(now);
}

void CfaultsendDlg::OnTimer(win::UINT_PTR id) {
  if (id != kCountdownTimer || g_countdown <= 0) return;
  --g_countdown;
  if (m_countdownLabel) m_countdownLabel->SetText(std::to_wstring(g_countdown));
  if (g_countdown > 0) return;
  // The time is up: the action the label announces, when the member left it chosen.
  StopCountdown();
  UpdateData(win::TRUE);
  if (m_restart && TakeAutomaticRestart()) OnDontSend();
}

void CfaultsendDlg::OnMoreInfo() {
  StopCountdown();
  g_expanded = !g_expanded;
  ShowHeight(g_expanded ? m_fullRect : m_collapsedRect);
}

void CfaultsendDlg::OnRestartCheck() { StopCountdown(); }

void CfaultsendDlg::OnSend() {
  StopCountdown();
  if (sending_) return;
  SendReport();
}

void CfaultsendDlg::SendReport() {
  sending_ = true;
  for (int id : {kIdSend, kIdDontSend}) {
    if (DuiLib::CControlUI* button = GetDlgItem(id)) button->SetEnabled(false);
  }
  PackReport();  // without a note or a packer there is no archive, and nothing is uploaded
  const std::size_t slash = m_archivePath.find_last_of(L"/\\");
  m_remoteName = slash == std::wstring::npos
                     ? std::to_wstring(static_cast<long>(std::time(nullptr))) + L".7z"
                     : m_archivePath.substr(slash + 1);
  job_ = std::make_shared<UploadJob>();
  job_->dialog = m_hWnd;
  job_->packer = packer_;
  packer_ = nullptr;
  job_->archivePath = m_archivePath;
  job_->remoteName = m_remoteName;
  // The worker gets a share of the job, not the dialog: it may outlive the dialog object,
  // and reaches the dialog's window by messages only.
  auto* share = new std::shared_ptr<UploadJob>(job_);
  m_worker = win::CreateThread(nullptr, 0, &UploadReportThread, share, 0, &m_workerId);
  if (!m_worker) {
    delete share;
    win::PostMessage(m_hWnd, win::WM_CLOSE, 0, 0);
  }
  if (m_restart) RestartClient();
}

win::BOOL CfaultsendDlg::PackReport() {
  const std::wstring folder = core::GetAppDir();
  m_notePath = folder + kNoteName;
  UpdateData(win::TRUE);
  if (!WriteNote(m_notePath, m_email, m_qq, m_description)) return win::FALSE;
  m_archivePath = folder + BuildArchiveName();
  std::wstring commandLine =
      win::BuildCommandLine(PackArguments(m_archivePath, m_notePath, m_dumpPath));
  win::STARTUPINFOW startup;
  startup.dwFlags = win::STARTF_USESHOWWINDOW | win::STARTF_USESTDHANDLES;
  startup.wShowWindow = win::SW_HIDE;  // its output goes nowhere
  win::PROCESS_INFORMATION process;
  if (!win::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, win::FALSE, 0, nullptr,
                           nullptr, &startup, &process)) {
    return win::FALSE;
  }
  win::CloseHandle(process.hThread);
  packer_ = process.hProcess;
  return win::TRUE;
}

void CfaultsendDlg::OnDontSend() {
  StopCountdown();
  UpdateData(win::TRUE);
  if (m_restart) RestartClient();
  if (m_worker) {
    win::CloseHandle(m_worker);
    m_worker = nullptr;
  }
  EndDialog(win::IDOK);
}

void CfaultsendDlg::OnClose() {
  if (m_worker) {
    if (win::WaitForSingleObject(m_worker, kWorkerWaitMs) != win::WAIT_OBJECT_0) {
      win::TerminateThread(m_worker, 0);  // a stop it sees at its next check
    }
    win::CloseHandle(m_worker);
    m_worker = nullptr;
  }
  DeleteIfPresent(m_notePath);
  if (job_ && job_->uploaded) {
    DeleteIfPresent(m_dumpPath);
    DeleteIfPresent(m_archivePath);
  }
  CDialog::OnClose();
}

win::LRESULT CfaultsendDlg::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == kProgressMessage) {
    if (m_progress) m_progress->SetValue(static_cast<int>(wParam));
    return 0;
  }
  if (message == win::WM_QUERYDRAGICON) return 0;
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace faultsend
