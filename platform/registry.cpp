#include "platform/registry.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/filestore.h"
#include "platform/fold.h"

namespace win {

namespace {

constexpr char kHeader[] = "qiro-registry 1";
constexpr int kRootCount = 3;
const char* const kRootFiles[kRootCount] = {"HKEY_CLASSES_ROOT.reg", "HKEY_CURRENT_USER.reg",
                                            "HKEY_LOCAL_MACHINE.reg"};

struct Value {
  std::wstring name;
  DWORD type = REG_NONE;
  std::wstring text;  // REG_SZ, REG_EXPAND_SZ
  std::string bytes;  // every other type (REG_DWORD: 4 bytes, little-endian)
};

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

struct Node {
  std::wstring name;
  std::map<std::wstring, std::unique_ptr<Node>> children;  // by folded name
  std::vector<Value> values;

  Node* Child(const std::wstring& part) const {
    auto it = children.find(detail::FoldCase(part));
    return it == children.end() ? nullptr : it->second.get();
  }
  Node* AddChild(const std::wstring& part) {
    auto& slot = children[detail::FoldCase(part)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = part;
    }
    return slot.get();
  }
  Value* FindValue(const std::wstring& valueName) {
    for (Value& v : values) {
      if (detail::EqualsIgnoreCase(v.name, valueName)) return &v;
    }
    return nullptr;
  }
};

using Path = std::vector<std::wstring>;

Node* Find(Node& root, const Path& path) {
  Node* node = &root;
  for (const std::wstring& part : path) {
    node = node->Child(part);
    if (!node) return nullptr;
  }
  return node;
}

// --- the hive files ---

void Serialize(const Node& node, const std::wstring& path, std::string& out) {
  out += "K\t" + detail::EscapeField(path) + "\n";
  for (const Value& v : node.values) {
    const std::string name = detail::EscapeField(v.name);
    if (IsText(v.type)) {
      out += "S\t" + std::to_string(v.type) + "\t" + name + "\t" + detail::EscapeField(v.text);
    } else if (v.type == REG_DWORD) {
      DWORD d = 0;
      std::memcpy(&d, v.bytes.data(), sizeof d);
      out += "D\t" + name + "\t" + std::to_string(d);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "B\t" + std::to_string(v.type) + "\t" + name + "\t";
      for (const char c : v.bytes) {
        out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kHex[static_cast<unsigned char>(c) & 15]);
      }
    }
    out += "\n";
  }
  for (const auto& entry : node.children) {
    const Node& child = *entry.second;
    Serialize(child, path.empty() ? child.name : path + L"\\" + child.name, out);
  }
}

bool ParseNumber(const std::string& s, unsigned long long max, unsigned long long& n) {
  if (s.empty() || s.size() > 20) return false;
  n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > max) return false;
  }
  return true;
}

bool ParseHex(const std::string& s, std::string& bytes) {
  if (s.size() % 2 != 0) return false;
  for (size_t i = 0; i < s.size(); i += 2) {
    int v = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char c = s[k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    bytes.push_back(static_cast<char>(v));
  }
  return true;
}

bool ParseValue(const std::vector<std::string>& f, Value& v) {
  unsigned long long n = 0;
  if (f[0] == "S" && f.size() == 4) {
    if (!ParseNumber(f[1], 0xFFFFFFFF, n) || !IsText(static_cast<DWORD>(n))) return false;
    v.type = static_cast<DWORD>(n);
    return detail::UnescapeField(f[2], v.name) && detail::UnescapeField(f[3], v.text);
  }
  if (f[0] == "D" && f.size() == 3) {
    if (!ParseNumber(f[2], 0xFFFFFFFF, n)) return false;
    const auto d = static_cast<DWORD>(n);
    v.type = REG_DWORD;
    v.bytes.assign(reinterpret_cast<const char*>(&d), sizeof d);
    return detail::UnescapeField(f[1], v.name);
  }
  if (f[0] == "B" && f.size() == 4) {
    if (!ParseNumber(f[1], 0xFFFFFFFF, n)) return false;
    v.type = static_cast<DWORD>(n);
    if (IsText(v.type) || v.type == REG_DWORD) return false;
    return detail::UnescapeField(f[2], v.name) && ParseHex(f[3], v.bytes);
  }
  return false;
}

bool Parse(const std::string& text, Node& root) {
  const std::vector<std::string> lines = detail::SplitLines(text);
  if (lines.empty()) return true;
  if (lines[0] != kHeader) return false;
  Node* current = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string> f = detail::SplitFields(lines[i]);
    if (f[0] == "K" && f.size() == 2) {
      std::wstring path;
      if (!detail::UnescapeField(f[1], path)) return false;
      current = &root;
      size_t start = 0;
      while (!path.empty() && start <= path.size()) {
        const size_t slash = path.find(L'\\', start);
        const std::wstring part =
            path.substr(start, slash == std::wstring::npos ? slash : slash - start);
        if (part.empty()) return false;
        current = current->AddChild(part);
        if (slash == std::wstring::npos) break;
        start = slash + 1;
      }
      continue;
    }
    Value v;
    if (!current || !ParseValue(f, v) || current->FindValue(v.name)) return false;
    current->values.push_back(std::move(v));
  }
  return true;
}

// --- the root folder ---

std::mutex g_rootMutex;
std::string g_root;  // empty: the default

std::string RootFolder() {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  return g_root.empty() ? detail::UserDataFolder("registry") : g_root;
}

// --- open keys ---

struct OpenKey {
  int root = 0;
  Path path;
  REGSAM access = 0;
};

struct KeyTable {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, OpenKey> keys;
  UINT_PTR next = 0x1000;  // never reused, so a closed handle names nothing
};

KeyTable& Keys() {
  static KeyTable* table = new KeyTable;  // lives to the process end
  return *table;
}

int PredefinedRoot(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  if (key == HKEY_LOCAL_MACHINE) return 2;
  return -1;
}

bool Lookup(HKEY key, OpenKey& out) {
  const int root = PredefinedRoot(key);
  if (root >= 0) {
    out = OpenKey{root, {}, KEY_ALL_ACCESS};
    return true;
  }
  KeyTable& t = Keys();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.keys.find(reinterpret_cast<UINT_PTR>(key));
  if (it == t.keys.end()) return false;
  out = it->second;
  return true;
}

HKEY AddKey(OpenKey key) {
  KeyTable& t = Keys();
  std::lock_guard<std::mutex> lock(t.mutex);
  const UINT_PTR value = t.next;
  t.next += 4;
  t.keys.emplace(value, std::move(key));
  return reinterpret_cast<HKEY>(value);
}

// Splits a sub-key path; false for one that begins with a backslash.
bool SplitSubKey(LPCWSTR subKey, Path& parts) {
  if (!subKey || !*subKey) return true;
  if (*subKey == L'\\') return false;
  std::wstring part;
  for (const wchar_t* p = subKey;; ++p) {
    if (*p == L'\\' || *p == 0) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  return true;
}

// One registry call: the key handle resolved, the hive loaded (and locked for a change).
class Hive {
 public:
  // `write`: take the folder lock for a read-modify-write.
  Hive(HKEY key, bool write) : write_(write) {
    if (!Lookup(key, key_)) {
      status_ = ERROR_INVALID_HANDLE;
      return;
    }
    folder_ = RootFolder();
    file_ = folder_ + "/" + kRootFiles[key_.root];
    if (write_) {
      if (!detail::MakeFolders(folder_, 0700)) {
        status_ = ERROR_CANTWRITE;
        return;
      }
      lock_ = std::make_unique<detail::FolderLock>(folder_);
      if (!lock_->Held()) {
        status_ = ERROR_CANTWRITE;
        return;
      }
    }
    std::string text;
    const detail::ReadStatus read = detail::ReadWholeFile(file_, text);
    if (read == detail::ReadStatus::kError) {
      status_ = ERROR_CANTREAD;
    } else if (!Parse(text, root_)) {
      status_ = ERROR_BADDB;
    } else if (!Find(root_, key_.path)) {
      status_ = ERROR_KEY_DELETED;
    }
  }

  LSTATUS status() const { return status_; }
  const OpenKey& key() const { return key_; }
  Node& root() { return root_; }
  // The node of the handle's own key (present once status() is ERROR_SUCCESS).
  Node* base() { return Find(root_, key_.path); }

  LSTATUS Save() {
    std::string text = std::string(kHeader) + "\n";
    Serialize(root_, L"", text);
    return detail::WriteFileAtomically(file_, text, 0600) ? ERROR_SUCCESS : ERROR_CANTWRITE;
  }

 private:
  bool write_;
  OpenKey key_;
  std::string folder_;
  std::string file_;
  std::unique_ptr<detail::FolderLock> lock_;
  Node root_;
  LSTATUS status_ = ERROR_SUCCESS;
};

std::wstring NameOf(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

LSTATUS CopyValue(const Value& v, DWORD* type, BYTE* data, DWORD* cbData) {
  std::string raw;
  if (IsText(v.type)) {
    raw.assign(reinterpret_cast<const char*>(v.text.c_str()),
               (v.text.size() + 1) * sizeof(wchar_t));
  } else {
    raw = v.bytes;
  }
  if (type) *type = v.type;
  const auto size = static_cast<DWORD>(raw.size());
  if (!cbData) return ERROR_SUCCESS;
  if (data && *cbData < size) {
    *cbData = size;
    return ERROR_MORE_DATA;
  }
  if (data) std::memcpy(data, raw.data(), raw.size());
  *cbData = size;
  return ERROR_SUCCESS;
}

// Deletes the key at `subKey` below `key`: a key without sub-keys, or with `wholeTree` the key
// and everything below it; with `wholeTree` and no sub-key, empties `key` itself.
LSTATUS DeleteKeyAt(HKEY key, LPCWSTR subKey, bool wholeTree) {
  Path parts;
  if (!SplitSubKey(subKey, parts)) return ERROR_BAD_PATHNAME;
  Hive hive(key, true);
  if (hive.status() != ERROR_SUCCESS) return hive.status();
  Path full = hive.key().path;
  full.insert(full.end(), parts.begin(), parts.end());
  Node* node = Find(hive.root(), full);
  if (!node) return ERROR_FILE_NOT_FOUND;
  if (wholeTree && parts.empty()) {
    node->children.clear();
    node->values.clear();
  } else {
    if (full.empty()) return ERROR_ACCESS_DENIED;  // a root
    if (!wholeTree && !node->children.empty()) return ERROR_ACCESS_DENIED;
    const std::wstring last = full.back();
    full.pop_back();
    Find(hive.root(), full)->children.erase(detail::FoldCase(last));
  }
  return hive.Save();
}

}  // namespace

void SetRegistryRoot(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  g_root = folder;
}

std::string GetRegistryRoot() { return RootFolder(); }

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Path parts;
  if (!SplitSubKey(subKey, parts)) return ERROR_BAD_PATHNAME;
  if (parts.empty() && PredefinedRoot(key) >= 0) {
    *result = key;  // as on Windows, a root opened again is the root's own handle
    return ERROR_SUCCESS;
  }
  Hive hive(key, false);
  if (hive.status() != ERROR_SUCCESS) return hive.status();
  Node* node = hive.base();
  for (const std::wstring& part : parts) {
    node = node->Child(part);
    if (!node) return ERROR_FILE_NOT_FOUND;
  }
  OpenKey opened = hive.key();
  opened.path.insert(opened.path.end(), parts.begin(), parts.end());
  opened.access = access;
  *result = AddKey(std::move(opened));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/,
                        DWORD /*options*/, REGSAM access, const void* /*securityAttributes*/,
                        PHKEY result, DWORD* disposition) {
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Path parts;
  if (!SplitSubKey(subKey, parts)) return ERROR_BAD_PATHNAME;
  Hive hive(key, true);
  if (hive.status() != ERROR_SUCCESS) return hive.status();
  Node* base = hive.base();
  Node* node = base;
  bool exists = true;
  for (const std::wstring& part : parts) {
    Node* child = node->Child(part);
    if (!child) {
      exists = false;
      break;
    }
    node = child;
  }
  if (!exists) {
    if ((hive.key().access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
    node = base;
    for (const std::wstring& part : parts) node = node->AddChild(part);
    const LSTATUS saved = hive.Save();
    if (saved != ERROR_SUCCESS) return saved;
  }
  OpenKey opened = hive.key();
  opened.path.insert(opened.path.end(), parts.begin(), parts.end());
  opened.access = access;
  *result = AddKey(std::move(opened));
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* cbData) {
  if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  Hive hive(key, false);
  if (hive.status() != ERROR_SUCCESS) return hive.status();
  if ((hive.key().access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  const Value* v = hive.base()->FindValue(NameOf(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  return CopyValue(*v, type, data, cbData);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD cbData) {
  if (!data && cbData > 0) return ERROR_INVALID_PARAMETER;
  Value v;
  v.name = NameOf(name);
  v.type = type;
  if (IsText(type)) {
    const size_t count = cbData / sizeof(wchar_t);
    std::vector<wchar_t> chars(count);
    if (count > 0) std::memcpy(chars.data(), data, count * sizeof(wchar_t));
    size_t length = 0;
    while (length < count && chars[length] != 0) ++length;
    v.text.assign(chars.data(), length);
  } else if (type == REG_DWORD) {
    if (cbData != sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    v.bytes.assign(reinterpret_cast<const char*>(data), cbData);
  } else if (cbData > 0) {
    v.bytes.assign(reinterpret_cast<const char*>(data), cbData);
  }
  Hive hive(key, true);
  if (hive.status() != ERROR_SUCCESS) return hive.status();
  if ((hive.key().access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  Node* node = hive.base();
  if (Value* old = node->FindValue(v.name)) {
    v.name = old->name;  // the name keeps the case it was first written with
    *old = std::move(v);
  } else {
    node->values.push_back(std::move(v));
  }
  return hive.Save();
}

LSTATUS RegQueryValueW(HKEY key, LPCWSTR subKey, LPWSTR data, LONG* cbData) {
  HKEY opened = nullptr;
  const LSTATUS status = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  DWORD type = REG_NONE;
  DWORD size = cbData ? static_cast<DWORD>(*cbData) : 0;
  LSTATUS result = RegQueryValueExW(opened, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                    cbData ? &size : nullptr);
  RegCloseKey(opened);
  if (result == ERROR_FILE_NOT_FOUND) {
    // As on Windows, a key without a default value reads as an empty text.
    if (cbData && data && *cbData < static_cast<LONG>(sizeof(wchar_t))) {
      *cbData = sizeof(wchar_t);
      return ERROR_MORE_DATA;
    }
    if (data) *data = 0;
    if (cbData) *cbData = sizeof(wchar_t);
    return ERROR_SUCCESS;
  }
  if ((result == ERROR_SUCCESS || result == ERROR_MORE_DATA) && !IsText(type)) {
    return ERROR_INVALID_DATA;
  }
  if (cbData) *cbData = static_cast<LONG>(size);
  return result;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return DeleteKeyAt(key, subKey, false);
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKeyAt(key, subKey, true); }

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  Hive hive(key, true);
  if (hive.status() != ERROR_SUCCESS) return hive.status();
  if ((hive.key().access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  std::vector<Value>& values = hive.base()->values;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (detail::EqualsIgnoreCase(it->name, NameOf(name))) {
      values.erase(it);
      return hive.Save();
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
  if (PredefinedRoot(key) >= 0) return ERROR_SUCCESS;
  KeyTable& t = Keys();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.keys.erase(reinterpret_cast<UINT_PTR>(key)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace win
