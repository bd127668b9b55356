// Settings that tests and the demo write the way an installer does: registry texts, and a
// site's domain with a registry of the test's own.
#pragma once

#include <string>

#include "platform/registry.h"

namespace launchers::testing {

// Creates the key and writes the text value (`name` null: the default value); false on failure.
bool SetRegistryText(win::HKEY root, const std::wstring& key, const wchar_t* name,
                     const std::wstring& text);
// The text value: "-" when the key is missing, "(none)" when the value is.
std::wstring RegistryText(win::HKEY root, const std::wstring& key, const wchar_t* name = nullptr);

// For its lifetime: the registry in `folder`/registry, and `folder`/site.ini naming `domain` as
// the launchers' site.
class TestSite {
 public:
  explicit TestSite(const std::string& folder, const std::string& domain = "127.0.0.1");
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;
};

}  // namespace launchers::testing
