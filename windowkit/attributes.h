// The value formats of layout attributes, shared by the dialog builder, the controls'
// SetAttribute and the test driver.
//
//   colour   "#AARRGGBB" (kept exactly, alpha included) or "#RRGGBB" (opaque, alpha FF);
//            "0x" may stand in place of "#"
//   rect     "left,top,right,bottom"          size  "cx,cy"          bool  "true" / "false"
//   int      decimal, optionally negative
//
// An attribute list is a run of name="value" pairs separated by blanks; a value may also be
// quoted with single quotes, and a value quoted one way may hold the other quote character.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

namespace DuiLib {

bool ParseColor(const std::wstring& text, win::DWORD& colour);
bool ParseRect(const std::wstring& text, win::RECT& rect);
bool ParseSize(const std::wstring& text, win::SIZE& size);
bool ParseBool(const std::wstring& text, bool& value);
bool ParseInt(const std::wstring& text, int& value);

// "#AARRGGBB" with upper-case digits: the form the test driver and the tree dump print.
std::wstring FormatColor(win::DWORD colour);

// Splits an attribute list; false (and no pairs) when it is malformed.
bool ParseAttributeList(const std::wstring& list,
                        std::vector<std::pair<std::wstring, std::wstring>>& pairs);

// Case-insensitive comparison of ASCII names (attribute, class and control names).
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

// UTF-8 (the layout files' encoding) to and from the programs' wide text. Invalid bytes
// become U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace DuiLib
