// The update description (updater/update_check.h), fetched from the update host over plain
// http unless the installation says https: anyone on the path writes it. It names the
// version on offer, whether the client must be ended for it, and the package to fetch, whose
// name becomes a file of the temporary folder.
//
// Input: the description file's bytes. Checked against the description's rules, read here
// over the document's nodes: false exactly when there is no root element, and then nothing
// is set; otherwise the last item with seven child elements or more gives each field its
// element has text for, the force flag only for exactly "true", the version only from leading
// digits that fit (as strtoll reads them). The package's file name stays one plain name.
#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "client/core/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"
#include "updater/update_check.h"
#include "windowkit/xml_text.h"

namespace {

// What the rules give: the fields as texts (null: no element with text yet).
struct Expected {
  const char* force = nullptr;
  const char* version = nullptr;
  const char* url = nullptr;
  const char* md5 = nullptr;
};

std::vector<const TiXmlElement*> ChildElements(const TiXmlNode& parent) {
  std::vector<const TiXmlElement*> elements;
  for (const TiXmlNode* node = parent.FirstChild(); node; node = node->NextSibling()) {
    if (const TiXmlElement* element = node->ToElement()) elements.push_back(element);
  }
  return elements;
}

// An element's text: its first child when that is a text node.
const char* TextOf(const TiXmlElement& element) {
  const TiXmlNode* first = element.FirstChild();
  const TiXmlText* text = first ? first->ToText() : nullptr;
  return text ? text->Value() : nullptr;
}

void Apply(const TiXmlElement& root, Expected* expected) {
  for (const TiXmlElement* item : ChildElements(root)) {
    const std::vector<const TiXmlElement*> fields = ChildElements(*item);
    if (fields.size() < 7) continue;
    const char** slots[] = {&expected->force, &expected->version, &expected->url, &expected->md5};
    for (std::size_t i = 0; i < 4; ++i) {
      if (const char* text = TextOf(*fields[i])) *slots[i] = text;
    }
  }
}

// A version as strtoll reads it, kept only when it is a number from 0 to 2^31 - 1.
int VersionOf(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (errno == ERANGE || value < 0 || value > INT_MAX) return 0;
  return static_cast<int>(value);
}

void CheckPackageName(const std::wstring& address) {
  const std::wstring name = updater::FileNameFromUrl(address);
  FUZZ_CHECK(!name.empty() && name != L"." && name != L"..");
  for (wchar_t c : name) FUZZ_CHECK(c != L'/' && c != L'\\' && c != L':' && c >= 0x20 && c != 0x7F);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TiXmlBase::SetCondenseWhiteSpace(false);  // as the updater reads: " true" stays " true"
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = qiro_fuzz::TempFolder() + "/qiroversion.xml";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  updater::ResetUpdateState();
  const bool parsed = updater::ParseUpdateDescription(win::detail::FromUtf8(path));
  const updater::UpdateInfo& info = updater::TheUpdateInfo();

  TiXmlDocument document;
  DuiLib::LoadXmlFile(document, path);
  const TiXmlElement* root = document.RootElement();
  FUZZ_CHECK(parsed == (root != nullptr));
  Expected expected;
  if (root) Apply(*root, &expected);

  FUZZ_CHECK(info.force == (expected.force && std::strcmp(expected.force, "true") == 0));
  FUZZ_CHECK(info.version == (expected.version ? VersionOf(expected.version) : 0));
  FUZZ_CHECK(info.version >= 0);
  FUZZ_CHECK(info.packageUrl == (expected.url ? core::Utf8ToWide(expected.url) : L""));
  FUZZ_CHECK(info.packageMd5 == (expected.md5 ? core::Utf8ToWide(expected.md5) : L""));
  if (expected.version) {
    FUZZ_CHECK(updater::ParseVersionText(expected.version) == info.version);
  }
  CheckPackageName(info.packageUrl);
  updater::ResetUpdateState();
  return 0;
}
