// Windows' menu bars as GtkMenuBars.
#include <vector>

#include "platform/codepage.h"
#include "platform/menu.h"
#include "windowkit/gtk/gtk_internal.h"

namespace DuiLib::gtkui {

namespace {

constexpr const char* kIdKey = "qiro-menu-id";
constexpr const char* kWindowKey = "qiro-menu-window";
constexpr const char* kMenuKey = "qiro-menu-handle";

// The item at `position` of a menu, as the backend shows it.
struct Item {
  win::UINT type = 0;
  win::UINT state = 0;
  win::UINT id = 0;
  win::HMENU submenu = nullptr;
  std::string text;
};

Item ReadItem(win::HMENU menu, int position) {
  wchar_t text[256] = {};
  win::MENUITEMINFOW info;
  info.fMask =
      win::MIIM_FTYPE | win::MIIM_STATE | win::MIIM_ID | win::MIIM_SUBMENU | win::MIIM_STRING;
  info.dwTypeData = text;
  info.cch = 256;
  Item item;
  if (!win::GetMenuItemInfoW(menu, static_cast<win::UINT>(position), /*byPosition=*/1, &info)) {
    return item;
  }
  item.type = info.fType;
  item.state = info.fState;
  item.id = info.wID;
  item.submenu = info.hSubMenu;
  item.text = win::WideToUtf8(text);
  return item;
}

bool Usable(const Item& item) { return !(item.state & (win::MF_GRAYED | win::MF_DISABLED)); }

void OnActivate(GtkMenuItem* widget, gpointer) {
  if (g_object_get_data(G_OBJECT(widget), "qiro-menu-updating")) return;
  auto hwnd = static_cast<win::HWND>(g_object_get_data(G_OBJECT(widget), kWindowKey));
  const auto id =
      static_cast<win::UINT>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(widget), kIdKey)));
  win::PostMessage(hwnd, win::WM_COMMAND, win::MAKEWPARAM(id, 0), 0);
}

// Reads the items' states again as the pop-up opens, as a menu is read when it is shown.
void OnPopupShow(GtkWidget* popup, gpointer) {
  auto menu = static_cast<win::HMENU>(g_object_get_data(G_OBJECT(popup), kMenuKey));
  GList* children = gtk_container_get_children(GTK_CONTAINER(popup));
  int position = 0;
  for (GList* c = children; c; c = c->next, ++position) {
    GtkWidget* widget = GTK_WIDGET(c->data);
    const Item item = ReadItem(menu, position);
    gtk_widget_set_sensitive(widget, Usable(item));
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      g_object_set_data(G_OBJECT(widget), "qiro-menu-updating", GINT_TO_POINTER(1));
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget),
                                     (item.state & win::MF_CHECKED) != 0);
      g_object_set_data(G_OBJECT(widget), "qiro-menu-updating", nullptr);
    }
  }
  g_list_free(children);
}

void Fill(GtkWidget* shell, win::HMENU menu, win::HWND hwnd) {
  const int count = win::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const Item item = ReadItem(menu, i);
    GtkWidget* widget = nullptr;
    if (item.type & win::MF_SEPARATOR) {
      widget = gtk_separator_menu_item_new();
    } else if (item.submenu) {
      widget = gtk_menu_item_new_with_label(item.text.c_str());
      GtkWidget* popup = gtk_menu_new();
      g_object_set_data(G_OBJECT(popup), kMenuKey, item.submenu);
      g_signal_connect(popup, "show", G_CALLBACK(OnPopupShow), nullptr);
      Fill(popup, item.submenu, hwnd);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), popup);
    } else {
      widget = gtk_check_menu_item_new_with_label(item.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget),
                                     (item.state & win::MF_CHECKED) != 0);
      g_object_set_data(G_OBJECT(widget), kIdKey, GUINT_TO_POINTER(item.id));
      g_object_set_data(G_OBJECT(widget), kWindowKey, hwnd);
      g_signal_connect(widget, "activate", G_CALLBACK(OnActivate), nullptr);
    }
    gtk_widget_set_sensitive(widget, Usable(item));
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
}

}  // namespace

void DropMenuBar(Mirror* m) {
  if (m->menuBar) {
    gtk_widget_destroy(m->menuBar);
    g_object_unref(m->menuBar);
  }
  m->menuBar = nullptr;
  m->menu = nullptr;
}

void SyncMenuBar(Mirror* m, int width, bool rebuild) {
  const win::HMENU menu = win::GetMenu(m->hwnd);
  if (rebuild || menu != m->menu) {
    DropMenuBar(m);
    if (menu && win::IsMenu(menu)) {
      m->menu = menu;
      m->menuBar = gtk_menu_bar_new();
      g_object_ref_sink(m->menuBar);
      Fill(m->menuBar, menu, m->hwnd);
      gtk_fixed_put(GTK_FIXED(m->fixed), m->menuBar, 0, 0);
      gtk_widget_show_all(m->menuBar);
    }
  }
  if (m->menuBar) {
    gtk_widget_set_size_request(m->menuBar, std::max(1, width),
                                win::GetSystemMetrics(win::SM_CYMENU));
  }
}

}  // namespace DuiLib::gtkui
