// Menus and bitmaps: pop-up menus and menu bars as lists of items with their ids, texts,
// states and check-mark bitmaps, menus loaded from the templates a binary carries (its menu
// resources), and bitmaps loaded from the images it carries (platform/resource.h). Menus are
// kept here, not shown: a display backend or a test reads them back, and a window's menu bar
// (SetMenu, platform/window.h) shows where the backend puts it.
//
// A menu lives in memory that describes itself, as global memory blocks do
// (platform/global_memory.h), so that a menu made by one module can be filled by another that
// carries its own copy of this layer: a file manager hands its context menu to an extension
// library. A destroyed menu answers failure for a while; a handle destroyed long before, or
// made up, is as undefined as on Windows. Bitmaps are GDI objects of the binary that loaded
// them (platform/region.h): another module may keep the handle in a menu item, and only the
// loader's copy answers GetObject and DeleteObject for it. Thread-safe.
//
// Flags, states and answers have their Windows values. Differences: a menu item's text is kept
// as given (no "&" mnemonic is taken out); MF_BYCOMMAND looks through the submenus too, as on
// Windows, but does not match a submenu by its handle.
#pragma once

#include <string>

#include "platform/region.h"
#include "platform/wintypes.h"

namespace win {

struct HMENU__;
using HMENU = HMENU__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

// InsertMenu, AppendMenu, GetMenuState and GetMenuString flags.
constexpr UINT MF_BYCOMMAND = 0x00000000;
constexpr UINT MF_BYPOSITION = 0x00000400;
constexpr UINT MF_STRING = 0x00000000;
constexpr UINT MF_ENABLED = 0x00000000;
constexpr UINT MF_UNCHECKED = 0x00000000;
constexpr UINT MF_GRAYED = 0x00000001;
constexpr UINT MF_DISABLED = 0x00000002;
constexpr UINT MF_BITMAP = 0x00000004;
constexpr UINT MF_CHECKED = 0x00000008;
constexpr UINT MF_POPUP = 0x00000010;
constexpr UINT MF_MENUBARBREAK = 0x00000020;
constexpr UINT MF_MENUBREAK = 0x00000040;
constexpr UINT MF_HILITE = 0x00000080;
constexpr UINT MF_OWNERDRAW = 0x00000100;
constexpr UINT MF_SEPARATOR = 0x00000800;
constexpr UINT MF_DEFAULT = 0x00001000;
// In a menu template: the last item of its pop-up, or the last pop-up of the bar.
constexpr UINT MF_END = 0x00000080;

// GetMenuItemInfo masks, types and states.
constexpr UINT MIIM_STATE = 0x00000001;
constexpr UINT MIIM_ID = 0x00000002;
constexpr UINT MIIM_SUBMENU = 0x00000004;
constexpr UINT MIIM_CHECKMARKS = 0x00000008;
constexpr UINT MIIM_STRING = 0x00000040;
constexpr UINT MIIM_FTYPE = 0x00000100;
constexpr UINT MFT_STRING = MF_STRING;
constexpr UINT MFT_BITMAP = MF_BITMAP;
constexpr UINT MFT_SEPARATOR = MF_SEPARATOR;
constexpr UINT MFT_OWNERDRAW = MF_OWNERDRAW;
constexpr UINT MFS_ENABLED = MF_ENABLED;
constexpr UINT MFS_GRAYED = 0x00000003;
constexpr UINT MFS_CHECKED = MF_CHECKED;
constexpr UINT MFS_HILITE = MF_HILITE;
constexpr UINT MFS_DEFAULT = MF_DEFAULT;

constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_MENU_ITEM_NOT_FOUND = 1456;

struct MENUITEMINFOW {
  UINT cbSize = sizeof(MENUITEMINFOW);
  UINT fMask = 0;
  UINT fType = 0;
  UINT fState = 0;
  UINT wID = 0;
  HMENU hSubMenu = nullptr;
  HBITMAP hbmpChecked = nullptr;
  HBITMAP hbmpUnchecked = nullptr;
  ULONG_PTR dwItemData = 0;
  LPWSTR dwTypeData = nullptr;  // MIIM_STRING: the buffer for the text, or null
  UINT cch = 0;                 // in: its size in characters; out: the text's length
  HBITMAP hbmpItem = nullptr;
};

// A menu bar and a pop-up menu, both empty; null with ERROR_NOT_ENOUGH_MEMORY.
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and the submenus of its items.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);

// Inserts an item before the one at position `position` (MF_BYPOSITION; a position past the
// end, or -1, appends) or before the item whose id is `position` (MF_BYCOMMAND). `item` is the
// command id, or the submenu (HMENU) with MF_POPUP; `text` is read for string items only.
// FALSE with ERROR_INVALID_MENU_HANDLE or ERROR_MENU_ITEM_NOT_FOUND.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR i, LPCWSTR t) {
  return InsertMenuW(m, p, f, i, t);
}
inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR i, LPCWSTR t) { return AppendMenuW(m, f, i, t); }

// Replaces the item (by position or by command, as InsertMenuW finds it) with a new one:
// `flags`, `item` (the command id, or the submenu with MF_POPUP) and `text` as InsertMenuW
// takes them. FALSE with ERROR_INVALID_MENU_HANDLE or ERROR_MENU_ITEM_NOT_FOUND.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR i, LPCWSTR t) {
  return ModifyMenuW(m, p, f, i, t);
}
// Checks (MF_CHECKED) or unchecks (MF_UNCHECKED) an item, found by command (MF_BYCOMMAND) or
// position; answers its state before (MF_CHECKED or MF_UNCHECKED), -1 (0xFFFFFFFF) when there
// is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
// Enables (MF_ENABLED), greys (MF_GRAYED) or disables (MF_DISABLED) an item; answers its state
// before (those flags), -1 when there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);

// --- menu templates and resources ---

// One item of a menu template: a menu bar in order of its items, as a menu resource lists
// them. An item with MF_POPUP is a pop-up whose items follow it, up to the one that carries
// MF_END; the bar's last pop-up (or item) carries MF_END too. Other flags as InsertMenuW
// takes them (MF_SEPARATOR, MF_GRAYED, MF_CHECKED, ...). `mtID` is an item's command id.
struct MENUITEMTEMPLATE {
  UINT mtOption = 0;
  UINT mtID = 0;
  LPCWSTR mtString = nullptr;
};
// A new menu bar built from a template; null with ERROR_INVALID_PARAMETER when the template
// has no end or a pop-up without one.
HMENU LoadMenuIndirectW(const MENUITEMTEMPLATE* items);
// The menu resource `name` (MAKEINTRESOURCE of its number) of this binary as a new menu bar;
// null with ERROR_RESOURCE_NAME_NOT_FOUND when the binary carries none (a name that is a text
// included).
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenu(HINSTANCE i, LPCWSTR n) { return LoadMenuW(i, n); }

namespace detail {
// Adds the menu resource `id` of this binary; `items` (a template) must live as long as the
// binary (static data).
void RegisterMenuResource(WORD id, const MENUITEMTEMPLATE* items);
}  // namespace detail

// The number of items; -1 for a bad handle.
int GetMenuItemCount(HMENU menu);
// The command id of the item at `position`; -1 (0xFFFFFFFF) for a submenu, a bad position or
// handle.
UINT GetMenuItemID(HMENU menu, int position);
// The item's text: its length with a null buffer, else the characters copied (at most
// size - 1, and a zero); 0 for an item without text or not found.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags);
inline int GetMenuString(HMENU m, UINT i, LPWSTR b, int s, UINT f) {
  return GetMenuStringW(m, i, b, s, f);
}
// The item's type and state flags (MF_*); for a submenu MF_POPUP and its item count in the
// second byte. -1 (0xFFFFFFFF) when not found.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
// The item's check-mark bitmaps: `unchecked` shows beside the item while it is not checked,
// `checked` while it is (null: the default check mark).
BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked);
// What `mask` asks of the item (MIIM_STATE, MIIM_ID, MIIM_SUBMENU, MIIM_CHECKMARKS,
// MIIM_STRING, MIIM_FTYPE).
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);

// --- bitmaps ---

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;  // bytes of one row of pixels, rounded up to a multiple of 4
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
  LPVOID bmBits = nullptr;  // pixels are not kept apart from the image: always null
};

// The bitmap resource `name` (MAKEINTRESOURCE of its number) of this binary, a .bmp image;
// null with ERROR_RESOURCE_NAME_NOT_FOUND when the binary carries none, ERROR_INVALID_DATA when
// it is not a .bmp image. Free it with DeleteObject.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
inline HBITMAP LoadBitmap(HINSTANCE i, LPCWSTR n) { return LoadBitmapW(i, n); }
// Fills a BITMAP for a bitmap handle; answers the bytes written (the size needed for a null
// buffer), 0 for another kind of object or a bad handle.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
inline int GetObject(HGDIOBJ o, int s, LPVOID b) { return GetObjectW(o, s, b); }

}  // namespace win
