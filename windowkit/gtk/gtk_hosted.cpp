// Widgets of hosted controls, placed over their hosts as the kit paints.
#include <algorithm>
#include <map>
#include <mutex>

#include "windowkit/gtk/control_widget.h"
#include "windowkit/gtk/gtk_internal.h"

namespace DuiLib {

namespace gtkui {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<win::IDispatch*, GtkWidget*> widgets;  // each held
};

Registry& Widgets() {
  static auto* registry = new Registry;  // reached by painting threads until the end
  return *registry;
}

void TakeOut(GtkWidget* widget) {
  if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
    gtk_container_remove(GTK_CONTAINER(parent), widget);
  }
}

}  // namespace

void PutInFixed(GtkWidget* fixed, GtkWidget* widget, const win::RECT& rect) {
  if (gtk_widget_get_parent(widget) != fixed) {
    TakeOut(widget);
    gtk_fixed_put(GTK_FIXED(fixed), widget, rect.left, rect.top);
  } else {
    gtk_fixed_move(GTK_FIXED(fixed), widget, rect.left, rect.top);
  }
  gtk_widget_set_size_request(widget, std::max<int>(1, rect.right - rect.left),
                              std::max<int>(1, rect.bottom - rect.top));
  gtk_widget_show(widget);
}

GtkWidget* ControlWidgetRef(win::IDispatch* control) {
  Registry& r = Widgets();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.widgets.find(control);
  if (it == r.widgets.end()) return nullptr;
  g_object_ref(it->second);
  return it->second;
}

void PlaceControlWidgets(const std::shared_ptr<Mirror>& mirror,
                         std::vector<WidgetPlacement> placements) {
  Loop::Get()->Run([mirror, placements] {
    std::vector<GtkWidget*> now;
    for (const WidgetPlacement& p : placements) {
      if (mirror->fixed) {
        PutInFixed(mirror->fixed, p.widget, p.rect);
        now.push_back(p.widget);  // the placement's reference moves to the window
      } else {
        g_object_unref(p.widget);
      }
    }
    // Widgets of this window that were not painted are hidden (their host is not shown).
    for (GtkWidget* before : mirror->controlWidgets) {
      if (std::find(now.begin(), now.end(), before) == now.end()) {
        if (gtk_widget_get_parent(before) == mirror->fixed) gtk_widget_hide(before);
      }
      g_object_unref(before);
    }
    mirror->controlWidgets = std::move(now);
  });
}

void DetachControlWidgetsFrom(Mirror* mirror) {
  for (GtkWidget* widget : mirror->controlWidgets) {
    if (gtk_widget_get_parent(widget) == mirror->fixed) TakeOut(widget);
    g_object_unref(widget);
  }
  mirror->controlWidgets.clear();
}

}  // namespace gtkui

void SetControlWidget(win::IDispatch* control, GtkWidget* widget) {
  gtkui::Registry& r = gtkui::Widgets();
  GtkWidget* old = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.widgets.find(control);
    if (it != r.widgets.end()) {
      old = it->second;
      r.widgets.erase(it);
    }
    if (widget) r.widgets[control] = GTK_WIDGET(g_object_ref(widget));
  }
  if (old && old != widget) gtkui::TakeOut(old);
  if (old) g_object_unref(old);
}

}  // namespace DuiLib
