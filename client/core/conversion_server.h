// The conversion server: the one exchange both of its scripts share, and how its retries run.
//
// The client asks the conversion server twice: once per start for the presets
// (conversion_presets.h, get_climbl_convert_list.php) and once per conversion for a command
// made for that file (client/media/transform_task.h, get_climbl_convert_cmd.php). Both post
// "json=" and the URL-encoded styled text of a signed object to
//   http://<ConversionServerHost()><path>
// and take the reply only when it is one JSON object whose signature verifies and that has
// every required member of the script's key table. A reply whose "result" is not "1" may ask
// for more attempts: "retry" a count and "retry_interval" the gap in milliseconds, both as
// decimal texts. Plain HTTP carries them, so both are bounded: at most kMaxConversionRetries
// more attempts, each at most kMaxConversionRetryGapMs after the last ("retry" "1000" with
// "60000" would otherwise hold the client for hours).
#pragma once

#include <json/json.h>

#include <functional>
#include <string>

#include "client/core/net/signing.h"

namespace core {

constexpr int kMaxConversionRetries = 3;
constexpr int kMaxConversionRetryGapMs = 5000;

// debugon.ini's "converthost" when it is set, else the upload API host of site.ini.
std::wstring ConversionServerHost();

// Signs `request` (SignRequest), posts it to the conversion server at `path` ("/vup/...?")
// and answers 0 with `body` holding the reply's bytes; -1 when the exchange failed (also for a
// stop of the calling thread) or the status was 404. `onUiThread`: the request is made on the
// user-interface thread and gets the short time limit (net/http_client.h).
int PostToConversionServer(const std::wstring& path, Json::Value request, bool onUiThread,
                           std::string* body);
// 0 with `reply` holding the reply when `body` is one JSON object whose signature verifies and
// that has every required member of `keys`; -1 otherwise.
int CheckConversionReply(const std::string& body, const ResponseKey* keys, int keyCount,
                         Json::Value* reply);

// What a checked reply whose "result" is not "1" answers: the count of "retry" (a text that
// starts with digits) up to kMaxConversionRetries, or -1 when it is 0, negative, no such text
// or no string. A "retry_interval" text that starts with digits sets `retryIntervalMs`,
// limited to 0 .. kMaxConversionRetryGapMs; otherwise it is left as it was.
int ConversionRetryAnswer(const Json::Value& reply, int* retryIntervalMs);

// Runs `attempt` (0: done; n > 0: n more attempts are asked for; -1: failed) and then up to n
// more times, each after the gap the last answer named (on the platform clock), until one
// answers 0; later counts do not change n. True when an attempt answered 0. A stop of the
// calling thread ends the attempts at once and sets `stopped` (may be null).
bool RunConversionAttempts(const std::function<int(int* retryIntervalMs)>& attempt, bool* stopped);

}  // namespace core
