// The upload-server configuration, fetched once per start.
//
// FetchServerConfig runs on the statistics thread before its first ping (statistics.h). It
// makes two requests and hands what they bring to the parts that keep it:
//
//   1. GET  http://<config host>/get_servers_qiro, a query-string text of which "filesize="
//      (the photo size limit in MB) and "ftphosts=" ("host:port" of the photo upload server)
//      are read. A key the reply lacks gives an empty value. Only a value of "ftphosts=" with
//      a ":" changes the photo server: host before the first ":", port all after it, and the
//      size limit (0 when "filesize=" has no digits).
//   2. POST http://<upload_api host>/vup/api/get_allowed_list.php with "json=" and the smallest
//      signed object (BuildSignedJsonParam). The reply is a JSON object with the members of
//      ServerConfigResponseKeys; "picture_list" and "video_list" are comma-separated
//      extensions, "check_speed_time" (optional) the speed-test time in seconds.
//
// Either request fails on a transfer failure or an HTTP status of 400 or more, and then
// changes nothing; the second request still runs after a failed first one. A second reply that
// is not a JSON object, whose "result" is not 1 or whose signature is wrong also changes
// nothing, silently. Only a reply that lacks a required member shows the message box
// ("请求异常" / "解释数据失败，可能接口返回已更改。", one button, icon 32); the statistics thread
// waits until it is closed.
//
// Filters. From the extension list "jpg,png" and the display name "相片文件" the filter text is
// "相片文件\*.jpg;*.png\\" (BuildFilterText). The main window keeps that text to route dropped
// files (FileFilterTexts); the file dialogs get its dialog form, every backslash a NUL:
// "相片文件", NUL, "*.jpg;*.png", NUL, NUL (ToDialogFilter). The dialog form is cut to the
// receiving buffer (1,024 UTF-16 units in the photo list, 512 in the video list, each copied
// with one more terminating NUL): patterns are dropped from the end, whole, until it fits, and
// it always ends in its double NUL.
//
// The hosts are settings of the installation (site.ini [hosts] config and upload_api).
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "client/core/net/signing.h"
#include "platform/wintypes.h"

namespace core {

constexpr const wchar_t* kPhotoFilterName = L"相片文件";
constexpr const wchar_t* kVideoFilterName = L"视频文件";
// Sizes of the lists' filter buffers in UTF-16 units.
constexpr std::size_t kPhotoFilterUnits = 1024;
constexpr std::size_t kVideoFilterUnits = 512;

constexpr const wchar_t* kConfigErrorCaption = L"请求异常";
constexpr const wchar_t* kConfigErrorText = L"解释数据失败，可能接口返回已更改。";

// The members of the get_allowed_list reply; "result", "picture_list", "video_list" and
// "signature" are required.
constexpr int kServerConfigResponseKeyCount = 8;
extern const ResponseKey ServerConfigResponseKeys[kServerConfigResponseKeyCount];

// The photo upload server of the get_servers_qiro reply.
struct PhotoServer {
  std::wstring ftpHost;
  std::wstring ftpPort;
  int sizeLimitMb = 0;
};

// Reads a get_servers_qiro reply; true, with `server` filled, when "ftphosts=" holds a ":".
bool ParseServersReply(const std::wstring& reply, PhotoServer* server);

// displayName + "\*." + the extensions with every "," replaced by ";*.", + "\\".
std::wstring BuildFilterText(const std::wstring& extensions, const std::wstring& displayName);
// The dialog form of a filter text (backslashes become NULs), cut so that it and one more
// terminating NUL fit into `bufferUnits` UTF-16 units.
std::wstring ToDialogFilter(const std::wstring& filterText, std::size_t bufferUnits);
// True when `extension` (".png"; compared as given, the caller lower-cases it) is one whole
// pattern of a filter text: ".m" is not in "*.mp4".
bool FilterTextHasExtension(const std::wstring& filterText, const std::wstring& extension);
// The length of a text in UTF-16 units (characters beyond U+FFFF count 2).
std::size_t Utf16Units(const std::wstring& text);

// The main window's video and photo filter texts ("" until the configuration arrives). The
// statistics thread writes them while the user-interface thread reads them for dropped files.
class FileFilterTexts {
 public:
  void SetVideo(const std::wstring& text);
  void SetPhoto(const std::wstring& text);
  std::wstring Video() const;
  std::wstring Photo() const;

 private:
  mutable std::mutex lock_;
  std::wstring video_;
  std::wstring photo_;
};

// Where FetchServerConfig puts what it fetched. Every receiver may be empty (then that value
// is not handed over); each is called on the statistics thread and guards its own data.
struct ServerConfigTargets {
  // The photo upload list's server.
  std::function<void(const PhotoServer& server)> setPhotoServer;
  // The photo upload list's dialog filter, cut to kPhotoFilterUnits.
  std::function<void(const std::wstring& dialogFilter)> setPhotoFileFilter;
  // CVideoUploadList::SetFileFilter: the dialog filter, cut to kVideoFilterUnits.
  std::function<void(const std::wstring& dialogFilter)> setVideoFileFilter;
  // The video upload list's speed-test time.
  std::function<void(long long seconds)> setSpeedTestSeconds;
  // The main window's filter texts.
  FileFilterTexts* filterTexts = nullptr;
  // The program's message box (ShowMessageTip), modal, owned by `owner`.
  std::function<void(win::HWND owner, const std::wstring& caption, const std::wstring& text,
                     int buttons, int icon)>
      showMessage;
  win::HWND owner = nullptr;
};

// The two requests above, on the calling thread.
void FetchServerConfig(const ServerConfigTargets& targets);
// What the second request does with the body of its reply (bytes as received): checks it as
// above and hands its values to `targets`.
void ApplyAllowedListReply(const std::string& body, const ServerConfigTargets& targets);

}  // namespace core
