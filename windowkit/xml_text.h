// Handing TinyXML a text that may come from anywhere: a layout of the skin, a description
// fetched over the network.
//
// TinyXML steps over a character by the byte count its first byte announces, also where the
// text ends inside the character ("<a>\xe0"): it then reads past the text's terminating zero
// and on through whatever memory follows, until it meets a zero byte. So a text goes to it
// only as a copy followed by more zero bytes than the longest character has (XmlParseBuffer):
// wherever such a step ends, it ends on a zero.
#pragma once

#include <tinyxml.h>

#include <string>
#include <string_view>

namespace DuiLib {

// The text's bytes followed by the zero bytes that keep TinyXML within them.
std::string XmlParseBuffer(std::string_view text);

// Parses the text into `document` from such a buffer; answers !document.Error().
bool ParseXmlText(TiXmlDocument& document, std::string_view text,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

// Reads the file (its path as the system takes it) as TiXmlDocument::LoadFile reads one, up
// to a first zero byte with the line ends "\r\n" and "\r" made "\n", and parses it so. False when
// the file cannot be read, is empty or is not well-formed XML; `document` then tells why as
// LoadFile would (ErrorDesc), and holds no element or what TinyXML read before the fault.
bool LoadXmlFile(TiXmlDocument& document, const std::string& path,
                 TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

}  // namespace DuiLib
