#include "reelvia/player/player_control.h"

#include <fstream>
#include <iterator>

#include "platform/com.h"
#include "platform/message.h"
#include "platform/utf8.h"
#include "reelvia/player/external_call.h"
#include "reelvia/player/swf.h"

namespace reelvia::player {

namespace {

constexpr wchar_t kNotifierClass[] = L"ReelviaPlayerNotifier";
constexpr win::UINT kRefreshMessage = win::WM_APP + 1;
// While a file plays, the time and the position move on.
constexpr win::UINT_PTR kClockTimer = 1;
constexpr win::UINT kClockPeriodMs = 250;
constexpr wchar_t kUndefined[] = L"<undefined/>";

std::string ReadFile(const std::wstring& path) {
  std::ifstream in(win::detail::ToUtf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// An argument as text: a BSTR, or nothing.
bool TextArgument(const win::DISPPARAMS* params, win::UINT fromLast, std::wstring* text) {
  if (!params || fromLast >= params->cArgs) return false;
  const win::VARIANT& v = params->rgvarg[fromLast];
  if (v.vt != win::VT_BSTR) return false;
  *text = v.bstrVal ? std::wstring(v.bstrVal, win::SysStringLen(v.bstrVal)) : std::wstring();
  return true;
}

std::wstring MessageFor(const PlaybackStatus& status) {
  if (status.state != PlayState::kFailed) return std::wstring();
  switch (status.error) {
    case PlayError::kNotFound:
      return L"找不到文件";
    case PlayError::kNotPlayable:
      return L"无法播放此文件";
    case PlayError::kTruncated:
      return L"文件不完整";
    default:
      return L"播放出错";
  }
}

bool RegisterNotifierClass() {
  static const bool registered = [] {
    win::WNDCLASSEXW wc;
    wc.lpfnWndProc = [](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
      return win::DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = kNotifierClass;
    return win::RegisterClassEx(&wc) != 0 || win::GetLastError() == win::ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

CPlayerControl::CPlayerControl(DuiLib::CActiveXUI* host, PlaybackOutput output)
    : site_(host->GetEventSite()) {
  if (RegisterNotifierClass()) {
    notifier_ = win::CreateWindowEx(0, kNotifierClass, L"", 0, 0, 0, 0, 0, win::HWND_MESSAGE,
                                    nullptr, nullptr, nullptr);
  }
  if (notifier_) {
    win::SetWindowLongPtr(notifier_, win::GWLP_USERDATA, reinterpret_cast<win::LONG_PTR>(this));
    win::SetWindowLongPtr(notifier_, win::GWLP_WNDPROC,
                          reinterpret_cast<win::LONG_PTR>(&CPlayerControl::NotifierProc));
  }
  // The playback reports from its bus thread; one pending refresh is enough.
  playback_ = std::make_unique<Playback>(std::move(output), [this] {
    if (notifier_ && !refreshPosted_.exchange(true)) {
      win::PostMessage(notifier_, kRefreshMessage, 0, 0);
    }
  });
}

CPlayerControl::~CPlayerControl() {
  playback_.reset();  // its bus thread ends here: nothing posts any more
  view_.reset();
  if (notifier_) win::DestroyWindow(notifier_);
  site_->Release();
}

win::LRESULT CPlayerControl::NotifierProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                          win::LPARAM lParam) {
  auto* self = reinterpret_cast<CPlayerControl*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  if (self && message == kRefreshMessage) {
    self->refreshPosted_ = false;
    self->Refresh();
    return 0;
  }
  if (self && message == win::WM_TIMER && wParam == kClockTimer) {
    self->Refresh();
    return 0;
  }
  return win::DefWindowProc(hwnd, message, wParam, lParam);
}

win::HRESULT CPlayerControl::Invoke(win::DISPID member, win::REFIID, win::LCID, win::WORD flags,
                                    win::DISPPARAMS* params, win::VARIANT* result, win::EXCEPINFO*,
                                    win::UINT* argError) {
  if (!(flags & win::DISPATCH_METHOD)) return win::DISP_E_MEMBERNOTFOUND;
  if (member == kDispLoadMovie) {
    std::wstring path;
    if (!params || params->cArgs != 2) return win::DISP_E_BADPARAMCOUNT;
    if (!TextArgument(params, 0, &path)) {
      if (argError) *argError = 0;
      return win::DISP_E_TYPEMISMATCH;
    }
    LoadMovie(path);
    return win::S_OK;
  }
  if (member == kDispCallFunction) {
    std::wstring request;
    if (!params || params->cArgs != 1) return win::DISP_E_BADPARAMCOUNT;
    if (!TextArgument(params, 0, &request)) {
      if (argError) *argError = 0;
      return win::DISP_E_TYPEMISMATCH;
    }
    const win::HRESULT hr = Call(request);
    if (win::SUCCEEDED(hr) && result) {
      win::VariantInit(result);
      result->vt = win::VT_BSTR;
      result->bstrVal = win::SysAllocString(kUndefined);
    }
    return hr;
  }
  return win::DISP_E_MEMBERNOTFOUND;
}

void CPlayerControl::LoadMovie(const std::wstring& path) {
  playback_->Stop();
  SwfMovie movie;
  loaded_ = ReadSwf(ReadFile(path), &movie);
  background_ = loaded_ && movie.hasBackground ? movie.background : 0;
  SwfMovie skin;
  if (loaded_ && ReadSwf(ReadFile(FolderOf(path) + kSkinMovieName), &skin) && skin.hasBackground) {
    background_ = skin.background;
  }
  offersNormalScreen_ = false;
  path_.clear();
  Refresh();
}

win::HRESULT CPlayerControl::Call(const std::wstring& request) {
  ExternalCall call;
  if (!loaded_ || !ParseExternalCall(request, &call)) return win::E_FAIL;
  if (call.name == L"c2s_playMovie") {
    if (call.arguments.empty()) return win::E_FAIL;
    path_ = call.arguments[0];
    playback_->Play(path_);
  } else if (call.name == L"c2s_stopMovie") {
    playback_->Stop();
  } else if (call.name == L"c2s_fullScreen" || call.name == L"c2s_showNormalBtn") {
    offersNormalScreen_ = true;
  } else if (call.name == L"c2s_normalScreen" || call.name == L"c2s_showFullBtn") {
    offersNormalScreen_ = false;
  } else {
    return win::E_FAIL;
  }
  Refresh();
  return win::S_OK;
}

void CPlayerControl::FireCommand(const std::wstring& command, const std::wstring& argument) {
  win::VARIANT args[2];
  win::VariantInit(&args[0]);
  win::VariantInit(&args[1]);
  args[1].vt = win::VT_BSTR;
  args[1].bstrVal = win::SysAllocString(command.c_str());
  args[0].vt = win::VT_BSTR;
  args[0].bstrVal = win::SysAllocString(argument.c_str());
  win::DISPPARAMS params{args, nullptr, 2, 0};
  site_->Invoke(kDispFSCommand, win::IID_NULL, 0, win::DISPATCH_METHOD, &params, nullptr, nullptr,
                nullptr);
  win::VariantClear(&args[0]);
  win::VariantClear(&args[1]);
}

void CPlayerControl::PressPlayPause() {
  if (!loaded_) return;
  const PlayState state = playback_->Status().state;
  if (state == PlayState::kPlaying) {
    playback_->SetPaused(true);
  } else if (state == PlayState::kPaused) {
    playback_->SetPaused(false);
  } else if (!path_.empty()) {
    playback_->Play(path_);  // once more from the start
  }
  Refresh();
}

void CPlayerControl::PressScreenButton() {
  if (!loaded_) return;
  FireCommand(offersNormalScreen_ ? L"normalScreen" : L"fullScreen", L"");
}

void CPlayerControl::PressOpen() {
  if (loaded_) FireCommand(L"openFile", L"test");
}

void CPlayerControl::SeekTo(std::int64_t positionMs) {
  if (!loaded_) return;
  playback_->Seek(positionMs);
  Refresh();
}

void CPlayerControl::SetVolume(double volume) {
  playback_->SetVolume(volume);
  Refresh();
}

MovieState CPlayerControl::State() const {
  MovieState state;
  state.loaded = loaded_;
  state.background = background_;
  state.offersNormalScreen = offersNormalScreen_;
  state.playback = playback_->Status();
  state.message = MessageFor(state.playback);
  state.volume = playback_->Volume();
  return state;
}

void CPlayerControl::SetView(std::unique_ptr<MovieView> view) {
  view_ = std::move(view);
  Refresh();
}

void CPlayerControl::Refresh() {
  const MovieState state = State();
  if (notifier_) {
    if (state.playback.state == PlayState::kPlaying) {
      win::SetTimer(notifier_, kClockTimer, kClockPeriodMs, nullptr);
    } else {
      win::KillTimer(notifier_, kClockTimer);
    }
  }
  if (view_) view_->Show(state);
}

DuiLib::ControlFactory MakePlayerFactory(PlaybackOutput output) {
  return [output](DuiLib::CActiveXUI* host) -> win::IDispatch* {
    return new CPlayerControl(host, output);
  };
}

void InstallPlayer(PlaybackOutput output) {
  DuiLib::SetControlFactory(kPlayerClassId, MakePlayerFactory(std::move(output)));
}

}  // namespace reelvia::player
