// The registry: a file-backed tree of keys and values under three roots, HKEY_CLASSES_ROOT,
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, with the Win32 calls the programs make.
//
// Keys: names are compared ignoring case (the case of the first creation is kept) and paths
// use the backslash; a sub-key path may not begin with one (ERROR_BAD_PATHNAME), and empty
// parts ("a\\\\b", a trailing backslash) are skipped. Values: the unnamed (default) value is
// named by null or "", names are compared ignoring case; types REG_SZ and REG_EXPAND_SZ (text),
// REG_DWORD (exactly 4 bytes, else ERROR_INVALID_PARAMETER) and any other type as raw bytes.
//
// Queries follow RegQueryValueEx: a null data pointer asks for the size (and type); a buffer
// smaller than the data answers ERROR_MORE_DATA with the size needed in *cbData, leaving the
// buffer untouched; a missing value or key answers ERROR_FILE_NOT_FOUND. Sizes are in bytes.
// Text data is counted in wchar_t, which is 4 bytes here: "abc" is 16 bytes with its zero.
//
// Storage: one file per root (HKEY_CLASSES_ROOT.reg, ...) in the registry folder, a UTF-8
// text of escaped, tab-separated records. Every call reads the file again, so a change by
// another process is seen at once; every change is a read-modify-write under an flock of the
// folder, written atomically (temporary file, fsync, rename), so concurrent writers of several
// processes lose nothing and a crash leaves the old or the new tree, never half of one. A
// file that cannot be read back as a tree answers ERROR_BADDB and is never overwritten.
//
// Handles: a key handle names a path, not a node; when another handle or process deletes the
// key, calls on the handle answer ERROR_KEY_DELETED. Access rights are checked as on Windows
// for the values (KEY_QUERY_VALUE to read, KEY_SET_VALUE to set or delete) and for creating a
// new sub-key (KEY_CREATE_SUB_KEY on the parent); ERROR_ACCESS_DENIED otherwise. The roots
// have every right.
//
// How it differs from Windows: HKEY_CLASSES_ROOT is a tree of its own (not a merged view of
// HKLM and HKCU "Software\\Classes"); text values are stored as text, so a value always reads
// back with its terminating zero whatever size it was set with (up to its first zero);
// security attributes, classes and REG_OPTION_VOLATILE are accepted and ignored; there is no
// 32/64-bit view split (KEY_WOW64_* is ignored). Thread-safe.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace win {

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

inline HKEY const HKEY_CLASSES_ROOT =
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(LONG(0x80000000))));
inline HKEY const HKEY_CURRENT_USER =
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(LONG(0x80000001))));
inline HKEY const HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(LONG(0x80000002))));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key; a null or empty sub-key opens `key` itself again (a root answers its
// own predefined handle, as on Windows).
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// Opens the key, creating it and its missing parents first. `securityAttributes` is a
// SECURITY_ATTRIBUTES pointer (or null) and is ignored. *disposition, when given, tells
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, const void* securityAttributes, PHKEY result,
                        DWORD* disposition);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* cbData);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD cbData);
// Reads the default text value of a sub-key (null or "" for `key` itself) into `data`,
// *cbData bytes, as the old RegQueryValue does; the rules of RegQueryValueExW apply.
LSTATUS RegQueryValueW(HKEY key, LPCWSTR subKey, LPWSTR data, LONG* cbData);
// Deletes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED otherwise, and for
// the roots); "" deletes `key` itself.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a sub-key with everything below it; a null sub-key empties `key` (its values and
// sub-keys go, the key stays).
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
LSTATUS RegCloseKey(HKEY key);

// The names the client writes without the W.
inline constexpr auto& RegOpenKeyEx = RegOpenKeyExW;
inline constexpr auto& RegCreateKeyEx = RegCreateKeyExW;
inline constexpr auto& RegQueryValueEx = RegQueryValueExW;
inline constexpr auto& RegSetValueEx = RegSetValueExW;
inline constexpr auto& RegQueryValue = RegQueryValueW;
inline constexpr auto& RegDeleteKey = RegDeleteKeyW;
inline constexpr auto& RegDeleteTree = RegDeleteTreeW;
inline constexpr auto& RegDeleteValue = RegDeleteValueW;

// The folder that holds the registry files (UTF-8 path). Tests point it at a temporary
// folder before their first registry call; the default is UserDataFolder("registry")
// ($XDG_DATA_HOME/qiro/registry or ~/.local/share/qiro/registry). An empty path restores the
// default. Open handles keep working and then see the new folder.
void SetRegistryRoot(const std::string& folder);
std::string GetRegistryRoot();

}  // namespace win
