// Profiles (ini files): GetPrivateProfileString, GetPrivateProfileInt and
// WritePrivateProfileString with the Windows rules the programs depend on.
//
// Reading:
// - A missing file, section or key answers the default (null = ""), trailing blanks of the
//   default removed; a missing file also sets ERROR_FILE_NOT_FOUND.
// - Lines end at CR LF, LF or a lone CR, and at a NUL byte (which hides nothing after it).
// - Section and key names compare ignoring case and blanks around them; the first section of
//   a name and the first key of a name in it count. Lines beginning with ';' are comments;
//   a line without '=' in a section is a key with an empty value; lines before the first
//   section are ignored.
// - The value is the text after the first '=', blanks (spaces and tabs) around it removed, and
//   one pair of matching quotes ('...' or "...") around the whole value removed.
// - The buffer receives at most size-1 characters and a zero; the answer is the number of
//   characters copied without the zero, so a cut text answers size-1. A size of 0 copies
//   nothing and answers 0.
// - A null section lists the section names, a null key lists the key names of the section:
//   each name followed by a zero and the list by a second zero; the answer counts all but the
//   last zero. A list that does not fit is cut, ends in two zeros and answers size-2. A missing
//   section has an empty key list.
// - GetPrivateProfileInt reads an optional sign and the decimal digits at the start of the
//   value ("12abc" is 12, "-3" is -3 as UINT, "abc" is 0); an empty value or a missing key
//   answers the default. Values wrap modulo 2^32 like the UINT they are.
//
// Writing:
// - WritePrivateProfileString creates the file (in an existing folder) and the section as
//   needed, replaces the key's line or adds it at the end of its section, deletes the key when
//   the value is null and the whole section when the key is null. Every other line of the file
//   is kept byte for byte, and so are its line ends; new lines take the file's first line end
//   (LF in a new file).
// - A section name holding ']', a key holding '=', or any of the three holding a line break is
//   refused (FALSE, ERROR_INVALID_PARAMETER): the file could not read it back. Windows writes
//   such lines anyway.
// - The change is a read-modify-write under an flock of the file's folder, written atomically
//   (temporary file, fsync, rename): concurrent writers of several threads or processes lose
//   nothing, and a reader never sees half a file.
//
// Encoding: files are read as UTF-8 (a byte-order mark is skipped and kept); a file that is not
// valid UTF-8 is read in the ANSI code page instead (GetACP, as Windows reads ini files), and
// new lines are then written in that code page too. UTF-16 ini files are not read.
//
// How it differs from Windows: the file name is a path as it stands (relative names are taken
// from the current folder, not the Windows folder); there is no cache, every call reads the
// file. Thread-safe.
#pragma once

#include "platform/wintypes.h"

namespace win {

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned,
                               DWORD size, LPCWSTR fileName);
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);

// The names the client writes without the W.
inline constexpr auto& GetPrivateProfileString = GetPrivateProfileStringW;
inline constexpr auto& GetPrivateProfileInt = GetPrivateProfileIntW;
inline constexpr auto& WritePrivateProfileString = WritePrivateProfileStringW;

}  // namespace win
