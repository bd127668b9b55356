// The play page of a download: the address request, the file name made from the title, the
// choice of the target file and the page's part of the log name.
#include <sys/stat.h>

#include <chrono>
#include <cwchar>
#include <iterator>
#include <utility>

#include "client/core/file_helpers.h"
#include "client/core/md5.h"
#include "client/core/net/http_client.h"
#include "client/core/site_config.h"
#include "client/core/task_log.h"
#include "client/core/text.h"
#include "client/core/ui/message_tip.h"
#include "client/transfer/video_download_task.h"
#include "platform/sync.h"

namespace transfer {
namespace {

constexpr const wchar_t* kResolvePath = L"/vup/api/qiro_down_flv.php";
constexpr const wchar_t* kFlv = L".flv";
constexpr size_t kLogPageChars = 64;
constexpr int kMaxNumbered = 9999;

bool Exists(const std::wstring& path) {
  struct stat info {};
  return ::lstat(core::PathToOs(path).c_str(), &info) == 0;
}

bool IsRegularFile(const std::wstring& path) {
  struct stat info {};
  return ::stat(core::PathToOs(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

size_t OsBytes(const std::wstring& text) { return core::PathToOs(text).size(); }

// The text cut at a character so that it takes at most `bytes` bytes as a file name.
std::wstring CutToBytes(const std::wstring& text, size_t bytes) {
  std::wstring cut;
  size_t used = 0;
  for (wchar_t c : text) {
    const size_t size = OsBytes(std::wstring(1, c));
    if (used + size > bytes) break;
    cut.push_back(c);
    used += size;
  }
  return cut;
}

std::wstring WithoutSuffix(const std::wstring& text, const std::wstring& suffix) {
  if (text.size() >= suffix.size() &&
      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return text.substr(0, text.size() - suffix.size());
  }
  return text;
}

// "<folder><name>(n).flv", the name cut so that the file's ".udf" still fits.
std::wstring NumberedFlv(const std::wstring& base, int n) {
  const size_t separator = base.find_last_of(L"/\\");
  const std::wstring folder = separator == std::wstring::npos ? L"" : base.substr(0, separator + 1);
  const std::wstring name = separator == std::wstring::npos ? base : base.substr(separator + 1);
  const std::wstring number = L"(" + std::to_wstring(n) + L")";
  const size_t room = kMaxFileNameBytes - OsBytes(number + kFlv + GetUdfExtension());
  return folder + CutToBytes(name, room) + number + kFlv;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

}  // namespace

std::wstring MediaRequestBody(const std::wstring& pageAddress, std::int64_t t) {
  std::wstring showurl;
  for (wchar_t c : pageAddress) {
    if (c == L'&' || c == L'=' || c == L'+' || c == L'%' || c == L'#' || IsBlank(c)) {
      wchar_t escape[4];
      std::swprintf(escape, 4, L"%%%02X", static_cast<unsigned>(c));
      showurl += escape;
    } else {
      showurl.push_back(c);
    }
  }
  const std::wstring seconds = std::to_wstring(t);
  const std::string key = core::SiteConfig::Key(L"download");
  const std::string token = core::Md5HexOfString(key + core::WideToUtf8(seconds + pageAddress));
  return L"showurl=" + showurl + L"&t=" + seconds + L"&token=" + core::Utf8ToWide(token);
}

bool ResolveMediaUrl(const std::wstring& pageAddress, MediaAddress& out, bool onUiThread) {
  const std::int64_t t = std::chrono::duration_cast<std::chrono::seconds>(
                             win::CurrentClock().WallNow().time_since_epoch())
                             .count();
  core::HttpRequest request;
  request.url = L"http://" + core::SiteConfig::Host(L"upload_api") + kResolvePath;
  request.isPost = 1;
  request.onUiThread = onUiThread ? 1 : 0;
  request.postData = MediaRequestBody(pageAddress, t);
  core::HttpClient client;
  if (client.Perform(request) != 0 || request.status >= 403) return false;
  ReadMediaAddressReply(request.response, out);
  return true;
}

void ReadMediaAddressReply(const std::wstring& reply, MediaAddress& out) {
  // A key counts only where a field begins: the title is the uploader's text and may itself
  // hold "flv=", which must not name the media address.
  std::vector<std::wstring> fields;
  core::SplitWide(fields, reply, L"&");
  const std::pair<std::wstring, std::wstring*> keys[] = {
      {L"title=", &out.title}, {L"flv=", &out.media}, {L"error=", &out.error}};
  bool seen[std::size(keys)] = {};
  for (const std::wstring& field : fields) {
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      const std::wstring& key = keys[i].first;
      if (!seen[i] && field.compare(0, key.size(), key) == 0) {
        *keys[i].second = field.substr(key.size());
        seen[i] = true;
      }
    }
  }
}

std::wstring SanitizeFileName(const std::wstring& title) {
  std::wstring name;
  for (wchar_t c : title) {
    if (c != 0 && std::wcschr(L"\\/:*?\"<>|", c) == nullptr) name.push_back(c);
  }
  if (name.empty()) {
    win::SYSTEMTIME now;
    win::GetLocalTime(&now);
    wchar_t text[64];
    std::swprintf(text, 64, L"%hu-%hu-%hu-%hu-%hu-%hu-unknown", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    name = text;
  }
  // Room for "(n)" and ".flv.udf" within one file name.
  return CutToBytes(name,
                    kMaxFileNameBytes - OsBytes(L"(1)" + std::wstring(kFlv) + GetUdfExtension()));
}

std::wstring GetUdfExtension() { return L".udf"; }

bool ChooseDownloadTarget(VDownloadData& task, win::HWND owner,
                          const std::vector<std::wstring>& taken) {
  const std::wstring udf = GetUdfExtension();
  const std::wstring flv = WithoutSuffix(task.localPath, udf);
  auto takenByOther = [&](const std::wstring& flvPath) {
    for (const std::wstring& path : taken) {
      if (WithoutSuffix(path, udf) == flvPath) return true;
    }
    return false;
  };
  bool renumber = false;
  if (IsRegularFile(flv) && core::GetFileSize64(flv) == task.remoteSize.Get()) {
    if (core::ShowMessageTip(owner, L"重新下载提示",
                             L"文件已经存在,是否重新下载？\n“确定”重新下载，“取消”取消下载。", 2,
                             core::kTipInfo) != core::kTipAnswerOk) {
      return false;
    }
    renumber = true;
  }
  // The member's other file of that name, a partial file of an earlier download and the
  // target of another row are all left alone.
  if (Exists(flv) || Exists(flv + udf) || takenByOther(flv)) renumber = true;
  if (!renumber) return true;
  const std::wstring base = WithoutSuffix(flv, kFlv);
  for (int n = 1; n <= kMaxNumbered; ++n) {
    const std::wstring candidate = NumberedFlv(base, n);
    if (!Exists(candidate) && !Exists(candidate + udf) && !takenByOther(candidate)) {
      task.localPath = candidate + udf;
      return true;
    }
  }
  return false;
}

std::wstring LogPageName(const std::wstring& pageAddress) {
  const size_t slash = pageAddress.rfind(L'/');
  std::wstring name = slash == std::wstring::npos ? pageAddress : pageAddress.substr(slash + 1);
  const size_t html = name.find(L".html");
  if (html != std::wstring::npos && html > 0) name.erase(html);
  for (wchar_t& c : name) {
    if (c == L'.') c = L'-';
  }
  return core::LogNamePart(name).substr(0, kLogPageChars);
}

}  // namespace transfer
