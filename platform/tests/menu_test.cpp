#include "platform/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/resource.h"

namespace {

using namespace win;

std::wstring Text(HMENU menu, UINT item, UINT flags) {
  wchar_t buffer[64];
  GetMenuStringW(menu, item, buffer, 64, flags);
  return buffer;
}

std::vector<std::wstring> Texts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    texts.push_back(Text(menu, static_cast<UINT>(i), MF_BYPOSITION));
  }
  return texts;
}

TEST(Menu, ItemsGoInByPositionOrBeforeACommand) {
  HMENU menu = CreatePopupMenu();
  ASSERT_TRUE(IsMenu(menu));
  EXPECT_EQ(GetMenuItemCount(menu), 0);
  EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 10, L"Open"));
  EXPECT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
  EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 20, L"First"));
  EXPECT_TRUE(InsertMenuW(menu, 99, MF_BYPOSITION | MF_GRAYED, 30, L"Last"));
  EXPECT_TRUE(InsertMenuW(menu, 1, MF_BYPOSITION, 40, L"Second"));
  EXPECT_EQ(Texts(menu), (std::vector<std::wstring>{L"First", L"Second", L"Open", L"", L"Last"}));

  // A submenu: looked through by command, never matched by its own id.
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING | MF_CHECKED, 50, L"Inner");
  EXPECT_TRUE(
      InsertMenuW(menu, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"More"));
  EXPECT_TRUE(InsertMenuW(menu, 50, MF_BYCOMMAND, 60, L"Before inner"));
  EXPECT_EQ(Texts(sub), (std::vector<std::wstring>{L"Before inner", L"Inner"}));
  EXPECT_FALSE(InsertMenuW(menu, 77, MF_BYCOMMAND, 61, L"Nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_MENU_ITEM_NOT_FOUND);

  // Ids, states and texts.
  EXPECT_EQ(GetMenuItemID(menu, 0), 20u);
  EXPECT_EQ(GetMenuItemID(menu, 2), 0xFFFFFFFFu);  // the submenu
  EXPECT_EQ(GetMenuItemID(menu, 9), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuState(menu, 30, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_EQ(GetMenuState(menu, 4, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION), MF_POPUP | (2u << 8));
  EXPECT_EQ(GetMenuState(menu, 50, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 77, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(GetMenuStringW(menu, 40, nullptr, 0, MF_BYCOMMAND), 6);
  wchar_t small[4];
  EXPECT_EQ(GetMenuStringW(menu, 40, small, 4, MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, L"Sec");

  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(menu));
  EXPECT_FALSE(IsMenu(sub));  // went with it
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 1, L"x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
  EXPECT_FALSE(DestroyMenu(menu));
}

// A 2 x 3 image of 24 bits per pixel, as a .bmp file.
const unsigned char kBitmap[] = {
    'B', 'M', 78, 0, 0,   0, 0, 0, 0, 0, 54,  0, 0, 0,  // file header
    40,  0,   0,  0, 2,   0, 0, 0, 3, 0, 0,   0, 1, 0, 24,  0, 0, 0, 0, 0, 24, 0, 0, 0,
    0,   0,   0,  0, 0,   0, 0, 0, 0, 0, 0,   0, 0, 0, 0,   0,  // info header
    255, 0,   0,  0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0,  0, 0, 0};
const unsigned char kNotABitmap[] = {'P', 'N', 'G', 0};

TEST(Menu, BitmapsOfTheBinarySitBesideItems) {
  detail::RegisterResource(RT_BITMAP_NUMBER, 301, kBitmap, sizeof kBitmap);
  detail::RegisterResource(RT_BITMAP_NUMBER, 302, kNotABitmap, sizeof kNotABitmap);

  HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCE(301));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info;
  EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
  ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 2);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(info.bmBitsPixel, 24);
  EXPECT_EQ(info.bmWidthBytes, 8);

  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCE(303)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadBitmapW(nullptr, L"named"), nullptr);  // resources are numbered only
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCE(302)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 7, L"Upload");
  EXPECT_TRUE(SetMenuItemBitmaps(menu, 0, MF_BYPOSITION, bitmap, nullptr));
  EXPECT_FALSE(SetMenuItemBitmaps(menu, 1, MF_BYPOSITION, bitmap, nullptr));
  MENUITEMINFOW item;
  wchar_t text[16];
  item.fMask = MIIM_CHECKMARKS | MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
  item.dwTypeData = text;
  item.cch = 16;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 7, FALSE, &item));
  EXPECT_EQ(item.hbmpUnchecked, bitmap);
  EXPECT_EQ(item.hbmpChecked, nullptr);
  EXPECT_EQ(item.wID, 7u);
  EXPECT_EQ(item.cch, 6u);
  EXPECT_STREQ(text, L"Upload");
  EXPECT_EQ(item.fType, MFT_STRING);
  EXPECT_EQ(item.fState, MFS_ENABLED);
  DestroyMenu(menu);

  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(GetObjectW(bitmap, sizeof info, &info), 0);
}

TEST(Menu, ItemsAreCheckedGreyedAndReplaced) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 10, L"Top-most");
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 20, L"Upload");
  EXPECT_EQ(CheckMenuItem(menu, 10, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  EXPECT_EQ(CheckMenuItem(menu, 10, MF_BYCOMMAND | MF_CHECKED), MF_CHECKED);
  EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(menu, 0, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(menu, 99, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(EnableMenuItem(menu, 20, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(menu, 20, MF_BYCOMMAND), 0u);
  EXPECT_EQ(EnableMenuItem(menu, 20, MF_BYCOMMAND | MF_DISABLED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(menu, 99, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_TRUE(ModifyMenuW(menu, 20, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 20, L"Upload to qiro"));
  EXPECT_EQ(Text(menu, 20, MF_BYCOMMAND), L"Upload to qiro");
  EXPECT_EQ(GetMenuState(menu, 20, MF_BYCOMMAND), MF_GRAYED);
  EXPECT_FALSE(ModifyMenuW(menu, 99, MF_BYCOMMAND, 99, L"x"));
  DestroyMenu(menu);
}

TEST(Menu, ABarComesFromItsTemplateAndTheBinarysMenuResources) {
  static const MENUITEMTEMPLATE kBar[] = {
      {MF_POPUP, 0, L"File"},           {MF_STRING, 1, L"Open"},
      {MF_SEPARATOR, 0, nullptr},       {MF_STRING | MF_END, 2, L"Exit"},
      {MF_POPUP | MF_END, 0, L"Tools"}, {MF_STRING | MF_GRAYED | MF_END, 3, L"Upload"},
  };
  detail::RegisterMenuResource(144, kBar);
  HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(144));
  ASSERT_TRUE(IsMenu(bar));
  EXPECT_EQ(Texts(bar), (std::vector<std::wstring>{L"File", L"Tools"}));
  MENUITEMINFOW info;
  info.fMask = MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoW(bar, 0, TRUE, &info));
  EXPECT_EQ(Texts(info.hSubMenu), (std::vector<std::wstring>{L"Open", L"", L"Exit"}));
  EXPECT_EQ(GetMenuState(info.hSubMenu, 1, MF_BYPOSITION), MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(bar, 3, MF_BYCOMMAND), MF_GRAYED);  // found through the pop-ups
  EXPECT_EQ(GetMenuItemID(info.hSubMenu, 2), 2u);
  DestroyMenu(bar);

  // Each load is a menu of its own.
  HMENU first = LoadMenuW(nullptr, MAKEINTRESOURCEW(144));
  HMENU second = LoadMenuW(nullptr, MAKEINTRESOURCEW(144));
  EnableMenuItem(first, 3, MF_BYCOMMAND | MF_ENABLED);
  EXPECT_EQ(GetMenuState(second, 3, MF_BYCOMMAND), MF_GRAYED);
  DestroyMenu(first);
  DestroyMenu(second);

  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(145)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadMenuW(nullptr, L"named"), nullptr);
  EXPECT_EQ(LoadMenuIndirectW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
