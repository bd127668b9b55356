// Case folding for the names that Windows compares ignoring case (registry keys and values,
// profile sections and keys), independent of the C locale, which here knows only ASCII.
// Folds to upper case ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width
// Latin letters; every other character (CJK included) is its own fold. Also the trimming of
// blanks (spaces and tabs) around names and values.
#pragma once

#include <string>

namespace win::detail {

wchar_t FoldChar(wchar_t c);
std::wstring FoldCase(const std::wstring& text);
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b);
std::wstring TrimBlanks(const std::wstring& text);

}  // namespace win::detail
