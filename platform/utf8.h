// UTF-8 conversion of the layer's own strings: wide text in the programs, UTF-8 to the OS.
//
// The conversion for names that go to the OS: file names, command lines, process names (every
// layer uses it for paths). Texts that are not names go through the code pages of
// platform/codepage.h (MultiByteToWideChar and friends), which replace invalid bytes.
//
// Linux file names are bytes and need not be valid UTF-8. So that such a name survives the
// trip to wide text and back, each byte that is not part of a valid UTF-8 sequence becomes
// the lone surrogate U+DC80 + byte, and ToUtf8 writes such a surrogate back as that byte.
// Any other code point that UTF-8 cannot carry (another surrogate, beyond U+10FFFF) is
// written as U+FFFD.
#pragma once

#include <string>

namespace win::detail {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& bytes);

}  // namespace win::detail
