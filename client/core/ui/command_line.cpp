#include "client/core/ui/command_line.h"

#include <cstring>

#include "client/core/text.h"
#include "platform/debug.h"
#include "platform/handle.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace core {

namespace {

std::vector<std::wstring> ListValue(const std::wstring& text, const std::wstring& key) {
  std::wstring value;
  ExtractValue(L"&", key, value, text);
  std::vector<std::wstring> list;
  SplitByBar(value, list);
  return list;
}

std::wstring JoinWithBars(const std::vector<std::wstring>& list) {
  std::wstring joined;
  for (const auto& entry : list) joined += entry + L"|";
  return joined;
}

// The escape of a file-name byte that is not UTF-8 (platform/utf8.h): U+DC80 + the byte.
bool IsByteEscape(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// UTF-16 code units of a wide (UTF-32) text. The escapes of bytes that are not UTF-8 go as the
// lone surrogates they are, so that the receiver names the same file; any other surrogate, or a
// value beyond U+10FFFF, goes as U+FFFD (it cannot come from a name and could pair with an
// escape behind it).
std::u16string ToUtf16(const std::wstring& text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<char32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000 && !IsByteEscape(c))) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

CommandLineRequest ParseCommandLine(const std::wstring& text, bool (*updaterRunning)()) {
  CommandLineRequest request;
  if (text.empty()) return request;

  const auto videos = ListValue(text, L"UpFile=");
  if (!videos.empty()) {
    request.kind = CommandLineRequest::kUploadVideos;
    request.value = JoinWithBars(videos);
    return request;
  }

  std::wstring address;
  ExtractValue(L"&", L"play=", address, text);
  if (!address.empty() && win::PathIsURLW(address.c_str())) {
    request.kind = CommandLineRequest::kDownload;
    request.value = address;
    return request;
  }

  const auto photos = ListValue(text, L"picurl=");
  if (!photos.empty()) {
    std::vector<std::wstring> paths;
    for (const auto& entry : photos) {
      if (entry != L"/") paths.push_back(entry);
    }
    request.kind = CommandLineRequest::kUploadPhotos;
    request.value = JoinWithBars(paths);
    return request;
  }

  if (text.find(L"disable_by_updater") != std::wstring::npos && updaterRunning &&
      updaterRunning()) {
    request.kind = CommandLineRequest::kDisableByUpdater;
  }
  return request;
}

bool UpdaterIsRunning() {
  win::HANDLE marker = win::OpenEvent(win::SYNCHRONIZE, win::FALSE, kUpdaterEventName);
  if (!marker) return false;
  win::CloseHandle(marker);
  return true;
}

namespace {

// The debug output's line for a request that acts, so that what reached the client shows.
void Describe(const CommandLineRequest& request) {
  static const wchar_t* const kWhat[] = {nullptr, L"upload videos", L"download", L"upload photos",
                                         L"disable the main window"};
  const wchar_t* what = kWhat[request.kind];
  if (!what) return;
  std::wstring line = L"qiro: command line: " + std::wstring(what);
  if (!request.value.empty()) line += L" " + request.value;
  win::OutputDebugStringW((line + L"\n").c_str());
}

}  // namespace

int HandleCommandLine(const std::wstring& text, ICommandLineTarget& target,
                      bool (*updaterRunning)()) {
  const CommandLineRequest request = ParseCommandLine(text, updaterRunning);
  Describe(request);
  switch (request.kind) {
    case CommandLineRequest::kUploadVideos:
      target.UploadVideos(request.value);
      target.PostStatistics(kStatFilesFromCommandLine);
      break;
    case CommandLineRequest::kDownload:
      target.Download(request.value);
      target.PostStatistics(kStatDownloadFromCommandLine);
      break;
    case CommandLineRequest::kUploadPhotos:
      target.UploadPhotos(request.value);
      target.PostStatistics(kStatFilesFromCommandLine);
      break;
    case CommandLineRequest::kDisableByUpdater:
      target.DisableByUpdater();
      break;
    case CommandLineRequest::kNothing:
      break;
  }
  return 1;
}

std::vector<char> BuildCopyDataBuffer(const std::wstring& text) {
  const std::u16string units = ToUtf16(text);
  if (units.size() + 1 > kCopyDataUnits) return {};
  std::vector<char> buffer(kCopyDataBytes, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    buffer[2 * i] = static_cast<char>(units[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<char>(units[i] >> 8);
  }
  return buffer;
}

std::wstring ReadCopyDataText(const win::COPYDATASTRUCT* data) {
  std::wstring text;
  if (!data || !data->lpData) return text;
  const auto* bytes = static_cast<const unsigned char*>(data->lpData);
  const size_t units = data->cbData / 2;
  for (size_t i = 0; i < units; ++i) {
    char32_t c = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const char32_t low = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000 && !IsByteEscape(c)) {
      c = 0xFFFD;  // an escape stays: it stands for a byte of a file name
    }
    text.push_back(static_cast<wchar_t>(c));
  }
  return text;
}

bool ForwardToFirstInstance(const std::wstring& commandLine) {
  const win::HWND first = win::FindWindowW(kMainWindowClass, kMainWindowTitle);
  if (!first || !win::IsWindow(first)) return false;
  win::ShowWindow(first, win::SW_SHOWNORMAL);
  win::SetForegroundWindow(first);
  if (commandLine.empty()) return false;
  std::vector<char> buffer = BuildCopyDataBuffer(commandLine);
  if (buffer.empty()) {
    win::OutputDebugStringW(L"qiro: command line too long to hand over\n");
    return false;
  }
  win::COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = kCopyDataBytes;
  data.lpData = buffer.data();
  win::SendMessageW(first, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&data));
  return true;
}

}  // namespace core
