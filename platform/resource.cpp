#include "platform/resource.h"

#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace win {

namespace {

struct Entry {
  const void* data = nullptr;
  std::size_t size = 0;
};

// A type's key: "#<number>" for a numbered type, the name in capitals for a named one.
std::wstring TypeKey(WORD type) { return L"#" + std::to_wstring(type); }

std::wstring TypeKey(const wchar_t* type) {
  if (IS_INTRESOURCE(type)) return TypeKey(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type)));
  std::wstring key = type;
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
  return key;
}

struct Resources {
  std::mutex mutex;
  // Entries stay where they are once made: the lookups hand out their addresses.
  std::map<std::pair<std::wstring, WORD>, Entry> table;
};

Resources& Table() {
  static Resources* resources = new Resources;  // lives to the process end
  return *resources;
}

void Register(const std::wstring& type, WORD id, const void* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Table().table[{type, id}] = Entry{data, size};
}

const Entry* Find(const std::wstring& type, WORD id, DWORD* error) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  const auto it = Table().table.find({type, id});
  if (it != Table().table.end()) return &it->second;
  const auto sameType = Table().table.lower_bound({type, 0});
  *error = sameType != Table().table.end() && sameType->first.first == type
               ? ERROR_RESOURCE_NAME_NOT_FOUND
               : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

}  // namespace

HRSRC FindResourceW(HMODULE, LPCWSTR name, LPCWSTR type) {
  if (!IS_INTRESOURCE(name) || !type) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  const Entry* entry =
      Find(TypeKey(type), static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)), &error);
  if (!entry) SetLastError(error);
  return reinterpret_cast<HRSRC>(const_cast<Entry*>(entry));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return resource;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? static_cast<DWORD>(reinterpret_cast<const Entry*>(resource)->size) : 0;
}

LPVOID LockResource(HGLOBAL data) {
  return data ? const_cast<void*>(static_cast<const Entry*>(data)->data) : nullptr;
}

namespace detail {

void RegisterResource(WORD type, WORD id, const void* data, std::size_t size) {
  Register(TypeKey(type), id, data, size);
}

void RegisterResource(const wchar_t* type, WORD id, const void* data, std::size_t size) {
  Register(TypeKey(type), id, data, size);
}

bool FindResourceBytes(WORD type, WORD id, const void** data, std::size_t* size) {
  DWORD error = ERROR_SUCCESS;
  const Entry* entry = Find(TypeKey(type), id, &error);
  if (!entry) return false;
  *data = entry->data;
  *size = entry->size;
  return true;
}

}  // namespace detail

}  // namespace win
