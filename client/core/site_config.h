// The settings of the installation: site.ini in the program folder.
//
// site.ini names every host of the site, the site's cookie domain, the keys agreed with the
// servers and the FTP accounts. Each read goes to the file again (through the profile layer),
// so a changed file is seen at once. Secrets read here are handed to the code that needs them
// and never written to a log.
//
// Tests point the reader at a site.ini of their own with SetPath (the site emulator's fixture
// writes one); an empty path goes back to the program folder's file.
#pragma once

#include <string>

namespace core {

class SiteConfig {
 public:
  // The file in use: the program folder's site.ini unless SetPath chose another.
  static std::wstring Path();
  static void SetPath(const std::wstring& path);

  // The key's text in the section, or `fallback` when the file, section or key is missing.
  static std::wstring GetString(const std::wstring& section, const std::wstring& key,
                                const std::wstring& fallback = L"");
  // The key's integer, or `fallback` when missing or not a number.
  static long long GetInt(const std::wstring& section, const std::wstring& key, long long fallback);

  // "name:port" of a host in [hosts] (main, member, config, upload_api, stats, update,
  // feedback_ftp, upload_ftp), "" when not configured.
  static std::wstring Host(const std::wstring& name);
  // The address of the site's home page, "http://" + the main host + "/": the address for
  // which the member's cookies are read and stored.
  static std::wstring HomePageUrl();
  // [site] domain: the hosts that receive the member's cookies (the domain itself and every
  // host below it).
  static std::wstring CookieDomain();
  // A key of [keys] as bytes (ASCII), "" when missing. "signing" is the request signing key.
  static std::string Key(const std::wstring& name);
};

}  // namespace core
