// The browser control on WebKitGTK, and its cookies kept in step with the platform store.

#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/cookies.h"
#include "windowkit/activex.h"
#include "windowkit/attributes.h"
#include "windowkit/gtk/cookie_sync.h"
#include "windowkit/gtk/gtk_input.h"
#include "windowkit/gtk/gtk_internal.h"

namespace DuiLib::gtkui {

namespace {

using win::cookies::Cookie;

// ---- cookies ----

Cookie FromSoup(SoupCookie* sc) {
  Cookie c;
  c.name = win::Utf8ToWide(soup_cookie_get_name(sc) ? soup_cookie_get_name(sc) : "");
  c.value = win::Utf8ToWide(soup_cookie_get_value(sc) ? soup_cookie_get_value(sc) : "");
  std::string domain = soup_cookie_get_domain(sc) ? soup_cookie_get_domain(sc) : "";
  c.hostOnly = domain.empty() || domain[0] != '.';
  if (!c.hostOnly) domain.erase(0, 1);
  std::transform(domain.begin(), domain.end(), domain.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  c.domain = win::Utf8ToWide(domain);
  c.path = win::Utf8ToWide(soup_cookie_get_path(sc) ? soup_cookie_get_path(sc) : "/");
  if (c.path.empty()) c.path = L"/";
  GDateTime* expires = soup_cookie_get_expires(sc);
  c.session = expires == nullptr;
  c.expires = expires ? g_date_time_to_unix(expires) : 0;
  c.secure = soup_cookie_get_secure(sc);
  c.httpOnly = soup_cookie_get_http_only(sc);
  return c;
}

SoupCookie* ToSoup(const Cookie& c) {
  std::string domain = win::WideToUtf8(c.domain);
  if (!c.hostOnly) domain.insert(0, ".");
  SoupCookie* sc =
      soup_cookie_new(win::WideToUtf8(c.name).c_str(), win::WideToUtf8(c.value).c_str(),
                      domain.c_str(), win::WideToUtf8(c.path).c_str(), -1);
  if (!c.session) {
    GDateTime* when = g_date_time_new_from_unix_utc(c.expires);
    soup_cookie_set_expires(sc, when);
    g_date_time_unref(when);
  }
  soup_cookie_set_secure(sc, c.secure);
  soup_cookie_set_http_only(sc, c.httpOnly);
  return sc;
}

// The browser's cookie jar and the platform store, merged on every change of the jar and
// before every page the browser goes to (user-interface thread).
class CookieBridge {
 public:
  explicit CookieBridge(WebKitCookieManager* manager) : manager_(manager) {
    g_signal_connect(manager_, "changed", G_CALLBACK(&CookieBridge::OnChanged), this);
  }

  // Merges now (or after the merge under way) and then runs `then`.
  void Sync(std::function<void()> then) {
    if (then) waiting_.push_back(std::move(then));
    if (busy_) {
      again_ = true;
      return;
    }
    busy_ = true;
    again_ = false;
    webkit_cookie_manager_get_all_cookies(manager_, nullptr, &CookieBridge::OnListed, this);
  }

 private:
  static void OnChanged(WebKitCookieManager*, gpointer self) {
    static_cast<CookieBridge*>(self)->Sync(nullptr);
  }

  static void OnListed(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<CookieBridge*>(data);
    GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                               result, nullptr);
    std::vector<Cookie> browser;
    for (GList* i = list; i; i = i->next) {
      browser.push_back(FromSoup(static_cast<SoupCookie*>(i->data)));
    }
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    self->Apply(browser);
  }

  void Apply(const std::vector<Cookie>& browser) {
    cookiesync::MergeResult m = cookiesync::Merge(win::cookies::List(), browser, base_);
    std::vector<Cookie> agreed;
    for (const Cookie& c : m.agreed) {
      bool kept = true;
      for (const Cookie& put : m.toStore) {
        if (cookiesync::SameCookie(put, c)) kept = win::cookies::Put(c);
      }
      if (kept) agreed.push_back(c);
    }
    for (const Cookie& c : m.removeFromStore) win::cookies::Remove(c.name, c.domain, c.path);
    base_ = std::move(agreed);
    pending_ = 1;
    for (const Cookie& c : m.toBrowser) {
      ++pending_;
      SoupCookie* sc = ToSoup(c);
      webkit_cookie_manager_add_cookie(manager_, sc, nullptr, &CookieBridge::OnApplied, this);
      soup_cookie_free(sc);
    }
    for (const Cookie& c : m.removeFromBrowser) {
      ++pending_;
      SoupCookie* sc = ToSoup(c);
      webkit_cookie_manager_delete_cookie(manager_, sc, nullptr, &CookieBridge::OnApplied, this);
      soup_cookie_free(sc);
    }
    Done();
  }

  static void OnApplied(GObject*, GAsyncResult*, gpointer data) {
    static_cast<CookieBridge*>(data)->Done();
  }

  void Done() {
    if (--pending_ > 0) return;
    busy_ = false;
    if (again_) {
      Sync(nullptr);
      return;
    }
    std::vector<std::function<void()>> ready;
    ready.swap(waiting_);
    for (auto& call : ready) call();
  }

  WebKitCookieManager* manager_;
  std::vector<Cookie> base_;
  std::vector<std::function<void()>> waiting_;
  bool busy_ = false;
  bool again_ = false;
  int pending_ = 0;
};

struct Web {
  WebKitWebContext* context = nullptr;
  CookieBridge* cookies = nullptr;
};

// One web context for the process: every view shares its cookies. Its website data is
// ephemeral: the platform store keeps the cookies, nothing else is written to disk.
Web& SharedWeb() {
  static Web web = [] {
    Web w;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    w.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(w.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitCookieManager* manager = webkit_web_context_get_cookie_manager(w.context);
    webkit_cookie_manager_set_accept_policy(manager, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    w.cookies = new CookieBridge(manager);
    return w;
  }();
  return web;
}

// ---- the view ----

class Document;

// The GTK side of one browser. Fields under `mutex` are read from any thread; the rest
// belongs to the user-interface thread.
struct View {
  GtkWidget* web = nullptr;
  WebKitUserContentManager* content = nullptr;
  Mirror* placedIn = nullptr;
  GtkWidget* placedFixed = nullptr;
  bool noScroll = false;

  std::mutex mutex;
  std::wstring location;
  Document* document = nullptr;
  std::vector<IWebBrowserEvents*> sinks;
  IDocHostUIHandler* handler = nullptr;
  std::vector<std::wstring> newWindows;
};

std::set<View*>& LiveViews() {
  static auto* views = new std::set<View*>;  // user-interface thread only
  return *views;
}

class Document final : public IHTMLDocument2 {
 public:
  Document(std::wstring url, std::shared_ptr<View> view)
      : url_(std::move(url)), view_(std::move(view)) {}
  win::ULONG AddRef() override { return ++refs_; }
  win::ULONG Release() override {
    const win::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_URL(std::wstring* url) override {
    if (!url) return win::E_POINTER;
    *url = url_;
    return win::S_OK;
  }
  HRESULT SetUIHandler(IDocHostUIHandler* handler) override {
    {
      std::lock_guard<std::mutex> lock(view_->mutex);
      view_->handler = handler;
    }
    std::shared_ptr<View> view = view_;
    Loop::Get()->Run([view] { ApplyHostInfo(view.get()); });
    return win::S_OK;
  }
  static void ApplyHostInfo(View* view);

 private:
  ~Document() = default;
  const std::wstring url_;
  std::shared_ptr<View> view_;
  std::atomic<win::ULONG> refs_{1};
};

// What the host's handler asks of the page: without scroll bars the page does not scroll.
void Document::ApplyHostInfo(View* view) {
  if (!view->content) return;
  IDocHostUIHandler* handler;
  {
    std::lock_guard<std::mutex> lock(view->mutex);
    handler = view->handler;
  }
  DOCHOSTUIINFO info;
  const bool noScroll = handler && handler->GetHostInfo(&info) == win::S_OK &&
                        (info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO);
  if (noScroll == view->noScroll) return;
  view->noScroll = noScroll;
  webkit_user_content_manager_remove_all_style_sheets(view->content);
  if (noScroll) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        "html, body { overflow: hidden !important; } ::-webkit-scrollbar { display: none; }",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(view->content, sheet);
    webkit_user_style_sheet_unref(sheet);
  }
}

std::vector<IWebBrowserEvents*> SinksOf(View* view) {
  std::lock_guard<std::mutex> lock(view->mutex);
  return view->sinks;
}

void OpenInNewWindow(const std::string& url);

void OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
  auto* view = static_cast<View*>(data);
  const char* uri = webkit_web_view_get_uri(web);
  const std::wstring url = win::Utf8ToWide(uri ? uri : "");
  if (event == WEBKIT_LOAD_COMMITTED) {
    {
      std::lock_guard<std::mutex> lock(view->mutex);
      view->location = url;
    }
    Document::ApplyHostInfo(view);
    // A server's error page still shows; the host hears of the failure first.
    WebKitWebResource* main = webkit_web_view_get_main_resource(web);
    WebKitURIResponse* response = main ? webkit_web_resource_get_response(main) : nullptr;
    const guint status = response ? webkit_uri_response_get_status_code(response) : 0;
    if (status >= 400) {
      for (IWebBrowserEvents* sink : SinksOf(view))
        sink->NavigateError(url, static_cast<long>(status));
    }
    for (IWebBrowserEvents* sink : SinksOf(view)) sink->NavigateComplete(url);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    for (IWebBrowserEvents* sink : SinksOf(view)) sink->DocumentComplete(url);
  }
}

// A page that could not be loaded at all: the host hears why (WebKit then finishes the load,
// which completes the document).
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* view = static_cast<View*>(data);
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  HRESULT status = INET_E_DOWNLOAD_FAILURE;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL)) {
    status = INET_E_UNKNOWN_PROTOCOL;
  } else if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)) {
    status = INET_E_INVALID_URL;
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
             g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
             g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND)) {
    status = INET_E_CANNOT_CONNECT;
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    status = INET_E_CONNECTION_TIMEOUT;
  } else if (error && error->domain == G_TLS_ERROR) {
    status = INET_E_SECURITY_PROBLEM;
  }
  const std::wstring url = win::Utf8ToWide(uri ? uri : "");
  for (IWebBrowserEvents* sink : SinksOf(view)) sink->NavigateError(url, status);
  return FALSE;
}

gboolean OnTlsFailed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                     gpointer data) {
  auto* view = static_cast<View*>(data);
  const std::wstring url = win::Utf8ToWide(uri ? uri : "");
  for (IWebBrowserEvents* sink : SinksOf(view)) sink->NavigateError(url, INET_E_SECURITY_PROBLEM);
  return FALSE;
}

// Every page the view goes to first gets the store's cookies (the HTTP client may have
// logged in or out meanwhile).
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  g_object_ref(decision);
  SharedWeb().cookies->Sync([decision] {
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  });
  return TRUE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer);

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*,
                       gpointer data) {
  auto* view = static_cast<View*>(data);
  IDocHostUIHandler* handler;
  {
    std::lock_guard<std::mutex> lock(view->mutex);
    handler = view->handler;
  }
  if (!handler) return FALSE;
  gdouble x = 0;
  gdouble y = 0;
  if (event) gdk_event_get_root_coords(event, &x, &y);
  const POINT pt{static_cast<win::LONG>(x), static_cast<win::LONG>(y)};
  constexpr DWORD kContextMenuDefault = 0;
  return handler->ShowContextMenu(kContextMenuDefault, &pt) == win::S_OK;
}

gboolean OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* view = static_cast<View*>(data);
  IDocHostUIHandler* handler;
  {
    std::lock_guard<std::mutex> lock(view->mutex);
    handler = view->handler;
  }
  const int vk = VirtualKeyFromKeyval(e->keyval);
  if (!handler || !vk) return FALSE;
  const KeyMessage k = MakeKeyMessage(vk, e->hardware_keycode, e->state, true, false);
  win::MSG msg;
  msg.message = k.message;
  msg.wParam = k.wParam;
  msg.lParam = k.lParam;
  return handler->TranslateAccelerator(&msg) == win::S_OK;
}

GtkWidget* NewWebView(View* view) {
  Web& shared = SharedWeb();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared.context,
                                           "user-content-manager", content, nullptr));
  g_object_ref_sink(web);
  if (view) {
    view->content = content;
    g_signal_connect(web, "load-changed", G_CALLBACK(OnLoadChanged), view);
    g_signal_connect(web, "load-failed", G_CALLBACK(OnLoadFailed), view);
    g_signal_connect(web, "load-failed-with-tls-errors", G_CALLBACK(OnTlsFailed), view);
    g_signal_connect(web, "context-menu", G_CALLBACK(OnContextMenu), view);
    g_signal_connect(web, "key-press-event", G_CALLBACK(OnKeyPress), view);
  } else {
    g_object_unref(content);
  }
  g_signal_connect(web, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(web, "create", G_CALLBACK(OnCreate), nullptr);
  return web;
}

// A page or the host asked for a new window: a plain top-level window with its own view,
// sharing the cookies.
GtkWidget* NewBrowserWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 640);
  GtkWidget* web = NewWebView(nullptr);
  gtk_container_add(GTK_CONTAINER(window), web);
  g_object_unref(web);  // the window holds it now
  g_signal_connect(web, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* w, GParamSpec*, gpointer win) {
                     const char* title = webkit_web_view_get_title(w);
                     gtk_window_set_title(GTK_WINDOW(win), title ? title : "");
                   }),
                   window);
  g_signal_connect(web, "close", G_CALLBACK(+[](WebKitWebView*, gpointer win) {
                     gtk_widget_destroy(GTK_WIDGET(win));
                   }),
                   window);
  gtk_widget_show_all(window);
  return web;
}

void OpenInNewWindow(const std::string& url) {
  GtkWidget* web = NewBrowserWindow();
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web), url.c_str());
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return NewBrowserWindow();
}

// Escapes a text for an HTML attribute.
std::string HtmlAttribute(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A form that posts `body` (name=value pairs, URL-encoded) to `url` as soon as it loads:
// WebKit offers no way to load an address with a request body.
std::string PostingPage(const std::string& url, const std::string& body) {
  std::string html = "<html><body><form method=\"post\" action=\"" + HtmlAttribute(url) + "\">";
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    const std::string pair = body.substr(start, end - start);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      gchar* name = g_uri_unescape_string(pair.substr(0, eq).c_str(), nullptr);
      gchar* value = g_uri_unescape_string(
          eq == std::string::npos ? "" : pair.substr(eq + 1).c_str(), nullptr);
      html += "<input type=\"hidden\" name=\"" + HtmlAttribute(name ? name : "") + "\" value=\"" +
              HtmlAttribute(value ? value : "") + "\">";
      g_free(name);
      g_free(value);
    }
    start = end + 1;
  }
  html += "</form><script>document.forms[0].submit();</script></body></html>";
  return html;
}

void Load(View* view, const std::string& url, const std::string& post, const std::string& headers) {
  if (!view->web) return;
  WebKitWebView* web = WEBKIT_WEB_VIEW(view->web);
  if (!post.empty()) {
    webkit_web_view_load_html(web, PostingPage(url, post).c_str(), "about:blank");
    return;
  }
  WebKitURIRequest* request = webkit_uri_request_new(url.c_str());
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request)) {
    size_t start = 0;
    while (start < headers.size()) {
      size_t end = headers.find('\n', start);
      if (end == std::string::npos) end = headers.size();
      std::string line = headers.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(':');
      if (colon != std::string::npos && colon > 0) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        soup_message_headers_append(h, line.substr(0, colon).c_str(), value.c_str());
      }
      start = end + 1;
    }
  }
  webkit_web_view_load_request(web, request);
  g_object_unref(request);
}

// ---- the browser object ----

class WebKitBrowser final : public IWebBrowser2 {
 public:
  WebKitBrowser() : view_(std::make_shared<View>()) {
    std::shared_ptr<View> view = view_;
    Loop::Get()->Run([view] {
      view->web = NewWebView(view.get());
      LiveViews().insert(view.get());
    });
  }

  win::ULONG AddRef() override { return ++refs_; }
  win::ULONG Release() override {
    const win::ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT Navigate(const std::wstring& url, long flags, const std::wstring& targetFrame,
                   const std::string& postData, const std::wstring& headers) override {
    if (url.empty()) return win::E_INVALIDARG;
    const std::string u = win::WideToUtf8(url);
    if ((flags & navOpenInNewWindow) || EqualsNoCase(targetFrame, L"_blank")) {
      {
        std::lock_guard<std::mutex> lock(view_->mutex);
        view_->newWindows.push_back(url);
      }
      Loop::Get()->Run([u] { OpenInNewWindow(u); });
      return win::S_OK;
    }
    std::shared_ptr<View> view = view_;
    const std::string h = win::WideToUtf8(headers);
    Loop::Get()->Run([view, u, postData, h] { Load(view.get(), u, postData, h); });
    return win::S_OK;
  }

  HRESULT get_LocationURL(std::wstring* url) override {
    if (!url) return win::E_POINTER;
    std::lock_guard<std::mutex> lock(view_->mutex);
    *url = view_->location;
    return win::S_OK;
  }

  HRESULT Refresh() override {
    std::shared_ptr<View> view = view_;
    Loop::Get()->Run([view] {
      if (view->web) webkit_web_view_reload(WEBKIT_WEB_VIEW(view->web));
    });
    return win::S_OK;
  }

  HRESULT Stop() override {
    std::shared_ptr<View> view = view_;
    Loop::Get()->Run([view] {
      if (view->web) webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(view->web));
    });
    return win::S_OK;
  }

  HRESULT get_Document(IHTMLDocument2** document) override {
    if (!document) return win::E_POINTER;
    std::lock_guard<std::mutex> lock(view_->mutex);
    *document = nullptr;
    if (view_->location.empty()) return win::S_FALSE;
    *document = new Document(view_->location, view_);
    return win::S_OK;
  }

  HRESULT Advise(IWebBrowserEvents* sink) override {
    if (!sink) return win::E_POINTER;
    std::lock_guard<std::mutex> lock(view_->mutex);
    view_->sinks.push_back(sink);
    return win::S_OK;
  }

  HRESULT Unadvise(IWebBrowserEvents* sink) override {
    std::lock_guard<std::mutex> lock(view_->mutex);
    auto it = std::find(view_->sinks.begin(), view_->sinks.end(), sink);
    if (it == view_->sinks.end()) return win::E_INVALIDARG;
    view_->sinks.erase(it);
    return win::S_OK;
  }

  const std::shared_ptr<View>& view() const { return view_; }

 private:
  ~WebKitBrowser() {
    std::shared_ptr<View> view = view_;
    {
      std::lock_guard<std::mutex> lock(view->mutex);
      view->sinks.clear();
      view->handler = nullptr;
    }
    Loop::Get()->Run([view] {
      LiveViews().erase(view.get());
      if (!view->web) return;
      if (GtkWidget* parent = gtk_widget_get_parent(view->web)) {
        gtk_container_remove(GTK_CONTAINER(parent), view->web);
      }
      gtk_widget_destroy(view->web);
      g_object_unref(view->web);
      view->web = nullptr;
      if (view->content) g_object_unref(view->content);
      view->content = nullptr;
    });
  }

  std::atomic<win::ULONG> refs_{1};
  std::shared_ptr<View> view_;
};

}  // namespace

IWebBrowser2* MakeWebKitBrowser(CControlUI*) { return new WebKitBrowser(); }

GtkWidget* BrowserWidget(IWebBrowser2* browser) {
  auto* b = dynamic_cast<WebKitBrowser*>(browser);
  return b ? b->view()->web : nullptr;
}

void PlaceBrowsers(const std::shared_ptr<Mirror>& mirror,
                   const std::vector<BrowserPlacement>& placements) {
  std::vector<std::pair<std::shared_ptr<View>, win::RECT>> views;
  for (const BrowserPlacement& p : placements) {
    if (auto* b = dynamic_cast<WebKitBrowser*>(p.browser)) views.emplace_back(b->view(), p.rect);
  }
  Loop::Get()->Run([mirror, views] {
    if (!mirror->fixed) return;
    std::set<View*> shown;
    for (const auto& [view, rect] : views) {
      if (!view->web) continue;
      shown.insert(view.get());
      PutInFixed(mirror->fixed, view->web, rect);
      view->placedFixed = mirror->fixed;
      view->placedIn = mirror.get();
    }
    // Views of this window that were not painted are hidden (their tab is not shown).
    for (View* view : LiveViews()) {
      if (view->placedIn == mirror.get() && !shown.count(view) && view->web) {
        gtk_widget_hide(view->web);
      }
    }
  });
}

void DetachBrowsersFrom(Mirror* mirror) {
  for (View* view : LiveViews()) {
    if (view->placedIn != mirror || !view->web) continue;
    if (GtkWidget* parent = gtk_widget_get_parent(view->web)) {
      gtk_container_remove(GTK_CONTAINER(parent), view->web);
    }
    view->placedIn = nullptr;
    view->placedFixed = nullptr;
  }
}

void SyncBrowserCookies(std::function<void()> then) { SharedWeb().cookies->Sync(std::move(then)); }

}  // namespace DuiLib::gtkui
