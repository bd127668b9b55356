#include "windowkit/gtk/cookie_sync.h"

#include <map>
#include <tuple>

namespace DuiLib::cookiesync {

namespace {

using Key = std::tuple<std::wstring, std::wstring, std::wstring>;

Key KeyOf(const Cookie& c) { return Key{c.name, c.domain, c.path}; }

std::map<Key, const Cookie*> Index(const std::vector<Cookie>& list) {
  std::map<Key, const Cookie*> out;
  for (const Cookie& c : list) out[KeyOf(c)] = &c;
  return out;
}

bool Same(const Cookie* a, const Cookie* b) {
  if (!a || !b) return a == b;
  return SameCookie(*a, *b);
}

const Cookie* Find(const std::map<Key, const Cookie*>& index, const Key& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

bool SameCookie(const Cookie& a, const Cookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path && a.value == b.value &&
         a.hostOnly == b.hostOnly && a.secure == b.secure && a.httpOnly == b.httpOnly &&
         a.session == b.session && (a.session || a.expires == b.expires);
}

MergeResult Merge(const std::vector<Cookie>& store, const std::vector<Cookie>& browser,
                  const std::vector<Cookie>& base) {
  const auto s = Index(store);
  const auto w = Index(browser);
  const auto b = Index(base);
  std::map<Key, bool> keys;
  for (const auto& e : s) keys[e.first] = true;
  for (const auto& e : w) keys[e.first] = true;
  for (const auto& e : b) keys[e.first] = true;

  MergeResult r;
  for (const auto& entry : keys) {
    const Cookie* sc = Find(s, entry.first);
    const Cookie* wc = Find(w, entry.first);
    const Cookie* bc = Find(b, entry.first);
    const Cookie* result = nullptr;
    if (Same(sc, wc)) {
      result = sc;
    } else if (Same(wc, bc)) {
      // Only the store changed.
      result = sc;
      if (sc) {
        r.toBrowser.push_back(*sc);
      } else {
        r.removeFromBrowser.push_back(*wc);
      }
    } else {
      // The browser changed (alone, or both did: the browser's state wins).
      result = wc;
      if (wc) {
        r.toStore.push_back(*wc);
      } else {
        r.removeFromStore.push_back(*sc);
      }
    }
    if (result) r.agreed.push_back(*result);
  }
  return r;
}

}  // namespace DuiLib::cookiesync
