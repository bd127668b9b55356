#include "updater/update_check.h"

#include <curl/curl.h>
#include <tinyxml.h>
#include <unistd.h>
#include <wctype.h>

#include <climits>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/net/curl_debug.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/shell_ui.h"
#include "updater/digest.h"
#include "updater/downloader.h"
#include "windowkit/xml_text.h"

namespace updater {

namespace {

constexpr int kDownloadAttempts = 10;
constexpr const wchar_t* kDescriptionFile = L"qiroversion.xml";
constexpr const wchar_t* kFallbackPackageName = L"qiro_setup";
constexpr std::size_t kItemFields = 7;

UpdateInfo g_info;
Versions g_versions;

bool FileExists(const std::wstring& path) {
  return win::GetFileAttributesW(path.c_str()) != win::INVALID_FILE_ATTRIBUTES;
}

void DeleteFileIfAny(const std::wstring& path) { ::unlink(core::PathToOs(path).c_str()); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// A file of the private temporary folder; "" when the folder is refused (then nothing is
// fetched or kept anywhere else).
std::wstring TemporaryFile(const std::wstring& name) {
  const std::wstring folder = core::GetTempDir();
  return folder.empty() ? std::wstring() : folder + name;
}

}  // namespace

UpdateInfo& TheUpdateInfo() { return g_info; }
Versions& TheVersions() { return g_versions; }

void ResetUpdateState() {
  g_info = UpdateInfo();
  g_versions = Versions();
}

// ---- the update host ----

std::wstring UpdateScheme() {
  const std::wstring scheme = Lower(core::SiteConfig::GetString(L"update", L"scheme", L"http"));
  return scheme == L"http" || scheme == L"https" ? scheme : std::wstring();
}

std::wstring UpdateAddress(const std::wstring& path) {
  const std::wstring scheme = UpdateScheme();
  if (scheme.empty()) return std::wstring();
  return scheme + L"://" + core::SiteConfig::Host(L"update") + path;
}

std::wstring DescriptionUrl() { return UpdateAddress(L"/qiro2/update/update.xml"); }
std::wstring ReleaseNotesUrl() { return UpdateAddress(L"/qiro2/update/update.html"); }

bool IsOnUpdateHost(const std::wstring& address) {
  const std::string host = OriginOf(ToGbkString(UpdateAddress(L"/")));
  return !host.empty() && OriginOf(ToGbkString(address)) == host;
}

// ---- the check ----

unsigned ReadInstalledVersion() { return static_cast<unsigned>(core::GetVersionNumber()); }

int ParseVersionText(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return 0;
  }
  return negative ? 0 : static_cast<int>(value);
}

bool ParseUpdateDescription(const std::wstring& path) {
  // " true" must stay " true": the flag is exactly "true".
  TiXmlBase::SetCondenseWhiteSpace(false);
  TiXmlDocument document;
  DuiLib::LoadXmlFile(document, core::PathToOs(path));
  const TiXmlElement* root = document.RootElement();
  if (!root) {
    win::OutputDebugStringA((std::string(document.ErrorDesc()) + "\n").c_str());
    return false;
  }
  for (const TiXmlElement* item = root->FirstChildElement(); item;
       item = item->NextSiblingElement()) {
    std::vector<const TiXmlElement*> fields;
    for (const TiXmlElement* field = item->FirstChildElement();
         field && fields.size() < kItemFields; field = field->NextSiblingElement()) {
      fields.push_back(field);
    }
    if (fields.size() < kItemFields) continue;
    if (const char* text = fields[0]->GetText()) g_info.force = core::Utf8ToAnsi(text) == "true";
    if (const char* text = fields[1]->GetText()) g_info.version = ParseVersionText(text);
    if (const char* text = fields[2]->GetText()) g_info.packageUrl = core::Utf8ToWide(text);
    if (const char* text = fields[3]->GetText()) g_info.packageMd5 = core::Utf8ToWide(text);
  }
  return true;
}

bool DownloadFileWithRetry(const std::wstring& path, const std::wstring& address) {
  for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
    if (FileExists(path)) DeleteFileIfAny(path);
    CurlDownloader downloader;
    downloader.RestrictToOrigin(UpdateAddress(L"/"));
    const int result = downloader.DownloadToFile(path, address);
    if (result == CURLE_OK) return true;
    if (result == kLeftOrigin) return false;
  }
  return false;
}

unsigned FetchOfferedVersion() {
  const std::wstring path = TemporaryFile(kDescriptionFile);
  if (path.empty() || !DownloadFileWithRetry(path, DescriptionUrl())) return 0;
  if (!FileExists(path)) return 0;
  if (!ParseUpdateDescription(path)) return 0;
  return static_cast<unsigned>(g_info.version);
}

bool CheckForUpdate() {
  const unsigned installed = ReadInstalledVersion();
  if (installed == 0) {
    win::MessageBoxW(nullptr, L"获取版本失败：找不到升级配置文件。", L"出错提示",
                     win::MB_OK | win::MB_ICONINFORMATION);
    return false;
  }
  const unsigned offered = FetchOfferedVersion();
  g_versions.installed = installed;
  g_versions.offered = offered;
  return offered > installed && PrepareOfferedPackage();
}

bool PrepareOfferedPackage() {
  if (!IsOnUpdateHost(g_info.packageUrl)) {
    win::OutputDebugStringW(L"updater: the offered package is not on the update host\n");
    return false;
  }
  const std::wstring path = PackagePath();
  if (path.empty()) return false;
  if (FileExists(path)) {
    Md5Digest digest(path, 1);
    if (digest.Compute() && digest.GetDigest() == g_info.packageMd5) return true;
  }
  DownloadFileWithRetry(path, g_info.packageUrl);  // the window's download checks again
  return true;
}

std::wstring FileNameFromUrl(const std::wstring& address) {
  std::wstring path = address.substr(0, address.find_first_of(L"?#"));
  const std::size_t scheme = path.find(L"://");
  if (scheme != std::wstring::npos) {
    const std::size_t slash = path.find(L'/', scheme + 3);
    path = slash == std::wstring::npos ? std::wstring() : path.substr(slash);
  }
  const std::size_t last = path.rfind(L'/');
  const std::wstring name = last == std::wstring::npos ? path : path.substr(last + 1);
  bool usable = !name.empty() && name != L"." && name != L"..";
  for (wchar_t c : name) {
    if (c == L'\\' || c == L':' || c < 0x20 || c == 0x7F) usable = false;
  }
  return usable ? name : kFallbackPackageName;
}

std::wstring PackagePath() { return TemporaryFile(FileNameFromUrl(g_info.packageUrl)); }

void SendStatisticsPing(int code) {
  CURL* curl = curl_easy_init();
  if (!curl) return;
  const std::string url = core::WideToAnsi(core::StatisticsPingUrl(code));
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  core::ConfigureCurlDebug(curl);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, Limits().pingTimeoutMs);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
}

}  // namespace updater
