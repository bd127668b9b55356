#include "client/transfer/album_select_dlg.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

#include "client/core/net/http_client.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/core/ui/message_tip.h"
#include "platform/message.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace transfer {
namespace {

constexpr const wchar_t* kComboBorder = L"bordercolor=\"#FFE3E3E3\" focusbordercolor=\"#FFE3E3E3\"";
constexpr DuiLib::DWORD kDescriptionFocusBorder = 0xFFFF9B03;
constexpr DuiLib::DWORD kDescriptionBorder = 0xFFBDBDBD;
constexpr const wchar_t* kMainCaption = L"Qiro2.0.9.0";
constexpr const wchar_t* kCreateFailedText = L"创建相册目录失败";
constexpr const wchar_t* kCreateCaption = L"创建提示";

std::atomic<int> g_runningListThreads{0};

std::wstring AlbumHostUrl(const wchar_t* path) {
  return L"http://" + core::SiteConfig::Host(L"album") + path;
}

std::wstring Trimmed(const std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::wstring::npos) return L"";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The text of an element (its first child node), URL-decoded as the site writes it.
bool DecodedText(const TiXmlElement* element, std::wstring& out) {
  const TiXmlNode* child = element ? element->FirstChild() : nullptr;
  const char* value = child && child->ToText() ? child->Value() : nullptr;
  return value && core::DecodeUrlUtf8ToCString(value, out);
}

int IdValue(const std::wstring& text) {
  const long long value = std::wcstoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

struct ListThreadStart {
  std::shared_ptr<AlbumListState> state;
  int generation = 0;
};

// The album-list thread: the reply's albums into the state, a message to the window. It holds
// only the state: the dialog may be gone by the time the reply comes.
win::DWORD AlbumListThread(void* parameter) {
  std::unique_ptr<ListThreadStart> start(static_cast<ListThreadStart*>(parameter));
  struct Count {
    ~Count() { --g_runningListThreads; }
  } count;
  if (!start || !start->state) return 0;
  core::HttpClient client;
  core::HttpRequest request;
  request.url = AlbumHostUrl(L"/album/api/albumsList.php");
  const int code = client.Perform(request);
  if (code != 0) return static_cast<win::DWORD>(code);
  // An error page is no album list (404 as the client knows it, every other failure too).
  if (request.status >= 400) return static_cast<win::DWORD>(request.status);
  std::vector<AlbumEntry> albums;
  const bool parsed = ParseAlbumList(request.response, albums);
  AlbumListState& state = *start->state;
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.closed || start->generation != state.generation) return 1;
  if (parsed) {
    state.albums = std::move(albums);
    state.arrived = true;
  }
  if (state.window) win::PostMessage(state.window, kAlbumListArrived, 0, 0);
  return 1;
}

}  // namespace

bool ParseAlbumList(const std::wstring& text, std::vector<AlbumEntry>& albums) {
  if (text.empty()) return false;
  albums.clear();
  TiXmlDocument document;
  document.Parse(core::CStringToStd(text).c_str(), nullptr, TIXML_ENCODING_LEGACY);
  const TiXmlElement* root = document.RootElement();
  if (!root) return true;
  for (const TiXmlElement* album = root->FirstChildElement(); album;
       album = album->NextSiblingElement()) {
    const TiXmlElement* idElement = album->FirstChildElement();
    const TiXmlElement* nameElement = idElement ? idElement->NextSiblingElement() : nullptr;
    std::wstring id;
    std::wstring name;
    if (!DecodedText(idElement, id) || !DecodedText(nameElement, name)) continue;
    name = Trimmed(name);
    if (name.empty()) continue;
    albums.push_back(AlbumEntry{IdValue(id), name});
  }
  return true;
}

int RunningAlbumListThreads() { return g_runningListThreads.load(); }

CAlbumSelectDlg::CAlbumSelectDlg(DuiLib::CPaintManagerUI* mainManager)
    : mainManager_(mainManager), state_(std::make_shared<AlbumListState>()) {}

CAlbumSelectDlg::~CAlbumSelectDlg() {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->closed = true;
    state_->window = nullptr;
  }
  if (listThread_) win::CloseHandle(listThread_);
  if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
}

void CAlbumSelectDlg::StartAlbumListThread() {
  if (listThread_) win::CloseHandle(listThread_);
  auto start = std::make_unique<ListThreadStart>();
  start->state = state_;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    start->generation = ++state_->generation;
  }
  ++g_runningListThreads;
  listThread_ = win::CreateThread(nullptr, 0, &AlbumListThread, start.get(), 0, nullptr);
  if (listThread_) {
    start.release();  // the thread's now
  } else {
    --g_runningListThreads;
  }
}

core::LRESULT CAlbumSelectDlg::OnCreate(core::UINT, core::WPARAM, core::LPARAM, bool&) {
  if (!BuildOwnLayout(L"album_selectdlg.xml", false)) return -1;
  // The creation page starts on the first choice of each combo.
  for (const wchar_t* name : {L"access_rigth", L"comment_rigth"}) {
    DuiLib::CControlUI* control = Find(name);
    if (auto* combo =
            control ? static_cast<DuiLib::CComboUI*>(control->GetInterface(L"Combo")) : nullptr) {
      combo->SelectItem(0);
    }
  }
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->window = m_hWnd;
  return 0;
}

void CAlbumSelectDlg::OnFinalMessage(core::HWND hwnd) {
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->window = nullptr;
  }
  CDUIWnd::OnFinalMessage(hwnd);
}

core::LRESULT CAlbumSelectDlg::HandleCustomMessage(core::UINT uMsg, core::WPARAM wParam,
                                                   core::LPARAM lParam, bool& bHandled) {
  if (uMsg == win::WM_SYSKEYDOWN && wParam == static_cast<core::WPARAM>(win::VK_F4) &&
      (lParam & win::KF_ALTDOWN_BIT)) {
    Close(2);
    bHandled = true;
    return 0;
  }
  if (uMsg == win::WM_NCLBUTTONDBLCLK) {
    bHandled = true;
    return 0;
  }
  if (uMsg == kAlbumListArrived) {
    FillAlbumCombo();
    bHandled = true;
    return 0;
  }
  return CDUIWnd::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

DuiLib::CControlUI* CAlbumSelectDlg::Find(const wchar_t* name) {
  return m_PaintManager.FindControl(name);
}

std::vector<AlbumEntry> CAlbumSelectDlg::Albums() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->albums;
}

bool CAlbumSelectDlg::PasswordChosen() {
  auto* rights = static_cast<DuiLib::CComboUI*>(
      Find(L"access_rigth") ? Find(L"access_rigth")->GetInterface(L"Combo") : nullptr);
  return rights && rights->GetCurSel() == 1;
}

void CAlbumSelectDlg::SetHeight(int height) { ResizeClient(kAlbumDialogWidth, height); }

void CAlbumSelectDlg::ApplyComboBorder() {
  for (const wchar_t* name : {L"access_rigth", L"comment_rigth"}) {
    if (DuiLib::CControlUI* combo = Find(name)) combo->SetAttributeList(kComboBorder);
  }
}

void CAlbumSelectDlg::SendStatistics(int code) {
  if (mainManager_) {
    mainManager_->SendNotify(nullptr, L"statistics", static_cast<core::WPARAM>(code), 0);
  }
}

void CAlbumSelectDlg::FillAlbumCombo() {
  const std::vector<AlbumEntry> albums = Albums();
  DuiLib::CControlUI* control = Find(L"album_select");
  auto* combo = control ? static_cast<DuiLib::CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
  if (albums.empty() || !combo) return;
  combo->RemoveAll();
  for (const AlbumEntry& album : albums) {
    auto* item = new DuiLib::CListLabelElementUI;
    item->SetText(album.name);
    item->SetTag(static_cast<win::UINT_PTR>(static_cast<std::intptr_t>(album.id)));
    combo->Add(item);
  }
  combo->SetAttributeList(kComboBorder);
  combo->SelectItem(0);
}

void CAlbumSelectDlg::ShowCreatePage(int page) {
  ShowControl(L"pad_one", page == 0);
  ShowControl(L"pad_two", page != 0);
  DuiLib::CControlUI* two = Find(L"pad_two");
  if (two && two->IsVisible()) {
    ApplyComboBorder();
    if (PasswordChosen()) SetHeight(kAlbumDialogPasswordHeight);
  } else {
    SetHeight(kAlbumDialogHeight);
  }
}

bool CAlbumSelectDlg::CreateAlbum() {
  DuiLib::CControlUI* nameField = Find(L"album_name");
  DuiLib::CControlUI* descField = Find(L"album_description");
  DuiLib::CControlUI* rightsControl = Find(L"access_rigth");
  DuiLib::CControlUI* commentControl = Find(L"comment_rigth");
  DuiLib::CControlUI* passwordField = Find(L"access_pwd");
  if (!nameField || !descField || !rightsControl || !commentControl || !passwordField) {
    return false;
  }
  auto* rights = static_cast<DuiLib::CComboUI*>(rightsControl->GetInterface(L"Combo"));
  auto* comments = static_cast<DuiLib::CComboUI*>(commentControl->GetInterface(L"Combo"));
  if (!rights || !comments) return false;
  const std::wstring name = nameField->GetText();
  const std::wstring description = descField->GetText();
  const std::wstring password = passwordField->GetText();
  const int visibility = rights->GetCurSel();
  for (DuiLib::CControlUI* field : {nameField, descField}) {
    if (field->GetText().empty()) {
      field->SetFocus();
      return false;
    }
  }
  if (visibility == 1 && password.empty()) {
    passwordField->SetFocus();
    return false;
  }
  // The site takes GBK: a text GBK cannot write is refused whole, never sent with a "?".
  std::string bytes;
  for (const std::wstring* text : {&name, &description, &password}) {
    if (!core::TryWideToMb(*text, bytes)) {
      core::ShowMessageTip(m_hWnd, kCreateCaption, kCreateFailedText, 1, core::kTipError);
      return false;
    }
  }
  std::wstring body = L"title=" + core::UrlEncodeCString(name) + L"&desc=" +
                      core::UrlEncodeCString(description) + L"&visibility=" +
                      std::to_wstring(visibility);
  if (visibility == 1) body += L"&vispass=" + core::UrlEncodeCString(password);
  body += L"&comment=" + std::to_wstring(comments->GetCurSel());

  core::HttpClient client;
  core::HttpRequest request;
  request.onUiThread = 1;
  request.url = AlbumHostUrl(L"/album/api/createAlbum.php");
  request.isPost = 1;
  request.postData = body;
  const int code = client.Perform(request);
  if (code != 0 || request.status == 404) {
    core::ShowMessageTip(m_hWnd, kMainCaption, kCreateFailedText, 2, core::kTipError);
    return false;
  }
  if (std::atoi(core::CStringToStd(request.response).c_str()) != 1) {
    core::ShowMessageTip(m_hWnd, kCreateCaption, kCreateFailedText, 1, core::kTipError);
    return false;
  }
  rights->SelectItem(0);
  return true;
}

void CAlbumSelectDlg::Notify(DuiLib::TNotifyUI& msg) {
  const std::wstring& type = msg.sType;
  if (type == DuiLib::DUI_MSGTYPE_WINDOWINIT) {
    FillAlbumCombo();
    return;
  }
  if (type == DuiLib::DUI_MSGTYPE_ITEMSELECT) {
    const bool password = PasswordChosen();
    const int height = password ? kAlbumDialogPasswordHeight : kAlbumDialogHeight;
    SetHeight(height);
    if (DuiLib::CControlUI* two = Find(L"pad_two")) two->SetFixedHeight(height);
    ShowControl(L"hlayout_password", password);
    return;
  }
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (type == DuiLib::DUI_MSGTYPE_SETFOCUS || type == DuiLib::DUI_MSGTYPE_KILLFOCUS) {
    if (name == L"album_description") {
      msg.pSender->SetBorderColor(type == DuiLib::DUI_MSGTYPE_SETFOCUS ? kDescriptionFocusBorder
                                                                       : kDescriptionBorder);
    }
    return;
  }
  if (type != DuiLib::DUI_MSGTYPE_CLICK) return;
  if (name == L"close") {
    Close(2);
  } else if (name == L"select_ok") {
    DuiLib::CControlUI* control = Find(L"album_select");
    auto* combo =
        control ? static_cast<DuiLib::CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
    DuiLib::CControlUI* item =
        combo && combo->GetCurSel() >= 0 ? combo->GetItemAt(combo->GetCurSel()) : nullptr;
    if (item) {
      selectedAlbumId_ = static_cast<int>(static_cast<std::intptr_t>(item->GetTag()));
    }
    Close(1);
  } else if (name == L"create_album") {
    ShowControl(L"pad_one", false);
    ShowControl(L"pad_two", true);
    ApplyComboBorder();
    if (PasswordChosen()) SetHeight(kAlbumDialogPasswordHeight);
    SendStatistics(core::kStatCreateAlbumClicked);
  } else if (name == L"create_ok") {
    if (CreateAlbum()) {
      ShowCreatePage(0);
      StartAlbumListThread();
      SendStatistics(core::kStatAlbumCreated);
    }
  } else if (name == L"create_cancel") {
    ShowCreatePage(0);
  } else {
    CDUIWnd::Notify(msg);
  }
}

}  // namespace transfer
