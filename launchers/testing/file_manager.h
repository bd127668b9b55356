// The file manager, played for the context-menu extension: a selection of files as a data
// object, and the calls a file manager makes on a right-click and when the user chooses the
// extension's item.
#pragma once

#include <string>
#include <vector>

#include "launchers/testing/library.h"
#include "platform/shellext.h"

namespace launchers::testing {

// A selection as a data object with one reference: CF_HDROP in global memory, a new drop
// handle for each GetData, which the receiver frees (ReleaseStgMedium).
win::IDataObject* MakeSelection(const std::vector<std::wstring>& paths);

// What the file manager saw of the extension.
struct ContextMenuRun {
  win::HRESULT initialized = win::E_FAIL;  // IShellExtInit::Initialize
  win::HRESULT queried = win::E_FAIL;      // IContextMenu::QueryContextMenu
  std::vector<std::wstring> items;         // the menu's texts afterwards
  bool itemHasBitmap = false;              // the extension's item has an unchecked bitmap
  std::wstring helpText;                   // GCS_HELPTEXTW of the item
  win::HRESULT invoked = win::S_FALSE;     // InvokeCommand, when the item was chosen
};

// Builds a context menu holding the file manager's own "Open" (id 1) and "Properties" (id 2),
// lets the extension `clsid` of `server` add its items at position 1 with ids from 100, and,
// with `choose`, chooses the extension's first item. The item is not chosen when the
// extension refused the selection or added nothing.
ContextMenuRun RightClick(const ComServer& server, win::REFCLSID clsid,
                          const std::vector<std::wstring>& paths, bool choose,
                          win::UINT flags = win::CMF_NORMAL);

}  // namespace launchers::testing
