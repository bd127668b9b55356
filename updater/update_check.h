// The update check: the installed version against the one the update host offers, the update
// description, the advance download of the package, and the updater's statistics ping.
//
// The update host is site.ini's [hosts] update, spoken in the scheme of [update] scheme
// ("http" unless the installation says "https"; libcurl checks certificates and host names).
// It serves the description /qiro2/update/update.xml, the release notes
// /qiro2/update/update.html and the packages. The description is read by position, element
// names playing no part: under the document's root every child element is an item; an item
// with at least seven child elements counts, and of these the first four are the force flag
// (exactly "true"), the offered version (its leading decimal digits), the package's address
// and its MD5 (32 lower-case hex digits). An element without text leaves what an earlier item
// set; each later item overwrites the one before.
//
// CheckForUpdate answers whether something newer is offered; it then has tested the package
// already in the temporary folder against the digest, or downloaded it there in advance. A
// package whose address is not on the update host (its scheme, host and port) offers nothing:
// it is never downloaded, no window shows and no client is ended. Every transfer of the check
// stays on the update host, redirects included (downloader.h).
//
// UpdateInfo and the two versions are process-wide: written by the check before any window
// exists, read by the window and its worker afterwards.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace updater {

struct UpdateInfo {
  bool force = false;       // the update must be installed: the client is ended
  int version = 0;          // the offered version
  std::wstring packageUrl;  // the package's full address
  std::wstring packageMd5;  // expected as 32 lower-case hex digits
};

struct Versions {
  unsigned installed = 0;
  unsigned offered = 0;
};

UpdateInfo& TheUpdateInfo();
Versions& TheVersions();
// Back to the state at start (tests).
void ResetUpdateState();

// ---- the update host ----

// "http" (no setting), "https", or "" for another value (then nothing is fetched).
std::wstring UpdateScheme();
// scheme + "://" + the update host + path.
std::wstring UpdateAddress(const std::wstring& path);
std::wstring DescriptionUrl();   // /qiro2/update/update.xml
std::wstring ReleaseNotesUrl();  // /qiro2/update/update.html
// Whether the address lies on the update host: the same scheme, host and port.
bool IsOnUpdateHost(const std::wstring& address);

// ---- the check ----

// The "qiro" integer of version.ini in the updater's folder; 0 when the file is missing.
unsigned ReadInstalledVersion();
// Downloads the description into the temporary folder's "qiroversion.xml" and reads it: the
// offered version, 0 when it cannot be fetched or read or no item counts (also while the
// private temporary folder is refused).
unsigned FetchOfferedVersion();
// Reads a description file into UpdateInfo (see the top of this file); false when it cannot
// be loaded as XML or holds no element (the parser's text goes to the debug output).
bool ParseUpdateDescription(const std::wstring& path);
// A version text: optional leading blanks and sign, then decimal digits, the rest ignored;
// 0 without digits, for a negative number and for one beyond 2^31 - 1 (which would read as
// newer than anything).
int ParseVersionText(const std::string& text);
// Up to 10 attempts, each deleting the file first: true when one downloaded the whole
// resource (an error page counts). A response from off the update host ends the attempts.
bool DownloadFileWithRetry(const std::wstring& path, const std::wstring& address);
// The check (see the top of this file). With no installed version it shows the box
// "获取版本失败：找不到升级配置文件。" and answers false.
bool CheckForUpdate();
// Its last step, once a newer version is offered: false when the package is not on the update
// host; else the package in the temporary folder stays when its digest matches and is
// downloaded anew otherwise (whatever that gives), and the answer is true.
bool PrepareOfferedPackage();

// The file name a package is saved under in the temporary folder: the last segment of the
// address's path, without query or fragment; "qiro_setup" when that is empty, "." or "..", or
// holds "\", ":" or a control character.
std::wstring FileNameFromUrl(const std::wstring& address);
// Temporary folder + FileNameFromUrl of the offered package; "" while the private temporary
// folder is refused.
std::wstring PackagePath();

// One GET of the statistics address with the code (client/core/statistics.h) on a handle of
// its own; the reply and the result are ignored, and it ends within Limits().pingTimeoutMs.
void SendStatisticsPing(int code);

}  // namespace updater
