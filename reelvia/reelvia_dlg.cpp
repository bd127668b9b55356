#include "reelvia/reelvia_dlg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "client/core/app_dir.h"
#include "client/core/site_config.h"
#include "platform/file.h"
#include "platform/menu.h"
#include "platform/resource.h"
#include "platform/shell.h"
#include "platform/shell_ui.h"
#include "platform/utf8.h"
#include "reelvia/association.h"
#include "reelvia/reelvia_app.h"
#include "reelvia/resources.h"
#include "windowkit/activex.h"

namespace reelvia {

namespace {

// Dialog 102: the control covers the whole client area; it floats, so that the dialog places
// it (over the screen in full screen).
constexpr DuiLib::DialogTemplate kDialog102{kTitle,
                                            LR"xml(<Window size="537,444">
  <Container bkcolor="#FFFFFFFF">
    <ActiveX name="1000" clsid="{D27CDB6E-AE6D-11CF-96B8-444553540000}" float="true"
             pos="0,0,537,444"/>
  </Container>
</Window>)xml",
                                            win::WS_POPUP | win::WS_CAPTION | win::WS_SYSMENU |
                                                win::WS_THICKFRAME | win::WS_MINIMIZEBOX |
                                                win::WS_MAXIMIZEBOX,
                                            win::WS_EX_APPWINDOW, /*dialogKeys=*/true};

constexpr wchar_t kOpenFilter[] = L"所有FLV文件\0*.flv;*.FLV\0";
constexpr std::size_t kOpenBuffer = 4096;

std::wstring Brand() { return core::SiteConfig::GetString(L"site", L"brand", L""); }

std::wstring UploadPageUrl() {
  return L"http://" + core::SiteConfig::Host(L"member") +
         L"/my/index.php?action=upload&do=qiroupload";
}

// Opens a page as the browser's program would show it.
void OpenPage(const std::wstring& address) {
  win::ShellExecuteW(nullptr, L"open", L"IEXPLORE.EXE", address.c_str(), L"", win::SW_SHOW);
}

bool IsFolderOrUnreadable(const std::wstring& path) {
  const win::DWORD attributes = win::GetFileAttributesW(path.c_str());
  return attributes == win::INVALID_FILE_ATTRIBUTES ||
         (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

}  // namespace

std::wstring GetTempFilePath(const std::wstring& name) {
  const std::wstring folder = core::GetTempDir();  // with its '/'
  return folder.empty() ? std::wstring() : folder + name;
}

bool ExtractResourceToFile(win::WORD id, const wchar_t* type, const std::wstring& path,
                           bool overwrite) {
  RegisterReelviaResources();
  win::HRSRC found = win::FindResourceW(nullptr, win::MAKEINTRESOURCEW(id), type);
  if (!found) return false;
  win::HGLOBAL loaded = win::LoadResource(nullptr, found);
  const void* bytes = loaded ? win::LockResource(loaded) : nullptr;
  const win::DWORD size = win::SizeofResource(nullptr, found);
  if (!bytes || path.empty()) return false;
  const std::string os = win::detail::ToUtf8(path);
  if (!overwrite && ::access(os.c_str(), F_OK) == 0) return true;
  // Always made anew; others may read it.
  const int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const char* at = static_cast<const char*>(bytes);
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

std::wstring GetFileName(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring GetFileExtension(const std::wstring& path) {
  const std::wstring name = GetFileName(path);
  const std::size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}

CReelviaDlg::CReelviaDlg(std::wstring filePath, win::HWND parent)
    : CDialog(kDialog102, parent), m_filePath(std::move(filePath)) {}

CReelviaDlg::~CReelviaDlg() {
  // A menu taken off the window in full screen is the dialog's to free.
  if (m_menu && (!win::IsWindow(m_hWnd) || win::GetMenu(m_hWnd) != m_menu)) {
    win::DestroyMenu(m_menu);
  }
}

win::BOOL CReelviaDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  RegisterReelviaResources();
  SetIcon(kIconResource);
  m_hIcon = win::LoadIcon(nullptr, win::MAKEINTRESOURCEW(kIconResource));
  m_menu = win::LoadMenuW(nullptr, win::MAKEINTRESOURCEW(kMenuResource));
  if (m_menu) {
    const std::wstring brand = Brand();
    win::ModifyMenuW(m_menu, kMenuUpload, win::MF_BYCOMMAND | win::MF_STRING | win::MF_GRAYED,
                     kMenuUpload, (L"上传本视频到" + brand).c_str());
    win::ModifyMenuW(m_menu, kMenuHomePage, win::MF_BYCOMMAND | win::MF_STRING, kMenuHomePage,
                     (brand + L"首页").c_str());
    win::SetMenu(m_hWnd, m_menu);
  }
  win::DragAcceptFiles(m_hWnd, win::TRUE);

  m_playerMoviePath = GetTempFilePath(L"player.swf");
  m_skinMoviePath = GetTempFilePath(L"site_2010_qiro.swf");
  ExtractResourceToFile(kPlayerMovieResource, kMovieResourceType, m_playerMoviePath, true);
  ExtractResourceToFile(kSkinMovieResource, kMovieResourceType, m_skinMoviePath, true);
  if (DuiLib::CControlUI* host = GetDlgItem(kFlashControlId)) {
    m_flash.Create(static_cast<DuiLib::CActiveXUI*>(host->GetInterface(L"ActiveX")),
                   [this](const std::wstring& command, const std::wstring& argument) {
                     OnFSCommand(command, argument);
                   });
  }
  m_flash.LoadMovie(0, m_playerMoviePath);

  CenterWindow();
  win::ShowWindow(m_hWnd, win::SW_HIDE);
  StayHidden();
  SetTimer(kShowTimer, kShowDelayMs);
  return win::TRUE;
}

void CReelviaDlg::OnTimer(win::UINT_PTR id) {
  if (id == kShowTimer) {
    FitFlashToClient();
    win::GetWindowPlacement(m_hWnd, &m_firstShowPlacement);
    win::ShowWindow(m_hWnd, win::SW_SHOW);
    if (!m_filePath.empty()) SetTimer(kPlayTimer, kPlayDelayMs);
    KillTimer(kShowTimer);
  } else if (id == kPlayTimer) {
    PlayFile(m_filePath);
    KillTimer(kPlayTimer);
  }
}

void CReelviaDlg::Request(const std::wstring& function, const std::wstring& argument) {
  m_flash.CallFunction(MakeExternalRequest(function, argument));  // the answer is not used
}

void CReelviaDlg::PlayFile(const std::wstring& path) {
  Request(L"c2s_stopMovie");
  Request(L"c2s_playMovie", path);
  if (m_menu) win::EnableMenuItem(m_menu, kMenuUpload, win::MF_BYCOMMAND | win::MF_ENABLED);
  win::SetWindowText(m_hWnd, (kPlayingTitle + GetFileName(path)).c_str());
}

void CReelviaDlg::MoveFlash(const win::RECT& rect) {
  DuiLib::CControlUI* host = m_flash.Host();
  if (!host) return;
  host->SetFixedXY(win::SIZE{rect.left, rect.top});
  host->SetFixedWidth(rect.right - rect.left);
  host->SetFixedHeight(rect.bottom - rect.top);
  host->NeedParentUpdate();
  PaintManager().DoLayout();
}

void CReelviaDlg::FitFlashToClient() {
  win::RECT client{};
  win::GetClientRect(m_hWnd, &client);
  MoveFlash(client);
}

void CReelviaDlg::SetFullScreen(bool on) {
  const win::LONG_PTR frames = win::WS_THICKFRAME | win::WS_DLGFRAME;
  if (on && !m_fullScreen) {
    m_fullScreen = true;
    win::GetWindowPlacement(m_hWnd, &m_fullScreenPlacement);
    win::SetWindowLongPtr(m_hWnd, win::GWL_STYLE,
                          win::GetWindowLongPtr(m_hWnd, win::GWL_STYLE) & ~frames);
    const int cx = win::GetSystemMetrics(win::SM_CXSCREEN);
    const int cy = win::GetSystemMetrics(win::SM_CYSCREEN);
    win::SetWindowPos(m_hWnd, nullptr, -1, -1, cx + 2, cy + 2,
                      win::SWP_NOZORDER | win::SWP_FRAMECHANGED);
    MoveFlash(win::RECT{1, 1, 1 + cx, 1 + cy});
    win::SetMenu(m_hWnd, nullptr);
    Request(L"c2s_showNormalBtn");
  } else if (!on && m_fullScreen) {
    m_fullScreen = false;
    win::SetWindowLongPtr(m_hWnd, win::GWL_STYLE,
                          win::GetWindowLongPtr(m_hWnd, win::GWL_STYLE) | frames);
    win::SetWindowPlacement(m_hWnd, &m_fullScreenPlacement);
    win::SetWindowPos(
        m_hWnd, nullptr, 0, 0, 0, 0,
        win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_FRAMECHANGED);
    if (m_menu) win::SetMenu(m_hWnd, m_menu);
    Request(L"c2s_showFullBtn");
  }
}

void CReelviaDlg::OnFSCommand(const std::wstring& command, const std::wstring& argument) {
  if (command == L"fullScreen") {
    SetFullScreen(true);
  } else if (command == L"normalScreen") {
    SetFullScreen(false);
  } else if (command == L"openFile" && argument == L"test") {
    OpenFileDialog();
  }
}

void CReelviaDlg::OpenFileDialog() {
  // One file: the dialog's path name is the file to play.
  std::wstring buffer(kOpenBuffer, L'\0');
  win::OPENFILENAMEW ofn;
  ofn.hwndOwner = m_hWnd;
  ofn.lpstrFilter = kOpenFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<win::DWORD>(buffer.size());
  ofn.Flags = win::OFN_EXPLORER | win::OFN_FILEMUSTEXIST | win::OFN_HIDEREADONLY;
  if (!win::GetOpenFileNameW(&ofn)) return;
  m_filePath = buffer.c_str();
  PlayFile(m_filePath);
}

void CReelviaDlg::OnDropFiles(win::HDROP drop) {
  const win::UINT count = win::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (win::UINT i = 0; i < count; ++i) {
    const win::UINT length = win::DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    win::DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    if (IsFolderOrUnreadable(path) || Lower(GetFileExtension(path)) != L"flv") continue;
    m_filePath = path;
    PlayFile(path);
    break;
  }
  win::DragFinish(drop);
}

void CReelviaDlg::OnMenuOriginalSize() { win::SetWindowPlacement(m_hWnd, &m_firstShowPlacement); }

void CReelviaDlg::OnMenuDoubleSize() {
  win::RECT r = m_firstShowPlacement.rcNormalPosition;
  r.right = r.left + 2 * (r.right - r.left);
  r.bottom = r.top + 2 * (r.bottom - r.top);
  MoveWindow(r);
  CenterWindow();
}

void CReelviaDlg::OnMenuTopmost() {
  m_topMost = !m_topMost;
  win::SetWindowPos(m_hWnd, m_topMost ? win::HWND_TOPMOST : win::HWND_NOTOPMOST, 0, 0, 0, 0,
                    win::SWP_NOMOVE | win::SWP_NOSIZE);
  if (m_menu) {
    win::CheckMenuItem(m_menu, kMenuTopmost,
                       win::MF_BYCOMMAND | (m_topMost ? win::MF_CHECKED : win::MF_UNCHECKED));
  }
}

void CReelviaDlg::OnMenuUpload() { OpenPage(UploadPageUrl()); }

void CReelviaDlg::OnMenuHomePage() { OpenPage(core::SiteConfig::HomePageUrl()); }

win::BOOL CReelviaDlg::OnCommand(win::WPARAM wParam, win::LPARAM lParam) {
  switch (win::LOWORD(wParam)) {
    case kMenuOpen:
      OpenFileDialog();
      return win::TRUE;
    case kMenuExit:
      EndDialog(win::IDCANCEL);
      return win::TRUE;
    case kMenuFullScreen:
      SetFullScreen(true);
      Request(L"c2s_fullScreen");
      return win::TRUE;
    case kMenuOriginalSize:
      OnMenuOriginalSize();
      return win::TRUE;
    case kMenuDoubleSize:
      OnMenuDoubleSize();
      return win::TRUE;
    case kMenuTopmost:
      OnMenuTopmost();
      return win::TRUE;
    case kMenuUpload:
      OnMenuUpload();
      return win::TRUE;
    case kMenuAssociate:
      CReelviaApp::RegisterFlvAssociation();
      return win::TRUE;
    case kMenuHomePage:
      OnMenuHomePage();
      return win::TRUE;
    default:
      return CDialog::OnCommand(wParam, lParam);
  }
}

void CReelviaDlg::OnOK() {}

void CReelviaDlg::OnCancel() {
  SetFullScreen(false);
  Request(L"c2s_normalScreen");
}

win::BOOL CReelviaDlg::PreTranslateMessage(win::MSG* msg) {
  if (msg->message == win::WM_KEYDOWN && msg->wParam == static_cast<win::WPARAM>(win::VK_TAB)) {
    return win::TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

win::LRESULT CReelviaDlg::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  switch (message) {
    case win::WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == win::SC_CLOSE) {
        EndDialog(win::IDCANCEL);
        return 0;
      }
      break;
    case win::WM_CLOSE:
      // The desktop's title bar closes a window with WM_CLOSE, which the dialog would turn
      // into a cancel (Escape's meaning here): it ends the player as the close command does.
      EndDialog(win::IDCANCEL);
      return 0;
    case win::WM_PAINT:
      if (win::IsIconic(m_hWnd)) {
        // Minimised there is only the icon, which the desktop shows here.
        win::PAINTSTRUCT ps;
        win::BeginPaint(m_hWnd, &ps);
        win::EndPaint(m_hWnd, &ps);
        return 0;
      }
      break;
    case win::WM_QUERYDRAGICON:
      return reinterpret_cast<win::LRESULT>(m_hIcon);
    case win::WM_SIZE: {
      const win::LRESULT result = CDialog::WindowProc(message, wParam, lParam);
      if (!m_fullScreen && wParam != win::SIZE_MINIMIZED) FitFlashToClient();
      return result;
    }
    case win::WM_GETMINMAXINFO: {
      CDialog::WindowProc(message, wParam, lParam);
      auto* info = reinterpret_cast<win::MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = kMinTrackWidth;
      info->ptMinTrackSize.y = kMinTrackHeight;
      return 0;
    }
    case win::WM_DROPFILES:
      OnDropFiles(reinterpret_cast<win::HDROP>(wParam));
      return 0;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

}  // namespace reelvia
