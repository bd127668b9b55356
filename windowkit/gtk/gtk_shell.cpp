// The shell's user-interface services on GTK: file and folder choosers, the message box, the
// tray icon and the clipboard.
#include "windowkit/gtk/gtk_shell.h"

#include <fnmatch.h>

#include <atomic>
#include <map>

#include "platform/codepage.h"
#include "platform/thread.h"
#include "platform/utf8.h"
#include "windowkit/gtk/gtk_internal.h"

namespace DuiLib::gtkui {

namespace {

using win::HWND;

GtkWindow* OwnerWindow(HWND owner) {
  if (!owner) return nullptr;
  HWND top = win::GetAncestor(owner, win::GA_ROOT);
  std::shared_ptr<Mirror> m = FindMirror(top ? top : owner);
  return m && m->window ? GTK_WINDOW(m->window) : nullptr;
}

// One dialog shown on the user-interface thread while the calling thread runs a modal loop
// of its own messages; the owner is disabled meanwhile, as Windows does for common dialogs.
struct DialogRun {
  std::atomic<bool> done{false};
  int response = GTK_RESPONSE_CANCEL;
  win::DWORD caller = 0;
  GtkWidget* dialog = nullptr;  // user-interface thread
};

using TakeAnswer = std::function<void(GtkWidget*, int)>;
using DialogContext = std::pair<std::shared_ptr<DialogRun>, TakeAnswer>;

void OnDialogResponse(GtkDialog* d, gint response, gpointer data) {
  auto* c = static_cast<DialogContext*>(data);
  c->second(GTK_WIDGET(d), response);
  c->first->response = response;
  c->first->dialog = nullptr;
  c->first->done = true;
  if (c->first->caller != Loop::Get()->ThreadId()) {
    win::PostThreadMessage(c->first->caller, win::WM_NULL, 0, 0);
  }
  gtk_widget_destroy(GTK_WIDGET(d));
}

void FreeDialogContext(gpointer data, GClosure*) { delete static_cast<DialogContext*>(data); }

int RunDialog(HWND owner, std::function<GtkWidget*(GtkWindow*)> make, TakeAnswer take) {
  Loop* loop = Loop::Get();
  auto run = std::make_shared<DialogRun>();
  run->caller = win::GetCurrentThreadId();
  const bool disabled = owner && win::IsWindowEnabled(owner);
  if (disabled) win::EnableWindow(owner, FALSE);
  loop->Run([run, owner, make, take] {
    GtkWidget* dialog = make(OwnerWindow(owner));
    run->dialog = dialog;
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(dialog, "response", G_CALLBACK(OnDialogResponse),
                          new DialogContext(run, take), &FreeDialogContext, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
  });
  Loop::RunModal([run] { return run->done.load(); });
  if (!run->done) {
    // The loop ended on a quit message: the dialog goes as if cancelled.
    loop->Run([run] {
      if (run->dialog) gtk_widget_destroy(run->dialog);
      run->dialog = nullptr;
    });
  }
  if (disabled) {
    win::EnableWindow(owner, TRUE);
    win::SetForegroundWindow(owner);
  }
  return run->done ? run->response : GTK_RESPONSE_CANCEL;
}

// A file filter of the patterns of one "description\0pattern\0" pair ("*.mp4;*.avi"),
// matched without case as Windows does.
GtkFileFilter* MakeFilter(const std::wstring& description, const std::wstring& patterns) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, win::WideToUtf8(description).c_str());
  auto* list = new std::vector<std::string>;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(L';', start);
    if (end == std::wstring::npos) end = patterns.size();
    std::wstring p = patterns.substr(start, end - start);
    while (!p.empty() && p.front() == L' ') p.erase(0, 1);
    while (!p.empty() && p.back() == L' ') p.pop_back();
    if (!p.empty()) list->push_back(win::WideToUtf8(p == L"*.*" ? L"*" : p));
    start = end + 1;
  }
  gtk_file_filter_add_custom(
      filter, GTK_FILE_FILTER_DISPLAY_NAME,
      +[](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
        auto* pats = static_cast<std::vector<std::string>*>(data);
        if (!info->display_name) return FALSE;
        for (const std::string& p : *pats) {
          if (fnmatch(p.c_str(), info->display_name, FNM_CASEFOLD) == 0) return TRUE;
        }
        return FALSE;
      },
      list, +[](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
  return filter;
}

std::vector<std::wstring> ChosenFiles(GtkWidget* chooser) {
  std::vector<std::wstring> out;
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
  for (GSList* i = names; i; i = i->next) {
    out.push_back(win::detail::FromUtf8(static_cast<const char*>(i->data)));
  }
  g_slist_free_full(names, g_free);
  return out;
}

GtkMessageType MessageType(win::UINT type) {
  switch (type & 0xF0) {
    case win::MB_ICONERROR:
      return GTK_MESSAGE_ERROR;
    case win::MB_ICONQUESTION:
      return GTK_MESSAGE_QUESTION;
    case win::MB_ICONWARNING:
      return GTK_MESSAGE_WARNING;
    case win::MB_ICONINFORMATION:
      return GTK_MESSAGE_INFO;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

// ---- the tray ----

struct TrayEntry {
  HWND hwnd = nullptr;
  win::UINT id = 0;
  GtkStatusIcon* icon = nullptr;
};

std::map<std::pair<HWND, win::UINT>, TrayEntry*>& TrayIcons() {
  static auto* icons = new std::map<std::pair<HWND, win::UINT>, TrayEntry*>;  // GTK thread
  return *icons;
}

// The program's tray picture: the client's icons are resources of its Windows build, so the
// tray shows a drawn mark of its own.
GdkPixbuf* TrayPicture() {
  static GdkPixbuf* picture = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.16, 0.47, 0.85);
    cairo_arc(cr, 16, 16, 15, 0, 2 * 3.14159265);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 4);
    cairo_arc(cr, 15, 15, 7, 0, 2 * 3.14159265);
    cairo_stroke(cr);
    cairo_move_to(cr, 19, 19);
    cairo_line_to(cr, 25, 25);
    cairo_stroke(cr);
    cairo_destroy(cr);
    GdkPixbuf* p = gdk_pixbuf_get_from_surface(s, 0, 0, 32, 32);
    cairo_surface_destroy(s);
    return p;
  }();
  return picture;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

gboolean OnTrayButton(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
  auto* entry = static_cast<TrayEntry*>(data);
  win::UINT msg = 0;
  const bool left = e->button == 1;
  const bool right = e->button == 3;
  if (!left && !right) return FALSE;
  if (e->type == GDK_BUTTON_PRESS) {
    msg = left ? win::WM_LBUTTONDOWN : win::WM_RBUTTONDOWN;
  } else if (e->type == GDK_2BUTTON_PRESS) {
    msg = left ? win::WM_LBUTTONDBLCLK : win::WM_RBUTTONDBLCLK;
  } else if (e->type == GDK_BUTTON_RELEASE) {
    msg = left ? win::WM_LBUTTONUP : win::WM_RBUTTONUP;
  }
  if (msg) win::ClickTrayIcon(entry->hwnd, entry->id, msg);
  return TRUE;
}

void UpdateTray(const win::TrayIconState& state, bool removed) {
  auto& icons = TrayIcons();
  const auto key = std::make_pair(state.hwnd, state.id);
  auto it = icons.find(key);
  if (removed) {
    if (it == icons.end()) return;
    g_object_unref(it->second->icon);
    delete it->second;
    icons.erase(it);
    return;
  }
  TrayEntry* entry;
  if (it == icons.end()) {
    entry = new TrayEntry{state.hwnd, state.id, gtk_status_icon_new_from_pixbuf(TrayPicture())};
    gtk_status_icon_set_title(entry->icon, "qiro");
    g_signal_connect(entry->icon, "button-press-event", G_CALLBACK(OnTrayButton), entry);
    g_signal_connect(entry->icon, "button-release-event", G_CALLBACK(OnTrayButton), entry);
    icons[key] = entry;
  } else {
    entry = it->second;
  }
  gtk_status_icon_set_tooltip_text(entry->icon, win::WideToUtf8(state.tip).c_str());
  gtk_status_icon_set_visible(entry->icon, (state.state & win::NIS_HIDDEN) == 0);
}

void ShowBalloon(const win::TrayIconState& state) {
  auto it = TrayIcons().find(std::make_pair(state.hwnd, state.id));
  if (it == TrayIcons().end()) return;
  // A status icon has no balloon: its tool-tip carries the text until the next change.
  std::wstring text = state.infoTitle.empty() ? state.info : state.infoTitle + L"\n" + state.info;
  gtk_status_icon_set_tooltip_text(it->second->icon, win::WideToUtf8(text).c_str());
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

bool GtkShell::ChooseFiles(const win::ShellDialogRecord& request,
                           std::vector<std::wstring>* paths) {
  std::vector<std::wstring> chosen;
  const int response = RunDialog(
      request.owner,
      [request](GtkWindow* parent) {
        const std::string title =
            request.title.empty() ? std::string("Open") : win::WideToUtf8(request.title);
        GtkWidget* d = gtk_file_chooser_dialog_new(
            title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
            "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
        gtk_file_chooser_set_select_multiple(chooser,
                                             (request.flags & win::OFN_ALLOWMULTISELECT) != 0);
        gtk_file_chooser_set_local_only(chooser, TRUE);
        const size_t pick = request.filterIndex > 0 ? request.filterIndex - 1 : 0;
        for (size_t i = 0; i < request.filters.size(); ++i) {
          GtkFileFilter* f = MakeFilter(request.filters[i].first, request.filters[i].second);
          gtk_file_chooser_add_filter(chooser, f);
          if (i == pick) gtk_file_chooser_set_filter(chooser, f);
        }
        if (!request.initialFolder.empty()) {
          gtk_file_chooser_set_current_folder(chooser,
                                              win::detail::ToUtf8(request.initialFolder).c_str());
        }
        return d;
      },
      [&chosen](GtkWidget* d, int answer) {
        if (answer == GTK_RESPONSE_ACCEPT) chosen = ChosenFiles(d);
      });
  if (response != GTK_RESPONSE_ACCEPT || chosen.empty()) return false;
  *paths = chosen;
  return true;
}

bool GtkShell::ChooseFolder(const win::ShellDialogRecord& request, std::wstring* path) {
  std::vector<std::wstring> chosen;
  const int response = RunDialog(
      request.owner,
      [request](GtkWindow* parent) {
        const std::string title =
            request.title.empty() ? std::string("Choose a folder") : win::WideToUtf8(request.title);
        GtkWidget* d = gtk_file_chooser_dialog_new(
            title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
        if (!request.initialFolder.empty()) {
          gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d),
                                              win::detail::ToUtf8(request.initialFolder).c_str());
        }
        return d;
      },
      [&chosen](GtkWidget* d, int answer) {
        if (answer == GTK_RESPONSE_ACCEPT) chosen = ChosenFiles(d);
      });
  if (response != GTK_RESPONSE_ACCEPT || chosen.empty()) return false;
  *path = chosen.front();
  return true;
}

int GtkShell::AskMessageBox(const win::ShellDialogRecord& request) {
  std::vector<int> buttons;
  switch (request.flags & 0xF) {
    case win::MB_OKCANCEL:
      buttons = {win::IDOK, win::IDCANCEL};
      break;
    case win::MB_ABORTRETRYIGNORE:
      buttons = {win::IDABORT, win::IDRETRY, win::IDIGNORE};
      break;
    case win::MB_YESNOCANCEL:
      buttons = {win::IDYES, win::IDNO, win::IDCANCEL};
      break;
    case win::MB_YESNO:
      buttons = {win::IDYES, win::IDNO};
      break;
    case win::MB_RETRYCANCEL:
      buttons = {win::IDRETRY, win::IDCANCEL};
      break;
    default:
      buttons = {win::IDOK};
  }
  const int response = RunDialog(
      request.owner,
      [request, buttons](GtkWindow* parent) {
        GtkWidget* d =
            gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, MessageType(request.flags),
                                   GTK_BUTTONS_NONE, "%s", win::WideToUtf8(request.text).c_str());
        gtk_window_set_title(GTK_WINDOW(d), win::WideToUtf8(request.title).c_str());
        if (request.flags & win::MB_TOPMOST) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
        static const std::map<int, const char*> labels = {
            {win::IDOK, "_OK"},       {win::IDCANCEL, "_Cancel"}, {win::IDABORT, "_Abort"},
            {win::IDRETRY, "_Retry"}, {win::IDIGNORE, "_Ignore"}, {win::IDYES, "_Yes"},
            {win::IDNO, "_No"}};
        for (int id : buttons) gtk_dialog_add_button(GTK_DIALOG(d), labels.at(id), id);
        gtk_dialog_set_default_response(GTK_DIALOG(d), buttons.front());
        return d;
      },
      [](GtkWidget*, int) {});
  for (int id : buttons) {
    if (id == response) return id;
  }
  // Closed by the window's close box or Escape: the box's dismiss button, as on Windows.
  for (int id : buttons) {
    if (id == win::IDCANCEL) return id;
  }
  if (buttons.front() == win::IDYES) return win::IDNO;
  return buttons.front();
}

void GtkShell::OnTrayChanged(const win::TrayIconState& icon, bool removed) {
  Loop::Get()->Run([icon, removed] { UpdateTray(icon, removed); });
}

void GtkShell::OnBalloon(const win::TrayIconState& icon) {
  Loop::Get()->Run([icon] { ShowBalloon(icon); });
}

void GtkShell::OnClipboardText(const std::wstring& text) {
  const std::string utf8 = win::WideToUtf8(text);
  Loop::Get()->Run([utf8] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8.c_str(),
                           static_cast<gint>(utf8.size()));
  });
}

bool GtkShell::ReadClipboardText(std::wstring* text) {
  // Only the user-interface thread may ask the desktop; other threads read the process's own.
  if (!Loop::Get()->OnThread()) return false;
  gchar* got = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!got) return false;
  *text = win::Utf8ToWide(got);
  g_free(got);
  return true;
}

void GtkShell::DropAll() {
  for (auto& entry : TrayIcons()) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    g_object_unref(entry.second->icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    delete entry.second;
  }
  TrayIcons().clear();
}

}  // namespace DuiLib::gtkui
