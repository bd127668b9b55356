// The site the launchers serve: its domain, and the tests of the addresses that pages hand
// them.
//
// The domain is [site] domain of the site.ini that the build lays out beside the library (the
// program folder): it names the site in the file manager's menu and decides which pages may
// start the client. Every read goes to the file again.
//
// A page of the site is a page whose address is http or https on the domain or on a host
// below it ("www.example.test" for "example.test"); a domain that is an IP address matches
// only itself. Anything else counts as foreign: another host, a look-alike ("example.test.
// evil.test", "evilexample.test"), another scheme, an address that cannot be read, no address
// at all, or no domain set.
#pragma once

#include <string>

namespace launchers {

// The client's own scheme, opened as "kivoqiro:..." addresses.
inline constexpr const wchar_t* kClientScheme = L"kivoqiro";

// The settings file in use: site.ini in the library's folder unless SetSiteIniPath chose
// another (tests; an empty path goes back to the library's).
std::wstring SiteIniPath();
void SetSiteIniPath(const std::wstring& path);
// [site] domain as written; empty when the file or key is missing.
std::wstring SiteDomain();

// The scheme of "scheme:..." in lower case (two or more letters, digits, '+', '-', '.', the
// first a letter); empty when the text does not begin with one.
std::wstring AddressScheme(const std::wstring& text);
// An address with the scheme http or https.
bool IsWebAddress(const std::wstring& text);
// An address of the client's scheme.
bool IsClientAddress(const std::wstring& text);
// True when `page` is a page of the site of `domain` (see above).
bool IsSitePage(const std::wstring& page, const std::wstring& domain);

}  // namespace launchers
