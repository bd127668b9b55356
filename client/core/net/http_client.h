// The HTTP client: one exchange at a time over a libcurl easy handle.
//
// The caller fills an HttpRequest (url; postData with isPost = 1 for a POST, already
// form-encoded; sendCookie = 0 where the member's session must not go), calls
// HttpClient::Perform on its own thread and reads the answer, `status` and `response`.
//
// Addresses and POST bodies go out as GBK bytes. A request whose address or body holds a
// character that GBK cannot write is never sent: Perform answers kUnwritableAddressCode or
// kUnwritableFormCode with a text saying so in errorText (not a network error). The reply body
// is kept as bytes in `body` and decoded from UTF-8 into `response` (up to its first zero
// byte); header lines collect in `headers`. The member's cookies (the session text of LoginSession,
// else what the cookie store holds for the site's home page) are attached only to hosts inside the
// site's cookie domain (site.ini [site] domain), checked again at every redirect hop, and a
// Set-Cookie line is stored in the cookie store only when the host that sent it lies in that
// domain. The cookie text is taken once, before the first hop: a cookie that one hop sets goes into
// the store, not into the later hops of the same exchange.
//
// Redirects (3xx with a Location) are followed as libcurl follows them: at most 30, to
// http, https, ftp or ftps addresses only; 301, 302 and 303 turn a POST into a GET, 307 and 308
// keep it. Header lines of every hop collect in `headers`; only the last hop's body is kept.
//
// A whole exchange, redirects included, has a time limit: site.ini [http] exchange_timeout_ms
// (120000 when not set) for workers, and the short [http] ui_exchange_timeout_ms (15000 when
// not set) for a request whose `onUiThread` is 1: every request made on the user-interface
// thread sets it, so a silent server freezes the window for seconds, not minutes. Running into
// the limit, like a refused connection, an unknown host or a broken send, sets `networkError`. A
// stop requested for the calling thread ends the transfer with CURLE_ABORTED_BY_CALLBACK.
#pragma once

#include <curl/curl.h>

#include <string>

namespace core {

// Perform's answers for a request it did not send because GBK cannot write its address (3,
// as for a malformed address) or its POST body (43).
constexpr int kUnwritableAddressCode = CURLE_URL_MALFORMAT;
constexpr int kUnwritableFormCode = CURLE_BAD_FUNCTION_ARGUMENT;

struct HttpRequest {
  std::wstring url;
  std::wstring postData;   // body of a POST, form-encoded by the caller
  std::wstring response;   // reply body decoded from UTF-8, set by Perform
  std::string body;        // reply body bytes as received
  std::wstring headers;    // reply header lines as received, all hops
  std::wstring errorText;  // failure texts appended by Perform; Reset keeps them
  // Header lines to send besides libcurl's own, each ended by "\r\n" ("Accept: text/plain\r\n").
  std::wstring requestHeaders;
  // Time limit of making the connection, 0 for libcurl's (milliseconds).
  long connectTimeoutMs = 0;
  int isPost = 0;
  int sendCookie = 1;
  int status = 200;  // HTTP status of the last successful exchange
  int curlCode = 0;  // libcurl result of the last exchange
  // 1 when the request is made on the user-interface thread: it gets the short time limit.
  // The request stays on the thread that made it, so Reset keeps this.
  int onUiThread = 0;

  // Back to the defaults, except errorText, which collects the texts of every failure, and
  // onUiThread.
  void Reset();
};

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Releases the easy handle; later requests answer 52.
  void Close();
  // Runs the exchange: 0 on success, else the libcurl code (52 without a handle, 27 when the
  // exchange failed by an exception inside the client).
  int Perform(HttpRequest& request);

  CURL* curl = nullptr;  // null when creation failed or after Close
  int networkError = 0;  // set to 1 by Perform on network failures; never reset by it
};

// Stores the cookie of one "Set-Cookie:" header line (the name in any case, at the start of
// the line; CR and LF removed, the name and the blanks after it dropped) for the site's home
// page. Other lines are ignored.
void StoreSetCookieHeader(const std::wstring& line);

// Whether `url`'s host is the site's cookie domain or lies below it.
bool IsSiteHost(const std::wstring& url);

// The time limit of a whole exchange in milliseconds (site.ini [http] exchange_timeout_ms).
long ExchangeTimeLimitMs();
// The time limit of an exchange made on the user-interface thread in milliseconds (site.ini
// [http] ui_exchange_timeout_ms).
long UiExchangeTimeLimitMs();

}  // namespace core
