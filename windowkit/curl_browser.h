// The headless browser control: an IWebBrowser2 that loads pages with libcurl.
//
// It is the browser of every browser host when no display backend installs its own, so that a
// login on the site's own pages works and can be tested without a display. It does what a
// browser does with a page, and draws nothing:
//
// - Navigate(url) fetches the address on a worker thread and returns at once. Redirects (301,
//   302, 303, 307, 308 with a Location) are followed hop by hop, at most kMaxRedirects of them;
//   the address (get_LocationURL) is the one of the hop under way, and the final one once the
//   page has arrived. 301, 302 and 303 go on with a GET; 307 and 308 repeat the method and body.
//   Only http and https are loaded; no proxy is used.
// - Cookies: every hop sends the platform store's Cookie header for its address
//   (win::cookies::CookieHeader, HttpOnly ones included) and stores every Set-Cookie line of
//   its answer (win::cookies::StoreSetCookie), whatever the host, as a browser's own cookie jar
//   would. The store is the one the client's HTTP client and the other processes share.
// - A form is submitted with Navigate's post data: a non-empty `postData` is sent as a POST
//   body, with "Content-Type: application/x-www-form-urlencoded" unless `headers` gives one
//   ("Name: value" lines, sent with the first hop only). Pages' own forms, scripts and meta
//   refreshes are not run; a test logs in by posting the fields (or by a query-string address).
// - Events go to the thread that made the browser (the thread of the window that hosts it):
//   the worker posts the result to a message-only window of that thread, and when the thread
//   next handles its messages (any message loop: GetMessage and DispatchMessage, a modal loop)
//   the document is replaced and the sinks get NavigateError (a failed page, see below), then
//   NavigateComplete and DocumentComplete with the final address, once per navigation. Nothing
//   fires inside Navigate, and nothing reaches a thread that has ended.
// - A failure still completes the navigation: an HTTP status of 400 and up is reported with
//   NavigateError(url, status) and the server's page becomes the document; a fetch that fails
//   (no connection, the time limit, too many redirects, an unknown scheme, a page larger than
//   kMaxDocumentBytes) is reported with an INET_E_ code (activex.h) and an empty document at
//   the address where it failed.
// - A navigation has a time limit for all its hops together (SetTimeLimit; 30 s by default).
// - Navigate again, Stop and the last Release abandon a fetch under way at once: its result is
//   never reported. Refresh fetches the current address again (a GET) as a new navigation.
// - A navigation into a new window (navOpenInNewWindow, or the target frame "_blank") leaves
//   this browser where it is; headless there is no window to open, so the address is only
//   kept (NewWindowAddresses) and nothing is loaded.
// - The document (get_Document) is the page last completed; DocumentText reads it, decoded by
//   the charset of its Content-Type (GBK, GB2312 or GB18030 as code page 936, else UTF-8).
//   The UI handler given to a document is kept for every later page (GetUIHandler).
//
// Every method may be called from any thread; the sinks are called on the owner thread only,
// so a sink should be advised and unadvised there.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "windowkit/activex.h"

namespace DuiLib {

class CCurlBrowser final : public IWebBrowser2 {
 public:
  static constexpr int kMaxRedirects = 20;
  static constexpr DWORD kDefaultTimeLimitMs = 30000;
  static constexpr size_t kMaxDocumentBytes = 32u << 20;

  // The calling thread becomes the owner that receives the events.
  CCurlBrowser();
  CCurlBrowser(const CCurlBrowser&) = delete;
  CCurlBrowser& operator=(const CCurlBrowser&) = delete;

  win::ULONG AddRef() override;
  win::ULONG Release() override;
  HRESULT Navigate(const std::wstring& url, long flags = 0,
                   const std::wstring& targetFrame = std::wstring(),
                   const std::string& postData = std::string(),
                   const std::wstring& headers = std::wstring()) override;
  HRESULT get_LocationURL(std::wstring* url) override;
  // S_FALSE (and nothing fetched) before any navigation.
  HRESULT Refresh() override;
  HRESULT Stop() override;
  HRESULT get_Document(IHTMLDocument2** document) override;
  HRESULT Advise(IWebBrowserEvents* sink) override;
  HRESULT Unadvise(IWebBrowserEvents* sink) override;

  // The time limit of each later navigation, in milliseconds (0 restores the default).
  void SetTimeLimit(DWORD milliseconds);
  // The text of the current document (empty before any page or after a failed fetch), and
  // the HTTP status it came with (0: none, the fetch failed).
  std::wstring DocumentText() const;
  long DocumentStatus() const;
  // True while a navigation has not been reported yet.
  bool Busy() const;
  std::vector<std::wstring> NewWindowAddresses() const;
  // The UI handler last given to one of this browser's documents (null: none).
  IDocHostUIHandler* GetUIHandler() const;

  struct Core;
  struct Transfer;

 private:
  class Document;
  ~CCurlBrowser();
  HRESULT Start(const std::wstring& url, const std::string& postData, const std::wstring& headers);
  // Abandons the fetch under way and waits for its thread, which ends at once (workerMutex_
  // held).
  void AbandonLocked();

  std::atomic<win::ULONG> refs_{1};
  std::shared_ptr<Core> core_;
  std::mutex workerMutex_;  // the worker and its transfer
  std::thread worker_;
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace DuiLib
