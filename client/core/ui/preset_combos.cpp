#include "client/core/ui/preset_combos.h"

#include <map>

#include "client/core/conversion_presets.h"

namespace core {
namespace {

void AddItem(DuiLib::CComboUI* combo, const std::wstring& name, const std::wstring& text) {
  auto* item = new DuiLib::CListLabelElementUI;
  item->SetName(name);
  item->SetText(text);
  if (!combo->Add(item)) delete item;
}

}  // namespace

DuiLib::CComboUI* AsCombo(DuiLib::CControlUI* control) {
  return control ? static_cast<DuiLib::CComboUI*>(control->GetInterface(L"Combo")) : nullptr;
}

void FillFormatItems(DuiLib::CComboUI* combo) {
  if (!combo) return;
  combo->RemoveAll();
  IServerConvert* presets = GetServerConvert();
  if (!presets) return;
  for (const auto& format : presets->presets) AddItem(combo, format.first, format.first);
}

void FillSizeItems(DuiLib::CComboUI* combo, const std::wstring& formatKey) {
  if (!combo) return;
  combo->RemoveAll();
  IServerConvert* presets = GetServerConvert();
  if (!presets || formatKey.empty()) return;
  auto format = presets->presets.find(formatKey);
  if (format == presets->presets.end()) return;
  std::map<std::wstring, std::wstring> byDescription;  // the size keys come in ascending order
  for (const auto& size : format->second) byDescription.emplace(size.second.desc, size.first);
  for (const auto& size : byDescription) AddItem(combo, size.second, size.first);
}

int FindComboItem(DuiLib::CComboUI* combo, const std::wstring& value, bool orName) {
  if (!combo) return 0;
  const int count = combo->GetCount();
  for (int i = 0; i < count; ++i) {
    if (combo->GetItemAt(i)->GetText() == value) return i;
  }
  for (int i = 0; orName && i < count; ++i) {
    if (combo->GetItemAt(i)->GetName() == value) return i;
  }
  return 0;
}

std::wstring SelectedItemName(DuiLib::CComboUI* combo) {
  const int index = combo ? combo->GetCurSel() : -1;
  DuiLib::CControlUI* item = index >= 0 ? combo->GetItemAt(index) : nullptr;
  return item ? item->GetName() : std::wstring();
}

void SetComboBorder(DuiLib::CControlUI* combo) {
  if (combo) combo->SetAttributeList(L"bordercolor=\"#FFE3E3E3\" focusbordercolor=\"#FFE3E3E3\"");
}

}  // namespace core
