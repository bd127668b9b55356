#include "reelvia/association.h"

#include <cwchar>

#include "platform/registry.h"
#include "platform/shell.h"

namespace reelvia {

namespace {

constexpr std::size_t kMaxPath = 260;
constexpr win::REGSAM kAccess = win::KEY_SET_VALUE | win::KEY_QUERY_VALUE;

// An open key of HKCR or HKCU for setting and querying, created when it cannot be opened.
class Key {
 public:
  Key(win::HKEY root, const std::wstring& path) {
    if (win::RegOpenKeyExW(root, path.c_str(), 0, kAccess, &key_) != win::ERROR_SUCCESS) {
      key_ = nullptr;
      if (win::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, kAccess, nullptr, &key_,
                               nullptr) != win::ERROR_SUCCESS) {
        key_ = nullptr;
      }
    }
  }
  ~Key() {
    if (key_) win::RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool Open() const { return key_ != nullptr; }

  // The text value (null: the default one); "" when it is missing or not text.
  std::wstring Get(const wchar_t* name) const {
    win::DWORD type = 0;
    win::DWORD size = 0;
    if (win::RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) != win::ERROR_SUCCESS ||
        type != win::REG_SZ || size == 0) {
      return std::wstring();
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<win::DWORD>(text.size() * sizeof(wchar_t));
    if (win::RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<win::BYTE*>(text.data()),
                              &size) != win::ERROR_SUCCESS) {
      return std::wstring();
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    return text;
  }

  // Sets the text when it differs (compared with case); true when it was written.
  bool SetIfDifferent(const wchar_t* name, const std::wstring& text) {
    if (Get(name) == text) return false;
    return win::RegSetValueExW(
               key_, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(text.c_str()),
               static_cast<win::DWORD>((text.size() + 1) * sizeof(wchar_t))) == win::ERROR_SUCCESS;
  }

 private:
  win::HKEY key_ = nullptr;
};

bool KeyExists(win::HKEY root, const std::wstring& path) {
  win::HKEY key = nullptr;
  if (win::RegOpenKeyExW(root, path.c_str(), 0, win::KEY_QUERY_VALUE, &key) != win::ERROR_SUCCESS) {
    return false;
  }
  win::RegCloseKey(key);
  return true;
}

}  // namespace

bool RegisterFlvAssociation(const std::wstring& exe) {
  if (exe.empty() || exe.size() > kMaxPath) return false;
  const std::wstring open = L"\"" + exe + L"\" \"%1\"";
  const std::wstring progId = kFlvProgId;
  bool changed = false;
  {
    Key extension(win::HKEY_CLASSES_ROOT, L".flv");
    if (!extension.Open()) return false;
    changed |= extension.SetIfDifferent(nullptr, progId);
  }
  {
    // Compared too, so that a program that moved is written again.
    Key command(win::HKEY_CLASSES_ROOT, progId + L"\\shell\\open\\command");
    if (!command.Open()) return false;
    changed |= command.SetIfDifferent(nullptr, open);
  }
  {
    Key icon(win::HKEY_CLASSES_ROOT, progId + L"\\DefaultIcon");
    if (!icon.Open()) return false;
    changed |= icon.SetIfDifferent(nullptr, L"\"" + exe + L"\",1");
  }
  const std::wstring application =
      std::wstring(L"Applications\\") + kApplicationName + L"\\shell\\Open\\command";
  if (!KeyExists(win::HKEY_CLASSES_ROOT, application)) {
    Key command(win::HKEY_CLASSES_ROOT, application);
    if (command.Open()) command.SetIfDifferent(nullptr, open);
  }
  {
    Key fileExts(win::HKEY_CURRENT_USER,
                 L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.flv");
    if (fileExts.Open()) changed |= fileExts.SetIfDifferent(L"Application", kApplicationName);
  }
  if (changed) win::SHChangeNotify(win::SHCNE_ASSOCCHANGED, win::SHCNF_FLUSH, nullptr, nullptr);
  return changed;
}

}  // namespace reelvia
