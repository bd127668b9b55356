// The shell's user-interface services on GTK (platform/shell_ui.h's backend).
#pragma once

#include "platform/shell_ui.h"

namespace DuiLib::gtkui {

// - Open dialogs are GTK file choosers with the filter pairs as filters (patterns split at
//   ';', matched without case; "*.*" matches every file) and the filter index chosen; the
//   folder browser is a folder chooser. The message box is a GTK message dialog with the
//   buttons and icon of its type; closing it answers its dismiss button.
// - Each dialog is shown on the user-interface thread while the calling thread runs a modal
//   loop of its messages, its owner disabled meanwhile.
// - Tray icons are GtkStatusIcons (a desktop without a tray host simply shows none). Mouse
//   presses, double clicks and releases on them become the icon's callback message; a balloon
//   becomes the icon's tool-tip.
// - The clipboard text goes to the desktop's clipboard; the user-interface thread reads the
//   desktop's, other threads the process's own.
class GtkShell final : public win::ShellUiBackend {
 public:
  bool ChooseFiles(const win::ShellDialogRecord& request,
                   std::vector<std::wstring>* paths) override;
  bool ChooseFolder(const win::ShellDialogRecord& request, std::wstring* path) override;
  int AskMessageBox(const win::ShellDialogRecord& request) override;
  void OnTrayChanged(const win::TrayIconState& icon, bool removed) override;
  void OnBalloon(const win::TrayIconState& icon) override;
  void OnClipboardText(const std::wstring& text) override;
  bool ReadClipboardText(std::wstring* text) override;
  // Removes every tray icon (user-interface thread; the backend is going away).
  void DropAll();
};

}  // namespace DuiLib::gtkui
