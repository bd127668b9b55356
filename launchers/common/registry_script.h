// The registry entries of a COM server, applied at registration and taken back at
// unregistration, as the servers' registry scripts say: every key with its default text and
// named text values, and which keys are shared with other registrations and never removed
// (such as CLSID or AppID). A key that is not shared is removed whole, with everything below.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"

namespace launchers {

struct RegistryEntry {
  std::wstring key;          // below the root, parts joined with '\'
  std::wstring defaultText;  // the key's default value; none when empty
  std::vector<std::pair<std::wstring, std::wstring>> values;  // named text values
  bool shared = false;                                        // never removed
};

// What registration says of an in-process class.
struct ComClassInfo {
  win::CLSID clsid;
  std::wstring name;               // "CVerbkit Class"
  std::wstring progId;             // "Verbkit.CVerbkit.1"
  std::wstring independentProgId;  // "Verbkit.CVerbkit"
  win::GUID typeLib;
  std::vector<std::pair<std::wstring, std::wstring>> classValues;  // of the CLSID key
};

// The keys of such a class: both ProgIDs (with CLSID, and CurVer for the independent one),
// the shared key CLSID and the class's own key with ProgID, VersionIndependentProgID, an empty
// Programmable, InprocServer32 (`modulePath`, apartment threading) and TypeLib.
std::vector<RegistryEntry> ClassEntries(const ComClassInfo& info, const std::wstring& modulePath);

// Creates the keys and writes their values in order; S_OK, or the first failure as an HRESULT
// (later keys are not written).
win::HRESULT ApplyRegistryEntries(win::HKEY root, const std::vector<RegistryEntry>& entries);
// Removes every key that is not shared, whole; keys already gone count as removed. S_OK, or the
// first other failure as an HRESULT.
win::HRESULT RemoveRegistryEntries(win::HKEY root, const std::vector<RegistryEntry>& entries);

}  // namespace launchers
