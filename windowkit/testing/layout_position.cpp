#include "windowkit/testing/layout_position.h"

#include "platform/codepage.h"
#include "windowkit/uilib.h"

namespace DuiLib::testing {

namespace {

std::string Narrow(const std::wstring& text) { return win::WideToUtf8(text); }

// Visible itself and inside containers that are all visible.
bool Shown(CControlUI* control) {
  for (CControlUI* c = control; c; c = c->GetParent()) {
    if (!c->IsVisible()) return false;
  }
  return true;
}

}  // namespace

bool FindLayoutPosition(const std::wstring& layout, SIZE window, const std::wstring& control,
                        const LayoutState& state, RECT& place, std::string& error) {
  CPaintManagerUI manager;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(layout, nullptr, &manager);
  if (!root) {
    error = Narrow(builder.GetLastErrorMessage());
    return false;
  }
  manager.AttachDialog(root);
  for (const auto* names : {&state.shown, &state.hidden}) {
    for (const std::wstring& name : *names) {
      CControlUI* c = manager.FindControl(name);
      if (!c) {
        error = "no control \"" + Narrow(name) + "\" in the layout";
        return false;
      }
      c->SetVisible(names == &state.shown);
    }
  }
  for (const auto& [name, index] : state.pages) {
    CControlUI* c = manager.FindControl(name);
    auto* tabs = c ? static_cast<CTabLayoutUI*>(c->GetInterface(L"TabLayout")) : nullptr;
    if (!tabs || !tabs->SelectItem(index)) {
      error = "no page " + std::to_string(index) + " of a tab layout \"" + Narrow(name) + "\"";
      return false;
    }
  }
  root->SetPos(RECT{0, 0, window.cx, window.cy});
  CControlUI* target = manager.FindControl(control);
  if (!target) {
    error = "no control \"" + Narrow(control) + "\" in the layout";
    return false;
  }
  place = target->GetPos();
  if (!Shown(target) || place.right <= place.left || place.bottom <= place.top) {
    error = "\"" + Narrow(control) + "\" is not shown";
    return false;
  }
  return true;
}

}  // namespace DuiLib::testing
