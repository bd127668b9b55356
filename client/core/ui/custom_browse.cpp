#include "client/core/ui/custom_browse.h"

namespace core {

CCustomBrowse::CCustomBrowse() = default;

CCustomBrowse::~CCustomBrowse() = default;

win::HRESULT CCustomBrowse::QueryInterface(win::REFIID iid, void** object) {
  if (!object) return win::E_INVALIDARG;
  if (win::IsEqualIID(iid, win::IID_IUnknown)) {
    *object = static_cast<win::IUnknown*>(this);
  } else if (win::IsEqualIID(iid, IID_IDocHostUIHandler)) {
    *object = static_cast<DuiLib::IDocHostUIHandler*>(this);
  } else {
    *object = nullptr;
    return win::E_NOINTERFACE;
  }
  AddRef();
  return win::S_OK;
}

win::ULONG CCustomBrowse::AddRef() {
  return static_cast<win::ULONG>(win::InterlockedIncrement(&refs_));
}

win::ULONG CCustomBrowse::Release() {
  return static_cast<win::ULONG>(win::InterlockedDecrement(&refs_));
}

win::HRESULT CCustomBrowse::ShowContextMenu(DWORD, const POINT*) { return win::S_FALSE; }

win::HRESULT CCustomBrowse::GetHostInfo(DuiLib::DOCHOSTUIINFO* info) {
  if (!info) return win::E_INVALIDARG;
  info->cbSize = 20;
  info->dwFlags |= kCustomBrowseHostFlags;
  info->dwDoubleClick = 0;  // DOCHOSTUIDBLCLK_DEFAULT
  return win::S_OK;
}

win::HRESULT CCustomBrowse::ShowUI() { return win::S_OK; }
win::HRESULT CCustomBrowse::HideUI() { return win::S_OK; }
win::HRESULT CCustomBrowse::UpdateUI() { return win::S_OK; }
win::HRESULT CCustomBrowse::EnableModeless(bool) { return win::S_OK; }
win::HRESULT CCustomBrowse::OnDocWindowActivate(bool) { return win::S_OK; }
win::HRESULT CCustomBrowse::OnFrameWindowActivate(bool) { return win::S_OK; }
win::HRESULT CCustomBrowse::ResizeBorder(const RECT*) { return win::S_OK; }
win::HRESULT CCustomBrowse::TranslateAccelerator(const win::MSG*) { return win::S_FALSE; }

win::HRESULT CCustomBrowse::GetOptionKeyPath(wchar_t** key) {
  if (key) *key = nullptr;
  return win::S_OK;
}

win::HRESULT CCustomBrowse::GetDropTarget(void*, void** out) {
  if (out) *out = nullptr;
  return win::S_OK;
}

win::HRESULT CCustomBrowse::GetExternal(void** dispatch) {
  if (dispatch) *dispatch = nullptr;
  return win::S_OK;
}

win::HRESULT CCustomBrowse::TranslateUrl(DWORD, const wchar_t*, wchar_t** out) {
  if (out) *out = nullptr;
  return win::S_OK;
}

win::HRESULT CCustomBrowse::FilterDataObject(void*, void** out) {
  if (out) *out = nullptr;
  return win::S_OK;
}

}  // namespace core
