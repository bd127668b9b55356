// The crash report's files, names and helpers: the note, the archive's name, the packer's
// arguments, the member id, the client's version, the report folder, and the restart.
//
// Files lie in the program folder (GetAppDir): the note "user.txt" and the archive
// "%d_%d_%d_%d_%d_%d_<version>[_<member id>].7z" of the local time. The dump comes from the
// client's crash handler (client/core/crash_handler.h), in the private temporary folder.
#pragma once

#include <string>
#include <vector>

namespace faultsend {

// The name of the note in the program folder.
constexpr const wchar_t* kNoteName = L"user.txt";
// The archive's folder on the feedback FTP server when debugon.ini names none.
constexpr const wchar_t* kDefaultReportDir = L"debugreport";

// The note's bytes: e-mail, "\n", QQ number, "\n", description, each in the ANSI code page
// (GBK), with no line end after the last. A character GBK lacks becomes "?".
std::string NoteBytes(const std::wstring& email, const std::wstring& qq,
                      const std::wstring& description);
// Creates or empties the note and writes it whole (mode 0600: it holds the member's contact);
// false when it cannot be created or written.
bool WriteNote(const std::wstring& path, const std::wstring& email, const std::wstring& qq,
               const std::wstring& description);

// The client's version number ("[version] qiro" of version.ini, 0 when the file is missing)
// as decimal text; "" when the program folder cannot be found.
std::wstring ReadClientVersion();
// The text between the first "=" and the first "%" of the cookie `cookieName` that the cookie
// store holds for `url` ("member_id=12345%40site" gives "12345"); "" when there is no "%".
std::wstring ReadMemberId(const std::wstring& url, const std::wstring& cookieName);
// Whether a member id may go into a file name: 1 to 64 of [0-9A-Za-z_-].
bool IsPlainMemberId(const std::wstring& id);
// "%d_%d_%d_%d_%d_%d_" of the local time (the platform's clock), the version, "_" and the
// member id of the site's home page when it is a plain one, ".7z".
std::wstring BuildArchiveName();
// debugon.ini's "crashreportdir" ("" when the file or the key is missing).
std::wstring ReadCrashReportDir();

// The packer's argument vector: Codec/7za of the program folder, "a", "-t7z", "--" (so that
// no path is read as a switch), then the archive, the note and the dump.
std::vector<std::wstring> PackArguments(const std::wstring& archive, const std::wstring& note,
                                        const std::wstring& dump);

// Opens the program folder's "qiro.exe" with "crashreport"; the result is not looked at.
void RestartClient();
// Whether an automatic restart may go ahead: none happened in the last 10 minutes (a stamp
// "faultsend_restart" in the private temporary folder, on the platform's clock). When it may,
// the stamp is renewed. A client that crashes at start thus cannot restart itself in a loop.
bool TakeAutomaticRestart();

}  // namespace faultsend
