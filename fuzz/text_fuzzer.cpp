// The text helpers (client/core/text.h), which every reply, cookie, command line and tool
// output passes through. Input: a first line (a separator or a key), then the text.
#include <cctype>
#include <cstring>
#include <memory>

#include "client/core/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"

namespace {

template <typename String>
String Join(const std::vector<String>& pieces, const String& separator) {
  String joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) joined += (i ? separator : String()) + pieces[i];
  return joined;
}

void CheckUrlCoding(const std::string& bytes) {
  const std::string encoded = core::UrlEncode(bytes);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      FUZZ_CHECK(i + 2 < encoded.size() &&
                 std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                 !std::islower(static_cast<unsigned char>(encoded[i + 1])) &&
                 !std::islower(static_cast<unsigned char>(encoded[i + 2])));
      i += 2;
    } else {
      FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)));
    }
  }
  FUZZ_CHECK(core::UrlDecode(encoded) == bytes);
  FUZZ_CHECK(core::UrlDecodeUpperHex(encoded) == bytes);
  FUZZ_CHECK(core::UrlDecode(bytes).size() <= bytes.size());

  std::string ansi = "untouched";
  if (!core::DecodeUrlUtf8ToAnsi(bytes, ansi)) FUZZ_CHECK(ansi == "untouched");
  std::wstring wide;
  core::DecodeUrlUtf8ToCString(bytes, wide);
}

void CheckConversions(const std::string& bytes) {
  // A file name's bytes survive the trip through wide text, whatever they are.
  const std::wstring name = win::detail::FromUtf8(bytes);
  FUZZ_CHECK(core::PathToOs(name) == bytes);

  const std::string upToZero = bytes.substr(0, bytes.find('\0'));
  const std::wstring text = core::Utf8ToWide(bytes);
  FUZZ_CHECK(text.find(L'\0') == std::wstring::npos);
  if (win::detail::FromUtf8(upToZero) == text) FUZZ_CHECK(core::WideToUtf8(text) == upToZero);

  const std::wstring gbk = core::StdToCString(bytes);
  const std::unique_ptr<char[]> buffer = core::CStringToGbk(gbk);
  if (buffer) FUZZ_CHECK(std::strlen(buffer.get()) <= 2 * gbk.size());
  core::CStringToStd(gbk);
  core::WideToAnsi(text);
  core::AnsiToUtf8(bytes);
  core::Utf8ToAnsi(bytes);
  // What goes to the site is the text itself or nothing, never another text.
  const std::wstring wide = win::detail::FromUtf8(upToZero);
  std::string sent = "untouched";
  if (core::TryWideToMb(wide, sent)) {
    FUZZ_CHECK(core::MbToWide(sent) == wide);
  } else {
    FUZZ_CHECK(sent.empty());
  }
  FUZZ_CHECK(core::WideToMb(wide) == sent);
}

void CheckSplitting(const std::string& first, const std::string& rest) {
  const std::wstring separator = core::Utf8ToWide(first);
  const std::wstring text = win::detail::FromUtf8(rest);
  std::vector<std::wstring> pieces{L"kept"};
  core::SplitWide(pieces, text, separator);
  if (text.empty()) {
    FUZZ_CHECK(pieces == std::vector<std::wstring>{L"kept"});
  } else {
    FUZZ_CHECK(Join(pieces, separator) == text);
    if (separator.empty()) FUZZ_CHECK(pieces.size() == 1);
  }
  std::vector<std::string> narrow;
  core::SplitNarrow(narrow, rest, first);
  if (!rest.empty()) FUZZ_CHECK(Join(narrow, first) == rest);

  std::vector<std::wstring> bars;
  core::SplitByBar(text, bars);
  std::wstring withoutBars;
  for (wchar_t c : text) {
    if (c != L'|') withoutBars += c;
  }
  for (const std::wstring& piece : bars) {
    FUZZ_CHECK(!piece.empty() && piece.find(L'|') == std::wstring::npos);
  }
  FUZZ_CHECK(Join(bars, std::wstring()) == withoutBars);

  // The value runs from the key's first occurrence to the terminator.
  std::wstring value = L"unchanged";
  core::ExtractValue(L"&", separator, value, text);
  const std::size_t at = separator.empty() ? std::wstring::npos : text.find(separator);
  if (at == std::wstring::npos) {
    FUZZ_CHECK(value == L"unchanged");
  } else {
    FUZZ_CHECK(value.find(L'&') == std::wstring::npos);
    FUZZ_CHECK(text.compare(at, separator.size() + value.size(), separator + value) == 0);
    const std::size_t end = at + separator.size() + value.size();
    FUZZ_CHECK(end == text.size() || text[end] == L'&');
  }

  std::wstring blanks = text;
  core::RemoveBlanks(blanks);
  FUZZ_CHECK(blanks.find_first_of(L" \t\r\n") == std::wstring::npos);
  core::IsNumeric(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  const auto [first, rest] = qiro_fuzz::FirstLineAndRest(bytes);
  CheckUrlCoding(bytes);
  CheckConversions(bytes);
  CheckSplitting(first, rest);
  return 0;
}
