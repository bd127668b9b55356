// Profile reading (platform/profile.h): an ini file's bytes, then the lookups and the name
// lists the programs make, with buffers large and small. site.ini, version.ini and debugon.ini
// are read so; the files may have been written by anyone who could write the program folder.
#include <cstring>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"
#include "platform/utf8.h"

namespace {

// Every call reads the file again (the layer keeps no cache): a few sizes and names suffice.
constexpr win::DWORD kSmallSizes[] = {1, 2, 3, 8};
constexpr std::size_t kMaxNames = 6;

// A name list (each name and a zero, then a second zero) read with a buffer of `size`
// characters; checks the cut rule against the whole list.
void CheckCutList(const wchar_t* section, const std::wstring& whole, const std::wstring& path) {
  for (win::DWORD size : kSmallSizes) {
    std::vector<wchar_t> buffer(size, L'#');
    const win::DWORD n =
        win::GetPrivateProfileStringW(section, nullptr, L"", buffer.data(), size, path.c_str());
    if (whole.size() + 1 <= size) {
      FUZZ_CHECK(n == whole.size());
    } else {
      FUZZ_CHECK(n == (size >= 2 ? size - 2 : 0));  // cut: it still ends in two zeros
      if (size >= 2) FUZZ_CHECK(buffer[size - 2] == 0);
    }
    FUZZ_CHECK(buffer[n < size ? n : size - 1] == 0);
    FUZZ_CHECK(std::wmemcmp(buffer.data(), whole.data(), n) == 0);
  }
}

// The names of a list read with a large buffer.
std::vector<std::wstring> ReadList(const wchar_t* section, const std::wstring& path,
                                   std::size_t capacity, std::wstring* whole) {
  std::vector<wchar_t> buffer(capacity + 2, L'#');
  const win::DWORD n = win::GetPrivateProfileStringW(
      section, nullptr, L"", buffer.data(), static_cast<win::DWORD>(buffer.size()), path.c_str());
  FUZZ_CHECK(n < buffer.size() - 1 && buffer[n] == 0);
  FUZZ_CHECK(n == 0 || buffer[n - 1] == 0);  // every name ends with its zero
  whole->assign(buffer.data(), n);
  std::vector<std::wstring> names;
  for (std::size_t start = 0; start < n;) {
    const std::size_t end = whole->find(L'\0', start);
    names.push_back(whole->substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// GetPrivateProfileInt's rule: an optional sign, then the digits at the start, modulo 2^32.
win::UINT LeadingNumber(const std::wstring& value) {
  std::size_t i = 0;
  const bool negative = !value.empty() && value[0] == L'-';
  if (!value.empty() && (value[0] == L'-' || value[0] == L'+')) ++i;
  win::UINT number = 0;
  for (; i < value.size() && value[i] >= L'0' && value[i] <= L'9'; ++i) {
    number = number * 10 + static_cast<win::UINT>(value[i] - L'0');
  }
  return negative ? 0u - number : number;
}

void CheckKey(const std::wstring& section, const std::wstring& key, const std::wstring& path,
              std::size_t capacity) {
  std::vector<wchar_t> buffer(capacity + 2, L'#');
  const auto size = static_cast<win::DWORD>(buffer.size());
  // Two different defaults: a key that was listed is found, so both answer its value.
  const win::DWORD n = win::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"\x01",
                                                     buffer.data(), size, path.c_str());
  const std::wstring value(buffer.data(), n);
  FUZZ_CHECK(buffer[n] == 0);
  std::vector<wchar_t> other(capacity + 2, L'#');
  const win::DWORD m = win::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"\x02",
                                                     other.data(), size, path.c_str());
  FUZZ_CHECK(std::wstring(other.data(), m) == value);

  for (win::DWORD small : kSmallSizes) {
    std::vector<wchar_t> cut(small, L'#');
    const win::DWORD c = win::GetPrivateProfileStringW(section.c_str(), key.c_str(), L"",
                                                       cut.data(), small, path.c_str());
    FUZZ_CHECK(c == (value.size() < small ? value.size() : small - 1));
    FUZZ_CHECK(cut[c] == 0 && std::wmemcmp(cut.data(), value.data(), c) == 0);
  }
  const win::UINT number =
      win::GetPrivateProfileIntW(section.c_str(), key.c_str(), 77, path.c_str());
  FUZZ_CHECK(number == (value.empty() ? 77u : LeadingNumber(value)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = qiro_fuzz::TempFolder() + "/profile.ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::wstring path = win::detail::FromUtf8(file);
  // No text of the file is longer than the file (a byte or more per character).
  const std::size_t capacity = size + 2;

  std::wstring whole;
  const std::vector<std::wstring> sections = ReadList(nullptr, path, capacity, &whole);
  CheckCutList(nullptr, whole, path);
  // A name holding a zero cannot be asked for by name; such files are listed only.
  if (std::memchr(data, 0, size)) return 0;
  for (std::size_t s = 0; s < sections.size() && s < kMaxNames; ++s) {
    const std::vector<std::wstring> keys = ReadList(sections[s].c_str(), path, capacity, &whole);
    CheckCutList(sections[s].c_str(), whole, path);
    for (std::size_t k = 0; k < keys.size() && k < kMaxNames; ++k) {
      CheckKey(sections[s], keys[k], path, capacity);
    }
  }
  // A section nobody wrote (no name in the file holds \x01) answers the default, cut.
  if (std::memchr(data, 1, size)) return 0;
  std::vector<wchar_t> none(4, L'#');
  FUZZ_CHECK(win::GetPrivateProfileStringW(L"\x01none", L"key", L"default  ", none.data(), 4,
                                           path.c_str()) == 3);
  FUZZ_CHECK(std::wstring(none.data()) == L"def");
  return 0;
}
