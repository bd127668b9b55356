#include "platform/menu.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/global_memory.h"
#include "platform/resource.h"

namespace win {

namespace {

constexpr std::uint64_t kLiveMenu = 0x756E656D6F726971ULL;
constexpr std::uint64_t kDeadMenu = 0x646165646F726971ULL;
constexpr UINT kTypeFlags =
    MF_BITMAP | MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MF_SEPARATOR;
constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;
constexpr UINT kNoId = 0xFFFFFFFF;

struct MenuItem {
  UINT type = 0;   // kTypeFlags, and MF_POPUP for a submenu
  UINT state = 0;  // kStateFlags
  UINT_PTR id = 0;
  HMENU submenu = nullptr;
  std::wstring text;
  HBITMAP unchecked = nullptr;
  HBITMAP checked = nullptr;
};

// The whole menu: the handle is its address. Every copy of the layer reads the same layout.
struct MenuBlock {
  std::atomic<std::uint64_t> mark{kLiveMenu};
  std::recursive_mutex mutex;
  bool bar = false;
  std::vector<MenuItem> items;
};

MenuBlock* Live(HMENU menu) {
  auto* block = reinterpret_cast<MenuBlock*>(menu);
  if (block && block->mark.load() == kLiveMenu) return block;
  SetLastError(ERROR_INVALID_MENU_HANDLE);
  return nullptr;
}

HMENU MakeMenu(bool bar) {
  auto* block = new (std::nothrow) MenuBlock;
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->bar = bar;
  return reinterpret_cast<HMENU>(block);
}

void ReleaseMenu(void* object) { delete static_cast<MenuBlock*>(object); }

// Calls `act` with the locked menu that holds the item and the item's index; false (with
// ERROR_MENU_ITEM_NOT_FOUND) when there is no such item.
template <typename Act>
bool WithItem(HMENU menu, UINT item, UINT flags, Act act) {
  MenuBlock* block = Live(menu);
  if (!block) return false;
  std::lock_guard<std::recursive_mutex> lock(block->mutex);
  if (flags & MF_BYPOSITION) {
    if (item < block->items.size()) {
      act(*block, static_cast<std::size_t>(item));
      return true;
    }
  } else {
    for (std::size_t i = 0; i < block->items.size(); ++i) {
      const MenuItem& it = block->items[i];
      if (!(it.type & MF_POPUP) && it.id == item) {
        act(*block, i);
        return true;
      }
      if ((it.type & MF_POPUP) && Live(it.submenu) && WithItem(it.submenu, item, flags, act)) {
        return true;
      }
    }
  }
  SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return false;
}

MenuItem MakeItem(UINT flags, UINT_PTR item, LPCWSTR text) {
  MenuItem made;
  made.type = flags & (kTypeFlags | MF_POPUP);
  made.state = flags & kStateFlags;
  made.id = item;
  if (flags & MF_POPUP) made.submenu = reinterpret_cast<HMENU>(item);
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) made.text = text;
  return made;
}

int CopyText(const std::wstring& text, LPWSTR buffer, int size) {
  if (!buffer) return static_cast<int>(text.size());
  if (size <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size) - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// A bitmap image loaded from a resource.
class BitmapObject : public detail::GdiObject {
 public:
  BITMAP info;
};

std::int32_t ReadInt32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) |
                                   (static_cast<std::uint32_t>(p[3]) << 24));
}

}  // namespace

HMENU CreateMenu() { return MakeMenu(true); }
HMENU CreatePopupMenu() { return MakeMenu(false); }

BOOL DestroyMenu(HMENU menu) {
  MenuBlock* block = Live(menu);
  if (!block) return FALSE;
  std::uint64_t expected = kLiveMenu;
  if (!block->mark.compare_exchange_strong(expected, kDeadMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  std::vector<MenuItem> items;
  {
    std::lock_guard<std::recursive_mutex> lock(block->mutex);
    items.swap(block->items);
  }
  for (const MenuItem& item : items) {
    if (item.type & MF_POPUP) DestroyMenu(item.submenu);
  }
  detail::Retire(block, ReleaseMenu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return Live(menu) ? TRUE : FALSE; }

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
  MenuItem made = MakeItem(flags, item, text);
  if (flags & MF_BYPOSITION) {
    MenuBlock* block = Live(menu);
    if (!block) return FALSE;
    std::lock_guard<std::recursive_mutex> lock(block->mutex);
    const std::size_t at = std::min<std::size_t>(position, block->items.size());
    block->items.insert(block->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
    return TRUE;
  }
  return WithItem(menu, position, flags,
                  [&made](MenuBlock& holder, std::size_t at) {
                    holder.items.insert(holder.items.begin() + static_cast<std::ptrdiff_t>(at),
                                        std::move(made));
                  })
             ? TRUE
             : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text) {
  return InsertMenuW(menu, kNoId, flags | MF_BYPOSITION, item, text);
}

int GetMenuItemCount(HMENU menu) {
  MenuBlock* block = Live(menu);
  if (!block) return -1;
  std::lock_guard<std::recursive_mutex> lock(block->mutex);
  return static_cast<int>(block->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  UINT id = kNoId;
  if (position < 0) return id;
  WithItem(menu, static_cast<UINT>(position), MF_BYPOSITION,
           [&id](MenuBlock& holder, std::size_t at) {
             const MenuItem& item = holder.items[at];
             if (!(item.type & MF_POPUP)) id = static_cast<UINT>(item.id);
           });
  return id;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) {
  int answer = 0;
  WithItem(menu, item, flags, [&](MenuBlock& holder, std::size_t at) {
    answer = CopyText(holder.items[at].text, buffer, size);
  });
  return answer;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  UINT state = kNoId;
  WithItem(menu, item, flags, [&state](MenuBlock& holder, std::size_t at) {
    const MenuItem& it = holder.items[at];
    state = it.type | it.state;
    if (it.type & MF_POPUP) {
      const int count = GetMenuItemCount(it.submenu);
      state |= static_cast<UINT>(std::max(count, 0) & 0xFF) << 8;
    }
  });
  return state;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  return WithItem(menu, position, flags,
                  [&](MenuBlock& holder, std::size_t at) {
                    holder.items[at].unchecked = unchecked;
                    holder.items[at].checked = checked;
                  })
             ? TRUE
             : FALSE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND,
                  [info](MenuBlock& holder, std::size_t at) {
                    const MenuItem& it = holder.items[at];
                    if (info->fMask & MIIM_FTYPE) info->fType = it.type & kTypeFlags;
                    if (info->fMask & MIIM_STATE) info->fState = it.state;
                    if (info->fMask & MIIM_ID) info->wID = static_cast<UINT>(it.id);
                    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.submenu;
                    if (info->fMask & MIIM_CHECKMARKS) {
                      info->hbmpChecked = it.checked;
                      info->hbmpUnchecked = it.unchecked;
                    }
                    if (info->fMask & MIIM_STRING) {
                      info->cch = static_cast<UINT>(
                          CopyText(it.text, info->dwTypeData, static_cast<int>(info->cch)));
                    }
                  })
             ? TRUE
             : FALSE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text) {
  MenuItem made = MakeItem(flags, item, text);
  return WithItem(
             menu, position, flags,
             [&made](MenuBlock& holder, std::size_t at) { holder.items[at] = std::move(made); })
             ? TRUE
             : FALSE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
  DWORD before = kNoId;
  WithItem(menu, item, flags, [&](MenuBlock& holder, std::size_t at) {
    UINT& state = holder.items[at].state;
    before = state & MF_CHECKED;
    state = (state & ~MF_CHECKED) | (flags & MF_CHECKED);
  });
  return before;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
  DWORD before = kNoId;
  WithItem(menu, item, flags, [&](MenuBlock& holder, std::size_t at) {
    UINT& state = holder.items[at].state;
    before = state & (MF_GRAYED | MF_DISABLED);
    state = (state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  });
  return static_cast<BOOL>(before);
}

// --- menu templates and resources ---

namespace {

struct MenuResources {
  std::mutex mutex;
  std::map<WORD, const MENUITEMTEMPLATE*> templates;
};

MenuResources& Templates() {
  static auto* templates = new MenuResources;  // lives to the process end
  return *templates;
}

// Fills `menu` with the template's items from `at` up to the one with MF_END; answers the
// position after it, or 0 when the template has no end.
const MENUITEMTEMPLATE* FillMenu(HMENU menu, const MENUITEMTEMPLATE* at) {
  // A template is finite: a menu of more items than this has lost its end.
  constexpr int kMaxItems = 4096;
  for (int n = 0; n < kMaxItems; ++n, ++at) {
    const UINT flags = at->mtOption & ~MF_END;
    if (flags & MF_POPUP) {
      HMENU popup = CreatePopupMenu();
      const MENUITEMTEMPLATE* next = popup ? FillMenu(popup, at + 1) : nullptr;
      if (!next) {
        DestroyMenu(popup);
        return nullptr;
      }
      AppendMenuW(menu, flags, reinterpret_cast<UINT_PTR>(popup), at->mtString);
      if (at->mtOption & MF_END) return next;
      at = next - 1;
      continue;
    }
    AppendMenuW(menu, flags, at->mtID, at->mtString);
    if (at->mtOption & MF_END) return at + 1;
  }
  return nullptr;
}

}  // namespace

HMENU LoadMenuIndirectW(const MENUITEMTEMPLATE* items) {
  HMENU bar = items ? CreateMenu() : nullptr;
  if (!bar || !FillMenu(bar, items)) {
    if (bar) DestroyMenu(bar);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return bar;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
  const MENUITEMTEMPLATE* items = nullptr;
  if (IS_INTRESOURCE(name)) {
    std::lock_guard<std::mutex> lock(Templates().mutex);
    const auto it =
        Templates().templates.find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    if (it != Templates().templates.end()) items = it->second;
  }
  if (!items) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return LoadMenuIndirectW(items);
}

void detail::RegisterMenuResource(WORD id, const MENUITEMTEMPLATE* items) {
  std::lock_guard<std::mutex> lock(Templates().mutex);
  Templates().templates[id] = items;
}

// --- bitmaps ---

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
  const void* data = nullptr;
  std::size_t size = 0;
  if (!IS_INTRESOURCE(name) ||
      !detail::FindResourceBytes(
          RT_BITMAP_NUMBER, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), &data, &size)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A .bmp file: "BM", then the info header with the width, height and bits per pixel.
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (size < 30 || bytes[0] != 'B' || bytes[1] != 'M') {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto bitmap = std::make_shared<BitmapObject>();
  bitmap->info.bmWidth = ReadInt32(bytes + 18);
  const std::int32_t height = ReadInt32(bytes + 22);
  bitmap->info.bmHeight = height < 0 ? -height : height;
  bitmap->info.bmBitsPixel = static_cast<WORD>(bytes[28] | (bytes[29] << 8));
  bitmap->info.bmWidthBytes = (bitmap->info.bmWidth * bitmap->info.bmBitsPixel + 31) / 32 * 4;
  if (bitmap->info.bmWidth <= 0 || bitmap->info.bmHeight == 0 || bitmap->info.bmBitsPixel == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return static_cast<HBITMAP>(detail::AddGdiObject(std::move(bitmap)));
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  auto bitmap = std::dynamic_pointer_cast<BitmapObject>(detail::GdiObjectFrom(object));
  if (!bitmap) return 0;
  if (!buffer) return static_cast<int>(sizeof(BITMAP));
  const int n = std::min(size, static_cast<int>(sizeof(BITMAP)));
  if (n <= 0) return 0;
  std::memcpy(buffer, &bitmap->info, static_cast<std::size_t>(n));
  return n;
}

}  // namespace win
