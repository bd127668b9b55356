#include "faultsend/faultsend_app.h"

#include "faultsend/faultsend_dlg.h"
#include "platform/file.h"

namespace faultsend {

bool IsDumpArgument(const std::wstring& commandLine) {
  if (commandLine.empty()) return false;
  const win::DWORD attributes = win::GetFileAttributesW(commandLine.c_str());
  if (attributes == win::INVALID_FILE_ATTRIBUTES ||
      (attributes & win::FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  const std::size_t dot = commandLine.rfind(L'.');
  return dot != std::wstring::npos && commandLine.compare(dot + 1, std::wstring::npos, L"dmp") == 0;
}

win::BOOL CfaultsendApp::InitInstance() {
  if (!IsDumpArgument(m_lpCmdLine)) return win::FALSE;
  CfaultsendDlg dialog(m_lpCmdLine);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return win::FALSE;  // the program ends with the dialog
}

}  // namespace faultsend
