// The layout builder on XML texts (windowkit/builder.h): a skin's layouts are files of the
// program folder, and lists build one tree per row from them.
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"
#include "windowkit/uilib.h"

namespace {

using namespace DuiLib;

// Every named control of the tree is known to the paint manager by its name.
void CheckNames(CControlUI* control, const CPaintManagerUI& manager, int depth) {
  const std::wstring name = control->GetName();
  if (!name.empty()) {
    CControlUI* found = manager.FindControl(name);
    FUZZ_CHECK(found != nullptr && found->GetName() == name);
  }
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  if (!container || depth > 200) return;
  for (int i = 0; i < container->GetCount(); ++i) {
    CheckNames(container->GetItemAt(i), manager, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A text that does not begin with '<' would name a file of the skin.
  std::wstring layout = win::detail::FromUtf8(qiro_fuzz::Bytes(data, size));
  const std::size_t first = layout.find_first_not_of(L" \t\r\n\v\f");
  if (first == std::wstring::npos || layout[first] != L'<') layout.insert(0, L"<");

  CPaintManagerUI manager;
  CDialogBuilder builder;
  CControlUI* root = builder.Create(layout, nullptr, &manager);
  if (!root) {
    FUZZ_CHECK(!builder.GetLastErrorMessage().empty());
    return 0;
  }
  CheckNames(root, manager, 0);
  FUZZ_CHECK(manager.AttachDialog(root));
  root->SetPos(RECT{0, 0, 640, 480});
  manager.FindControl(POINT{10, 10});

  // The kept layout makes another, independent tree, here under a container of its own.
  CVerticalLayoutUI parent;
  CControlUI* row = builder.Create(nullptr, nullptr, &parent);
  if (row) {
    FUZZ_CHECK(parent.GetItemAt(0) == row);
    parent.SetPos(RECT{0, 0, 320, 42});
  }
  return 0;
}
