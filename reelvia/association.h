// The player's `.flv` association in our registry (platform/registry.h), which the shell's
// "open" of a document follows (platform/shell.h), so that a `.flv` file opened through the
// shell plays in the player. The desktop's own associations are not written.
//
// What is written, all default values unless named, and only where it differs:
//   1. HKCR\.flv = "FlashVideo.KivoFlashVideo"
//   2. HKCR\FlashVideo.KivoFlashVideo\shell\open\command = "<exe>" "%1"
//   3. HKCR\FlashVideo.KivoFlashVideo\DefaultIcon = "<exe>",1
//   4. HKCR\Applications\KivoReelvia.exe\shell\Open\command = "<exe>" "%1", only when the
//      key is not there yet: an existing one stays as it is
//   5. HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\FileExts\.flv, value
//      "Application" = "KivoReelvia.exe"
// When anything of 1, 2, 3 or 5 was written, the shell is told that associations changed
// (SHChangeNotify SHCNE_ASSOCCHANGED, flush). A key of 1 to 3 that can be neither opened nor
// created (a damaged registry file among them) leaves the rest unwritten and nobody told;
// failures are not reported further. "KivoReelvia.exe" is a registry name only: the commands
// hold the program's real path, whatever its file name.
#pragma once

#include <string>

namespace reelvia {

inline constexpr const wchar_t* kFlvProgId = L"FlashVideo.KivoFlashVideo";
inline constexpr const wchar_t* kApplicationName = L"KivoReelvia.exe";

// Writes the association for the program at `exe` (a full path, at most 260 characters; a
// longer one writes nothing). True when something was written (and the shell told).
bool RegisterFlvAssociation(const std::wstring& exe);

}  // namespace reelvia
