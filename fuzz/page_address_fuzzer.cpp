// The launchers' tests of a page's address (launchers/common/site.h): any web page hands its
// address to Navbridge and the plug-in, and only a page of the site may start the client.
// Input: a first line (the site's domain), then the page's address.
#include "fuzz/fuzz_support.h"
#include "launchers/common/site.h"
#include "platform/utf8.h"

namespace {

bool IsHostNameText(const std::wstring& text) {
  if (text.empty() || text[0] == L'.') return false;
  for (wchar_t c : text) {
    if (!((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.')) {
      return false;
    }
  }
  return true;
}

std::wstring UpperAscii(std::wstring text) {
  for (auto& c : text) {
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  }
  return text;
}

void CheckScheme(const std::wstring& text) {
  const std::wstring scheme = launchers::AddressScheme(text);
  if (scheme.empty()) {
    FUZZ_CHECK(!launchers::IsWebAddress(text) && !launchers::IsClientAddress(text));
    return;
  }
  // The scheme is the text's own beginning up to its first colon, in lower case.
  FUZZ_CHECK(scheme.size() >= 2 && text.size() > scheme.size() && text[scheme.size()] == L':');
  FUZZ_CHECK(UpperAscii(text.substr(0, scheme.size())) == UpperAscii(scheme));
  FUZZ_CHECK(scheme.find_first_of(L"ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::wstring::npos);
  FUZZ_CHECK(launchers::IsClientAddress(text) == (scheme == launchers::kClientScheme));
}

void CheckSitePage(const std::wstring& page, const std::wstring& domain) {
  const bool site = launchers::IsSitePage(page, domain);
  // Only a web address can be a page of the site, and only when there is a domain.
  if (site) FUZZ_CHECK(launchers::IsWebAddress(page) && !domain.empty());
  FUZZ_CHECK(!launchers::IsSitePage(page, L""));
  FUZZ_CHECK(launchers::IsSitePage(page, UpperAscii(domain)) == site);
  if (!IsHostNameText(domain)) return;
  // The domain's own pages are the site's, whatever follows the host.
  FUZZ_CHECK(launchers::IsSitePage(L"http://" + domain + L"/" + page, domain));
  FUZZ_CHECK(launchers::IsSitePage(L"https://" + domain + L"?" + page, domain));
  // A host that merely ends with the domain's text is another site, and so is the host that
  // follows a user name made of the domain.
  FUZZ_CHECK(!launchers::IsSitePage(L"http://evil" + domain + L"/" + page, domain));
  if (domain != L"evil.invalid" && domain != L"invalid") {
    FUZZ_CHECK(!launchers::IsSitePage(L"http://" + domain + L"@evil.invalid/", domain));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [first, rest] = qiro_fuzz::FirstLineAndRest(qiro_fuzz::Bytes(data, size));
  const std::wstring domain = win::detail::FromUtf8(first);
  const std::wstring page = win::detail::FromUtf8(rest);
  CheckScheme(page);
  CheckSitePage(page, domain);
  return 0;
}
