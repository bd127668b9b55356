#include "client/core/conversion_server.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "client/core/app_dir.h"
#include "client/core/net/http_client.h"
#include "client/core/net/json_reply.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace core {

namespace {

// The number a string member starts with; false for another type or a text without digits
// at its start.
bool LeadingNumber(const Json::Value& reply, const char* name, long long* number) {
  const Json::Value* member = FindMember(reply, name);
  if (!member || !member->isString()) return false;
  const std::string text = member->asString();
  std::size_t digits = 0;
  if (!text.empty() && text[0] == '-') digits = 1;
  if (digits >= text.size() || text[digits] < '0' || text[digits] > '9') return false;
  *number = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

std::wstring ConversionServerHost() {
  const std::wstring host = GetConvertHost();
  return host.empty() ? SiteConfig::Host(L"upload_api") : host;
}

int PostToConversionServer(const std::wstring& path, Json::Value request, bool onUiThread,
                           std::string* body) {
  SignRequest(request);
  HttpClient client;
  HttpRequest http;
  http.onUiThread = onUiThread ? 1 : 0;
  http.url = L"http://" + ConversionServerHost() + path;
  http.isPost = 1;
  http.postData = L"json=" + Utf8ToWide(UrlEncode(StyledJsonText(request)));
  if (client.Perform(http) != 0 || http.status == 404) return -1;
  *body = std::move(http.body);
  return 0;
}

int CheckConversionReply(const std::string& body, const ResponseKey* keys, int keyCount,
                         Json::Value* reply) {
  if (!ParseJsonReply(body, reply) || !VerifySignature(*reply) ||
      !CheckRequiredMembers(keys, *reply, keyCount)) {
    return -1;
  }
  return 0;
}

int ConversionRetryAnswer(const Json::Value& reply, int* retryIntervalMs) {
  long long gap = 0;
  if (retryIntervalMs && LeadingNumber(reply, "retry_interval", &gap)) {
    *retryIntervalMs = static_cast<int>(std::clamp<long long>(gap, 0, kMaxConversionRetryGapMs));
  }
  long long count = 0;
  if (!LeadingNumber(reply, "retry", &count) || count <= 0) return -1;
  return static_cast<int>(std::min<long long>(count, kMaxConversionRetries));
}

bool RunConversionAttempts(const std::function<int(int* retryIntervalMs)>& attempt, bool* stopped) {
  if (stopped) *stopped = false;
  auto stop = [stopped] {
    if (stopped) *stopped = true;
    return false;
  };
  int interval = 0;
  const int more = std::min(attempt(&interval), kMaxConversionRetries);
  if (more == 0) return true;
  for (int i = 0; i < more; ++i) {
    if (win::ThisThreadShouldStop()) return stop();
    const int gap = std::clamp(interval, 0, kMaxConversionRetryGapMs);
    if (gap > 0 && !win::CurrentClock().Sleep(std::chrono::milliseconds(gap))) return stop();
    if (attempt(&interval) == 0) return true;
  }
  if (win::ThisThreadShouldStop()) return stop();
  return false;
}

}  // namespace core
