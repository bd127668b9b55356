#include "reelvia/reelvia_app.h"

#include <vector>

#include "platform/file.h"
#include "reelvia/association.h"
#include "reelvia/reelvia_dlg.h"

namespace reelvia {

std::wstring FilePathOf(const std::wstring& commandLine) {
  std::wstring path = commandLine;
  if (!path.empty() && path.front() == L'"') {
    path.erase(0, 1);
    // Only a closing quote goes: a lone quote leaves nothing, never less than nothing.
    if (!path.empty() && path.back() == L'"') path.pop_back();
  }
  return path;
}

void CReelviaApp::RegisterFlvAssociation() {
  std::vector<wchar_t> exe(4096, L'\0');
  const win::DWORD n =
      win::GetModuleFileNameW(nullptr, exe.data(), static_cast<win::DWORD>(exe.size()));
  if (n == 0 || n >= exe.size()) return;
  reelvia::RegisterFlvAssociation(std::wstring(exe.data(), n));
}

win::BOOL CReelviaApp::InitInstance() {
  if (m_lpCmdLine == L"register") {
    RegisterFlvAssociation();
    return win::FALSE;
  }
  RegisterFlvAssociation();
  CReelviaDlg dialog(FilePathOf(m_lpCmdLine));
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  return win::FALSE;
}

}  // namespace reelvia
