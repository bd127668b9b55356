#include "reelvia/player/external_call.h"

#include <tinyxml.h>

#include <cstring>

#include "platform/utf8.h"

namespace reelvia::player {

bool ParseExternalCall(const std::wstring& request, ExternalCall* call) {
  // Texts keep their blanks (a file name may hold runs of them); the bytes of a name that is
  // not UTF-8 pass through unread (the legacy encoding takes each byte as it is).
  TiXmlBase::SetCondenseWhiteSpace(false);
  TiXmlDocument document;
  document.Parse(win::detail::ToUtf8(request).c_str(), nullptr, TIXML_ENCODING_LEGACY);
  const TiXmlElement* invoke = document.RootElement();
  if (document.Error() || !invoke || std::strcmp(invoke->Value(), "invoke") != 0) return false;
  const char* name = invoke->Attribute("name");
  if (!name || !*name) return false;
  ExternalCall parsed;
  parsed.name = win::detail::FromUtf8(name);
  if (const TiXmlElement* arguments = invoke->FirstChildElement("arguments")) {
    for (const TiXmlElement* a = arguments->FirstChildElement(); a; a = a->NextSiblingElement()) {
      if (std::strcmp(a->Value(), "string") != 0) return false;
      std::string text;
      for (const TiXmlNode* n = a->FirstChild(); n; n = n->NextSibling()) {
        if (const TiXmlText* piece = n->ToText()) text += piece->Value();
      }
      parsed.arguments.push_back(win::detail::FromUtf8(text));
    }
  }
  *call = std::move(parsed);
  return true;
}

}  // namespace reelvia::player
