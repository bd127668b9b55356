#include "faultsend/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "client/core/app_dir.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "platform/codepage.h"
#include "platform/cookies.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace faultsend {

namespace {

constexpr const wchar_t* kRestartStampName = L"faultsend_restart";
constexpr long long kRestartSpacingSeconds = 10 * 60;
constexpr std::size_t kMaxMemberIdLength = 64;
constexpr win::DWORD kCookieBufferLength = 512;

long long WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             win::CurrentClock().WallNow().time_since_epoch())
      .count();
}

}  // namespace

std::string NoteBytes(const std::wstring& email, const std::wstring& qq,
                      const std::wstring& description) {
  return win::ToCodePage(win::CP_THREAD_ACP, email) + "\n" +
         win::ToCodePage(win::CP_THREAD_ACP, qq) + "\n" +
         win::ToCodePage(win::CP_THREAD_ACP, description);
}

bool WriteNote(const std::wstring& path, const std::wstring& email, const std::wstring& qq,
               const std::wstring& description) {
  const std::string bytes = NoteBytes(email, qq, description);
  const int fd = open(core::PathToOs(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool closed = close(fd) == 0;
  return closed && written == bytes.size();
}

std::wstring ReadClientVersion() {
  if (core::GetAppDir().empty()) return L"";
  return std::to_wstring(core::GetVersionNumber());
}

std::wstring ReadMemberId(const std::wstring& url, const std::wstring& cookieName) {
  wchar_t buffer[kCookieBufferLength] = {};
  win::DWORD size = kCookieBufferLength;
  if (!win::InternetGetCookieW(url.c_str(), cookieName.c_str(), buffer, &size)) return L"";
  const std::wstring text = buffer;
  const std::size_t equals = text.find(L'=');
  const std::size_t percent = text.find(L'%');
  if (equals == std::wstring::npos || percent == std::wstring::npos || percent < equals) {
    return L"";
  }
  return text.substr(equals + 1, percent - equals - 1);
}

bool IsPlainMemberId(const std::wstring& id) {
  if (id.empty() || id.size() > kMaxMemberIdLength) return false;
  for (wchar_t c : id) {
    const bool plain = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') ||
                       (c >= L'a' && c <= L'z') || c == L'_' || c == L'-';
    if (!plain) return false;
  }
  return true;
}

std::wstring BuildArchiveName() {
  win::SYSTEMTIME now;
  win::GetLocalTime(&now);
  wchar_t stamp[64];
  std::swprintf(stamp, 64, L"%d_%d_%d_%d_%d_%d_", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  std::wstring name = stamp + ReadClientVersion();
  // The id reaches a file name and the packer's arguments: only a plain one is taken.
  const std::wstring member = ReadMemberId(core::SiteConfig::HomePageUrl(), L"member_id");
  if (IsPlainMemberId(member)) name += L"_" + member;
  return name + L".7z";
}

std::wstring ReadCrashReportDir() { return core::ReadDebugConfigString(L"crashreportdir", L""); }

std::vector<std::wstring> PackArguments(const std::wstring& archive, const std::wstring& note,
                                        const std::wstring& dump) {
  const std::wstring packer = core::GetAppDir() + L"Codec/7za.exe";
  return {packer, L"a", L"-t7z", L"--", archive, note, dump};
}

void RestartClient() {
  const std::wstring client = core::GetAppDir() + L"qiro.exe";
  win::ShellExecuteW(nullptr, L"open", client.c_str(), L"crashreport", nullptr, win::SW_SHOW);
}

bool TakeAutomaticRestart() {
  const std::wstring folder = core::GetTempDir();
  if (folder.empty()) return false;
  const std::string path = core::PathToOs(folder + kRestartStampName);
  const long long now = WallSeconds();
  long long last = 0;
  std::ifstream in(path);
  if (in >> last && now >= last && now - last < kRestartSpacingSeconds) return false;
  in.close();
  std::ofstream out(path, std::ios::trunc);
  out << now << "\n";
  return static_cast<bool>(out);
}

}  // namespace faultsend
