// The video download's outside texts (client/transfer/video_download_task.h): the play page's
// address, which a web page hands over through a kivoqiro: address, and the address request's
// reply "title=...&flv=...&error=...", which comes over plain http. The title becomes a file
// name, the page a request body and a part of the log's name.
//
// Input: a first line, the page address (its bytes, as a command line carries them), then the
// reply's body as received. Checked: a reply in the site's form reads back as the values it
// was made of, whatever the title holds; a value is the rest of the first field its key
// begins, never past an "&", and a key that begins no field leaves its value alone; the file
// name and the log name part keep to their rules; the request body carries the page whole, in
// its one field, with the token of its time and page.
#include "client/core/md5.h"
#include "client/core/text.h"
#include "client/transfer/video_download_task.h"
#include "fuzz/fuzz_site.h"
#include "platform/utf8.h"

namespace {

constexpr std::int64_t kRequestTime = 1700000000;

std::vector<std::wstring> Fields(const std::wstring& text) { return qiro_fuzz::Pieces(text, L'&'); }

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

void CheckReply(const std::wstring& reply) {
  transfer::MediaAddress read;
  read.title = read.media = read.error = L"kept&";
  transfer::ReadMediaAddressReply(reply, read);
  // A value is the rest of the first field its key begins, or stays as it was.
  const std::vector<std::wstring> fields = Fields(reply);
  const std::pair<std::wstring, const std::wstring*> values[] = {
      {L"title=", &read.title}, {L"flv=", &read.media}, {L"error=", &read.error}};
  for (const auto& [key, value] : values) {
    const std::wstring* field = nullptr;
    for (const std::wstring& f : fields) {
      if (!field && StartsWith(f, key)) field = &f;
    }
    FUZZ_CHECK(*value == (field ? field->substr(key.size()) : L"kept&"));
    if (field) FUZZ_CHECK(value->find(L'&') == std::wstring::npos);
  }

  // The site's own form: the three fields in their order, whatever the title holds.
  if (fields.size() == 3 && StartsWith(fields[0], L"title=") && StartsWith(fields[1], L"flv=") &&
      StartsWith(fields[2], L"error=")) {
    FUZZ_CHECK(read.title == fields[0].substr(6));
    FUZZ_CHECK(read.media == fields[1].substr(4));
    FUZZ_CHECK(read.error == fields[2].substr(6));
  }

  // The title as a file name: no separator or character a file name must not hold, room for
  // "(n)" and ".flv.udf", and nothing but the title's own characters (when it had any left).
  const std::wstring name = transfer::SanitizeFileName(read.title);
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name.find_first_of(std::wstring(L"\\/:*?\"<>|") + L'\0') == std::wstring::npos);
  FUZZ_CHECK(core::PathToOs(name + L"(1).flv.udf").size() <= transfer::kMaxFileNameBytes);
  std::wstring kept;
  for (wchar_t c : read.title) {
    if (c != L'\0' && std::wstring(L"\\/:*?\"<>|").find(c) == std::wstring::npos) kept += c;
  }
  if (!kept.empty()) FUZZ_CHECK(StartsWith(kept, name));
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

void CheckPage(const std::string& line) {
  const std::string bytes = line.substr(0, line.find('\0'));  // an argument ends at a zero
  const std::wstring page = win::detail::FromUtf8(bytes);

  const std::wstring part = transfer::LogPageName(page);
  FUZZ_CHECK(part.size() <= 64);
  FUZZ_CHECK(part.find_first_of(std::wstring(L"/\\") + L'\0') == std::wstring::npos);

  // "showurl=<page>&t=<seconds>&token=<md5>": the page cannot add or end a field.
  const std::wstring body = transfer::MediaRequestBody(page, kRequestTime);
  const std::vector<std::wstring> fields = Fields(body);
  FUZZ_CHECK(fields.size() == 3);
  if (fields.size() != 3) return;
  FUZZ_CHECK(StartsWith(fields[0], L"showurl="));
  FUZZ_CHECK(fields[1] == L"t=" + std::to_wstring(kRequestTime));
  std::wstring decoded;
  const std::wstring showurl = fields[0].substr(8);
  for (std::size_t i = 0; i < showurl.size(); ++i) {
    const wchar_t c = showurl[i];
    FUZZ_CHECK(std::wstring(L"=+# \t\r\n").find(c) == std::wstring::npos);
    if (c != L'%') {
      decoded += c;
      continue;
    }
    const int high = i + 1 < showurl.size() ? HexDigit(showurl[i + 1]) : -1;
    const int low = i + 2 < showurl.size() ? HexDigit(showurl[i + 2]) : -1;
    FUZZ_CHECK(high >= 0 && low >= 0);
    if (high < 0 || low < 0) return;
    decoded += static_cast<wchar_t>(high * 16 + low);
    i += 2;
  }
  FUZZ_CHECK(decoded == page);
  if (win::detail::ToUtf8(page) == bytes && core::Utf8ToWide(bytes) == page) {
    FUZZ_CHECK(fields[2] ==
               L"token=" + core::Utf8ToWide(core::Md5HexOfString(
                               qiro_fuzz::kDownloadKey + std::to_string(kRequestTime) + bytes)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qiro_fuzz::UseFuzzSiteIni();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [page, body] = qiro_fuzz::FirstLineAndRest(qiro_fuzz::Bytes(data, size));
  CheckPage(page);
  // The HTTP client's reading of a body: UTF-8 up to a first zero byte.
  CheckReply(core::Utf8ToWide(body));
  return 0;
}
