// Set-Cookie lines and the cookie store (platform/cookies.h). The site's replies come over
// plain http, so anyone on the path writes these lines; the store file is shared by every
// process of the user.
//
// Input: a first line that is an address, then one Set-Cookie text per line; or a first line
// "store", then the bytes of the store file itself.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/cookies.h"
#include "platform/utf8.h"

namespace {

namespace cookies = win::cookies;

constexpr std::int64_t kNow = 1700000000;
constexpr std::size_t kMaxLines = 8;

bool Transportable(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < 0x20 || c == 0x7F || c == L';') return false;
  }
  return true;
}

// What the store may hold, whoever wrote it.
void CheckStored(const std::vector<cookies::Cookie>& list) {
  for (const cookies::Cookie& c : list) {
    FUZZ_CHECK(!c.domain.empty() && !c.path.empty() && c.path[0] == L'/');
    FUZZ_CHECK(c.session || c.expires > kNow);
  }
}

// The read protocol: no buffer gets the size needed, a small one fails with it, a large one
// gets the text.
void CheckRead(const std::wstring& url) {
  const std::wstring header = cookies::CookieHeader(url);
  win::DWORD size = 0;
  const win::BOOL found = win::InternetGetCookieExW(url.c_str(), nullptr, nullptr, &size,
                                                    win::INTERNET_COOKIE_HTTPONLY, nullptr);
  if (header.empty()) {
    FUZZ_CHECK(!found);
    return;
  }
  FUZZ_CHECK(found && size == header.size() + 1);
  std::vector<wchar_t> small(header.size(), L'#');
  win::DWORD smallSize = static_cast<win::DWORD>(small.size());
  FUZZ_CHECK(!win::InternetGetCookieExW(url.c_str(), nullptr, small.data(), &smallSize,
                                        win::INTERNET_COOKIE_HTTPONLY, nullptr));
  FUZZ_CHECK(win::GetLastError() == win::ERROR_INSUFFICIENT_BUFFER && smallSize == size);
  std::vector<wchar_t> buffer(size, L'#');
  FUZZ_CHECK(win::InternetGetCookieExW(url.c_str(), nullptr, buffer.data(), &size,
                                       win::INTERNET_COOKIE_HTTPONLY, nullptr));
  FUZZ_CHECK(size == header.size() && std::wstring(buffer.data()) == header);
  // Each piece is name=value (or a value alone) as a Cookie header carries it.
  FUZZ_CHECK(header.find(L"; ; ") == std::wstring::npos);
}

void SetCookieLines(const std::string& address, const std::string& rest) {
  const std::wstring url = win::detail::FromUtf8(address);
  const std::vector<std::string> lines = qiro_fuzz::Lines(rest);
  for (std::size_t i = 0; i < lines.size() && i < kMaxLines; ++i) {
    const std::wstring line = win::detail::FromUtf8(lines[i]);
    if (i % 2 == 0) {
      cookies::StoreSetCookie(url, line);
    } else {
      win::InternetSetCookieW(url.c_str(), nullptr, line.c_str());
    }
  }
  const std::vector<cookies::Cookie> list = cookies::List();
  CheckStored(list);
  for (const cookies::Cookie& c : list) {
    // Only what a Cookie header can carry came in through a Set-Cookie line.
    FUZZ_CHECK(Transportable(c.name) && Transportable(c.value));
    FUZZ_CHECK(c.name.find(L'=') == std::wstring::npos);
  }
  CheckRead(url);
}

bool Same(const cookies::Cookie& a, const cookies::Cookie& b) {
  return a.name == b.name && a.value == b.value && a.domain == b.domain &&
         a.hostOnly == b.hostOnly && a.path == b.path && a.session == b.session &&
         (a.session || a.expires == b.expires) && a.secure == b.secure && a.httpOnly == b.httpOnly;
}

void StoreFile(const std::string& bytes) {
  std::ofstream(cookies::GetStoreRoot() + "/cookies.txt", std::ios::binary | std::ios::trunc)
      << bytes;
  const std::vector<cookies::Cookie> before = cookies::List();
  CheckStored(before);

  // A change keeps every readable cookie, and what it stores reads back as it was, whatever
  // characters the fields hold: the name and value any character a Cookie header can carry,
  // the path even the file's own separators. (The escapes of bytes that are not UTF-8 are no
  // characters: no cookie text holds them.)
  const auto carried = [](const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
      const bool surrogate = c >= 0xD800 && c < 0xE000;
      if (Transportable(std::wstring(1, c)) && c != L'=' && !surrogate) out += c;
    }
    return out;
  };
  cookies::Cookie added;
  added.name = carried(win::detail::FromUtf8(bytes.substr(0, 12))) + L"%\\";
  added.value = carried(win::detail::FromUtf8(bytes.substr(bytes.size() / 2, 12))) + L"%0A=";
  added.domain = L"fuzz.kivo.test";
  added.path = L"/p\t%\n" + carried(win::detail::FromUtf8(bytes.substr(0, 8)));
  added.session = false;
  added.expires = kNow + 60;
  FUZZ_CHECK(cookies::Put(added));
  const std::vector<cookies::Cookie> after = cookies::List();
  CheckStored(after);
  const auto holds = [&after](const cookies::Cookie& wanted) {
    for (const cookies::Cookie& c : after) {
      if (Same(c, wanted)) return true;
    }
    return false;
  };
  FUZZ_CHECK(holds(added));
  for (const cookies::Cookie& b : before) {
    const bool replaced = b.name == added.name && b.domain == added.domain && b.path == added.path;
    if (!replaced) FUZZ_CHECK(holds(b));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cookies::SetStoreRoot(qiro_fuzz::TempFolder() + "/cookies");
  cookies::SetClock([] { return kNow; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::remove((cookies::GetStoreRoot() + "/cookies.txt").c_str());
  const auto [first, rest] = qiro_fuzz::FirstLineAndRest(qiro_fuzz::Bytes(data, size));
  if (first == "store") {
    mkdir(cookies::GetStoreRoot().c_str(), 0700);  // the store's folder is the user's alone
    StoreFile(rest);
  } else {
    SetCookieLines(first, rest);
  }
  return 0;
}
