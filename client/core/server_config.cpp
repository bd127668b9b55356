#include "client/core/server_config.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <cwchar>

#include "client/core/net/http_client.h"
#include "client/core/net/json_reply.h"
#include "client/core/site_config.h"
#include "client/core/text.h"

namespace core {

const ResponseKey ServerConfigResponseKeys[kServerConfigResponseKeyCount] = {
    {true, "result"},          {false, "errormsg"},    {false, "debugmsg"},  {false, "retry"},
    {false, "retry_interval"}, {true, "picture_list"}, {true, "video_list"}, {true, "signature"},
};

namespace {

// The value of `key` in a key=value&key=value text; "" when the text lacks the key.
std::wstring QueryValue(const std::wstring& text, const std::wstring& key) {
  std::wstring value;
  ExtractValue(L"&", key, value, text);
  return value;
}

// The decimal number at the start of a text (after blanks), 0 when there are no digits.
long long LeadingNumber(const std::wstring& text) {
  return std::wcstoll(text.c_str(), nullptr, 10);
}

// A member of the reply as text: a string as it is, a whole number in decimal; false for a
// member of another type, which the reply cannot mean as text.
bool MemberText(const Json::Value& reply, const char* key, std::string* text) {
  text->clear();
  const Json::Value* member = FindMember(reply, key);
  if (!member || member->isString()) {
    if (member) *text = member->asString();
    return true;
  }
  if (member->isInt64()) {
    *text = std::to_string(member->asInt64());
  } else if (member->isUInt64()) {
    *text = std::to_string(member->asUInt64());
  } else {
    return false;
  }
  return true;
}

// True when the exchange completed with a status below 400.
bool Succeeded(HttpClient& client, HttpRequest& request) {
  return client.Perform(request) == 0 && request.status < 400;
}

void ApplyServersReply(const std::wstring& reply, const ServerConfigTargets& targets) {
  PhotoServer server;
  if (ParseServersReply(reply, &server) && targets.setPhotoServer) targets.setPhotoServer(server);
}

void ApplyAllowedList(Json::Value& reply, const ServerConfigTargets& targets) {
  if (!CheckRequiredMembers(ServerConfigResponseKeys, reply, kServerConfigResponseKeyCount)) {
    if (targets.showMessage) {
      targets.showMessage(targets.owner, kConfigErrorCaption, kConfigErrorText, 1, 32);
    }
    return;
  }
  std::string result, pictures, videos, speed;
  if (!MemberText(reply, "result", &result) || !MemberText(reply, "picture_list", &pictures) ||
      !MemberText(reply, "video_list", &videos) || !MemberText(reply, "check_speed_time", &speed)) {
    return;
  }
  if (std::atoll(result.c_str()) != 1) return;
  if (!VerifySignature(reply)) return;

  const std::wstring photo = BuildFilterText(Utf8ToWide(pictures), kPhotoFilterName);
  if (targets.filterTexts) targets.filterTexts->SetPhoto(photo);
  if (targets.setPhotoFileFilter) {
    targets.setPhotoFileFilter(ToDialogFilter(photo, kPhotoFilterUnits));
  }
  const std::wstring video = BuildFilterText(Utf8ToWide(videos), kVideoFilterName);
  if (targets.filterTexts) targets.filterTexts->SetVideo(video);
  if (targets.setVideoFileFilter) {
    targets.setVideoFileFilter(ToDialogFilter(video, kVideoFilterUnits));
  }
  if (FindMember(reply, "check_speed_time") && targets.setSpeedTestSeconds) {
    targets.setSpeedTestSeconds(std::atoll(speed.c_str()));
  }
}

}  // namespace

void ApplyAllowedListReply(const std::string& body, const ServerConfigTargets& targets) {
  Json::Value reply;
  if (ParseJsonReply(body, &reply)) ApplyAllowedList(reply, targets);
}

bool ParseServersReply(const std::wstring& reply, PhotoServer* server) {
  const std::wstring hosts = QueryValue(reply, L"ftphosts=");
  const std::size_t colon = hosts.find(L':');
  if (colon == std::wstring::npos) return false;
  server->ftpHost = hosts.substr(0, colon);
  server->ftpPort = hosts.substr(colon + 1);
  const long long size = LeadingNumber(QueryValue(reply, L"filesize="));
  server->sizeLimitMb = static_cast<int>(std::clamp<long long>(size, INT_MIN, INT_MAX));
  return true;
}

std::wstring BuildFilterText(const std::wstring& extensions, const std::wstring& displayName) {
  std::wstring text = displayName + L"\\*.";
  for (wchar_t c : extensions) {
    if (c == L',') {
      text += L";*.";
    } else {
      text += c;
    }
  }
  return text + L"\\\\";
}

std::size_t Utf16Units(const std::wstring& text) {
  std::size_t units = 0;
  for (wchar_t c : text) units += static_cast<unsigned long>(c) > 0xFFFF ? 2 : 1;
  return units;
}

std::wstring ToDialogFilter(const std::wstring& filterText, std::size_t bufferUnits) {
  std::wstring form = filterText;
  for (wchar_t& c : form) {
    if (c == L'\\') c = L'\0';
  }
  if (Utf16Units(form) + 1 <= bufferUnits) return form;  // with the receiver's NUL

  // Display name, NUL, patterns, NUL, NUL and the receiver's NUL: whole patterns are dropped
  // from the end until that fits.
  const std::size_t nameEnd = form.find(L'\0');
  const std::wstring name = form.substr(0, nameEnd);
  if (nameEnd == std::wstring::npos || Utf16Units(name) + 4 > bufferUnits) {
    return std::wstring(bufferUnits >= 3 ? 2 : 0, L'\0');  // no room for a pair: none
  }
  std::wstring patterns = form.substr(nameEnd + 1);
  patterns.resize(patterns.find(L'\0') == std::wstring::npos ? patterns.size()
                                                             : patterns.find(L'\0'));
  while (Utf16Units(name) + Utf16Units(patterns) + 4 > bufferUnits) {
    const std::size_t last = patterns.rfind(L';');
    patterns.resize(last == std::wstring::npos ? 0 : last);
  }
  return name + L'\0' + patterns + std::wstring(2, L'\0');
}

bool FilterTextHasExtension(const std::wstring& filterText, const std::wstring& extension) {
  if (extension.size() < 2 || extension[0] != L'.') return false;
  // A name such as "x.mp4;*.flv" would otherwise match two entries as one.
  for (wchar_t c : extension) {
    if (c == L';' || c == L'\\' || c == L'*' || c == L'\0') return false;
  }
  const std::wstring pattern = L"*" + extension;
  for (std::size_t at = filterText.find(pattern); at != std::wstring::npos;
       at = filterText.find(pattern, at + 1)) {
    const bool startsEntry = at == 0 || filterText[at - 1] == L';' || filterText[at - 1] == L'\\' ||
                             filterText[at - 1] == L'\0';
    const std::size_t end = at + pattern.size();
    const bool endsEntry = end == filterText.size() || filterText[end] == L';' ||
                           filterText[end] == L'\\' || filterText[end] == L'\0';
    if (startsEntry && endsEntry) return true;
  }
  return false;
}

void FileFilterTexts::SetVideo(const std::wstring& text) {
  std::lock_guard<std::mutex> hold(lock_);
  video_ = text;
}

void FileFilterTexts::SetPhoto(const std::wstring& text) {
  std::lock_guard<std::mutex> hold(lock_);
  photo_ = text;
}

std::wstring FileFilterTexts::Video() const {
  std::lock_guard<std::mutex> hold(lock_);
  return video_;
}

std::wstring FileFilterTexts::Photo() const {
  std::lock_guard<std::mutex> hold(lock_);
  return photo_;
}

void FetchServerConfig(const ServerConfigTargets& targets) {
  HttpClient client;
  HttpRequest request;
  request.url = L"http://" + SiteConfig::Host(L"config") + L"/get_servers_qiro";
  if (Succeeded(client, request)) ApplyServersReply(request.response, targets);

  request.Reset();
  request.url = L"http://" + SiteConfig::Host(L"upload_api") + L"/vup/api/get_allowed_list.php";
  request.isPost = 1;
  request.postData = L"json=" + Utf8ToWide(BuildSignedJsonParam());
  if (Succeeded(client, request)) ApplyAllowedListReply(request.body, targets);
}

}  // namespace core
