// Resources that a program or library carries in itself: images and other data compiled into
// the binary (the cmake function qiro_resources writes them into a source file), found by
// their type and number, as Windows finds the resources of a module.
//
// FindResourceW, LoadResource, SizeofResource and LockResource read them as on Windows: a
// type is a number (MAKEINTRESOURCE, RT_*) or a name ("FLV_PLAYER", compared without case);
// the data is the binary's own, read-only, and needs no freeing.
//
// Differences from Windows: resources are numbered only (a resource's name is no text); the
// table belongs to the binary, so each copy of this layer (a program, or a shared library
// that carries its own) holds the resources linked into that binary, and the module handle
// given to the lookups is accepted but not used to choose. A bitmap resource is a whole .bmp
// file (its file header included).
#pragma once

#include <cstddef>

#include "platform/global_memory.h"
#include "platform/wintypes.h"

namespace win {

inline LPCWSTR MAKEINTRESOURCEW(WORD id) {
  return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
inline LPCWSTR MAKEINTRESOURCE(WORD id) { return MAKEINTRESOURCEW(id); }
// True for a number made by MAKEINTRESOURCE (a value below 0x10000), false for a text.
inline bool IS_INTRESOURCE(const void* name) {
  return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

// Resource types by number.
constexpr WORD RT_BITMAP_NUMBER = 2;
constexpr WORD RT_RCDATA_NUMBER = 10;

constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

struct HRSRC__;
using HRSRC = HRSRC__*;

// The resource `name` (MAKEINTRESOURCE of its number) of type `type` in this binary; null with
// ERROR_RESOURCE_TYPE_NOT_FOUND when the binary carries nothing of the type,
// ERROR_RESOURCE_NAME_NOT_FOUND when it carries no such number (or a name that is a text).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
inline HRSRC FindResource(HMODULE m, LPCWSTR n, LPCWSTR t) { return FindResourceW(m, n, t); }
// The resource's data as a handle for LockResource; null (ERROR_RESOURCE_DATA_NOT_FOUND) for
// a null resource.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// Its size in bytes; 0 for a null resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// The first byte of the data (read-only: it is the binary's); null for a null handle.
LPVOID LockResource(HGLOBAL data);

namespace detail {

// Adds a resource of this binary; `data` must live as long as the binary (static data). A
// second registration of the same type and number replaces the first. A type by number or by
// name.
void RegisterResource(WORD type, WORD id, const void* data, std::size_t size);
void RegisterResource(const wchar_t* type, WORD id, const void* data, std::size_t size);
// The bytes of a resource; false when this binary carries none of that type and number.
bool FindResourceBytes(WORD type, WORD id, const void** data, std::size_t* size);

}  // namespace detail

}  // namespace win
