// CCustomBrowse: the document host that a window gives the page of its browser control.
//
// It asks for no borders and no scroll bars and leaves the context menu and the keys to the
// browser. The login dialog attaches it to its page; the main window derives from it too (and
// does not attach it). It lives inside its window object: Release never deletes it. A window
// that wants the page without the browser's menu or keys overrides the two operations.
#pragma once

#include "client/core/ui/duiwnd.h"
#include "platform/com.h"

namespace core {

// {BD3F23C0-D43E-11CF-893B-00AA00BDCE1A}
inline constexpr win::IID IID_IDocHostUIHandler = {
    0xBD3F23C0, 0xD43E, 0x11CF, {0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A}};

// DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_NO3DOUTERBORDER
constexpr DWORD kCustomBrowseHostFlags = 0x0020000C;

class CCustomBrowse : public DuiLib::IDocHostUIHandler, public win::IUnknown {
 public:
  CCustomBrowse();
  ~CCustomBrowse() override;

  // IUnknown and IDocHostUIHandler answer themselves; anything else E_NOINTERFACE.
  win::HRESULT QueryInterface(win::REFIID iid, void** object) override;
  win::ULONG AddRef() override;
  win::ULONG Release() override;

  win::HRESULT ShowContextMenu(DWORD id, const POINT* pt) override;  // S_FALSE
  // Size 20; flags OR kCustomBrowseHostFlags; default double click.
  win::HRESULT GetHostInfo(DuiLib::DOCHOSTUIINFO* info) override;
  win::HRESULT ShowUI();
  win::HRESULT HideUI();
  win::HRESULT UpdateUI();
  win::HRESULT EnableModeless(bool enable);
  win::HRESULT OnDocWindowActivate(bool activate);
  win::HRESULT OnFrameWindowActivate(bool activate);
  win::HRESULT ResizeBorder(const RECT* border);
  win::HRESULT TranslateAccelerator(const win::MSG* msg) override;  // S_FALSE
  win::HRESULT GetOptionKeyPath(wchar_t** key);
  win::HRESULT GetDropTarget(void* dropTarget, void** out);
  win::HRESULT GetExternal(void** dispatch);
  win::HRESULT TranslateUrl(DWORD translate, const wchar_t* url, wchar_t** out);
  win::HRESULT FilterDataObject(void* object, void** out);

 private:
  win::LONG refs_ = 0;
};

}  // namespace core
