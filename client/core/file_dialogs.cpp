// The file and folder dialogs of file_helpers.h, over the shell's common dialogs.
#include <atomic>
#include <vector>

#include "client/core/file_helpers.h"
#include "platform/message.h"
#include "platform/window.h"

namespace core {
namespace {

constexpr win::DWORD kFileBufferSize = 20800;
constexpr win::DWORD kFolderBufferSize = 260;
constexpr win::UINT kThumbnailViewCommand = 0x702D;
constexpr win::DWORD kOpenFlags = win::OFN_EXPLORER | win::OFN_ALLOWMULTISELECT |
                                  win::OFN_PATHMUSTEXIST | win::OFN_ENABLESIZING |
                                  win::OFN_DONTADDTORECENT;  // 0x2880A00
// All files: description and pattern, each ended by a zero, and one more zero.
constexpr wchar_t kAllFilesFilter[] = L"All Files(*.*)\0*.*\0";

// The view command the hook sends once, on the first notification it gets (0: none pending).
// One such dialog is open at a time.
std::atomic<win::UINT> g_pendingViewCommand{0};

win::UINT_PTR OpenFilesDialogHook(win::HWND dialog, win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == win::WM_NOTIFY) {
    const win::UINT command = g_pendingViewCommand.exchange(0);
    if (command != 0) {
      // The file list is the dialog's child of class "SHELLDLL_DefView".
      win::HWND view = nullptr;
      win::EnumChildWindows(
          dialog,
          [](win::HWND child, win::LPARAM found) -> win::BOOL {
            wchar_t name[64] = {};
            win::GetClassNameW(child, name, 64);
            if (std::wstring(name) != L"SHELLDLL_DefView") return win::TRUE;
            *reinterpret_cast<win::HWND*>(found) = child;
            return win::FALSE;
          },
          reinterpret_cast<win::LPARAM>(&view));
      if (view) win::PostMessageW(view, win::WM_COMMAND, command, 0);
    }
  }
  return 0;
}

int BrowseForFolderCallback(win::HWND window, win::UINT message, win::LPARAM, win::LPARAM data) {
  if (message == win::BFFM_INITIALIZED && data) {
    win::SendMessageW(window, win::BFFM_SETSELECTIONW, win::TRUE, data);
  }
  return 0;
}

bool EndsWithSeparator(const std::wstring& text) {
  return !text.empty() && (text.back() == L'/' || text.back() == L'\\');
}

}  // namespace

bool ShowOpenFilesDialog(win::OPENFILENAMEW* ofn, std::wstring& output, const wchar_t* filter,
                         win::HWND owner, bool thumbnails) {
  if (!ofn) return false;
  std::vector<wchar_t> files(kFileBufferSize, L'\0');
  ofn->lStructSize = sizeof(win::OPENFILENAMEW);
  ofn->hwndOwner = owner;
  ofn->lpstrFilter = filter ? filter : kAllFilesFilter;
  ofn->lpstrFile = files.data();
  ofn->nMaxFile = kFileBufferSize;
  ofn->Flags = kOpenFlags;
  if (thumbnails) {
    ofn->Flags |= win::OFN_ENABLEHOOK;  // 0x2880A20
    ofn->lpfnHook = OpenFilesDialogHook;
    g_pendingViewCommand = kThumbnailViewCommand;
  } else {
    ofn->lpfnHook = nullptr;
    g_pendingViewCommand = 0;
  }
  const bool chosen = win::GetOpenFileNameW(ofn) != 0;
  ofn->lpstrFile = nullptr;  // the buffer goes with this call
  if (!chosen) return false;
  const size_t offset = ofn->nFileOffset;
  if (offset == 0 || offset >= files.size()) return false;
  std::wstring folder(files.data(), offset - 1);
  if (!EndsWithSeparator(folder)) folder += L'/';
  // From the offset on: names, each ended by a zero, up to an empty one.
  for (size_t at = offset; at < files.size() && files[at] != L'\0';) {
    const std::wstring name(files.data() + at);
    output += folder + name + L"|";
    at += name.size() + 1;
  }
  return true;
}

bool BrowseForFolder(win::BROWSEINFOW* info, std::wstring& output, win::HWND owner,
                     const std::wstring& initialFolder) {
  if (!info) return false;
  std::vector<wchar_t> name(kFolderBufferSize, L'\0');
  info->hwndOwner = owner;
  info->pszDisplayName = name.data();
  info->lpszTitle = L"请选择保存目录";
  info->lpfn = BrowseForFolderCallback;
  info->lParam = reinterpret_cast<win::LPARAM>(initialFolder.c_str());
  win::LPITEMIDLIST item = win::SHBrowseForFolderW(info);
  info->pszDisplayName = nullptr;
  info->lParam = 0;
  if (!item) return false;
  std::vector<wchar_t> path(kFolderBufferSize, L'\0');
  const bool ok = win::SHGetPathFromIDListW(item, path.data()) != 0;
  win::ILFree(item);
  if (!ok) return false;
  output = path.data();
  return true;
}

}  // namespace core
