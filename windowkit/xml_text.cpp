#include "windowkit/xml_text.h"

#include <cstdio>

namespace DuiLib {

namespace {

// A UTF-8 character has at most 4 bytes (TinyXML's table knows no longer one).
constexpr std::size_t kZeroBytesAfterText = 8;

}  // namespace

std::string XmlParseBuffer(std::string_view text) {
  std::string buffer(text);
  buffer.append(kZeroBytesAfterText, '\0');
  return buffer;
}

bool ParseXmlText(TiXmlDocument& document, std::string_view text, TiXmlEncoding encoding) {
  document.Clear();
  document.ClearError();
  const std::string buffer = XmlParseBuffer(text);
  document.Parse(buffer.c_str(), nullptr, encoding);
  return !document.Error();
}

bool LoadXmlFile(TiXmlDocument& document, const std::string& path, TiXmlEncoding encoding) {
  document.Clear();
  document.ClearError();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr,
                      TIXML_ENCODING_UNKNOWN);
    return false;
  }
  std::string bytes;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, n);
  std::fclose(file);
  if (bytes.empty()) {
    document.SetError(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, nullptr, nullptr,
                      TIXML_ENCODING_UNKNOWN);
    return false;
  }
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    if (bytes[i] != '\r') {
      text.push_back(bytes[i]);
    } else {
      text.push_back('\n');
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
  }
  return ParseXmlText(document, text, encoding);
}

}  // namespace DuiLib
