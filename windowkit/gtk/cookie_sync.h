// Keeping two cookie jars in step: the platform cookie store and the browser's own.
//
// Each side may change between two syncs (the HTTP client logs in or out, a page sets a
// cookie). Merge compares both sides with what they agreed on at the last sync: a cookie
// changed (added, replaced, deleted) on one side only goes to the other side; a cookie
// changed on both sides takes the browser's state, the more recent action of the user. A
// cookie is named by its name, domain and path.
#pragma once

#include <vector>

#include "platform/cookies.h"

namespace DuiLib::cookiesync {

using win::cookies::Cookie;

struct MergeResult {
  std::vector<Cookie> toStore;            // put into the store
  std::vector<Cookie> removeFromStore;    // remove from the store
  std::vector<Cookie> toBrowser;          // add to (or replace in) the browser
  std::vector<Cookie> removeFromBrowser;  // delete from the browser
  std::vector<Cookie> agreed;             // what both hold afterwards: the next base
};

// True when two cookies say the same (name, domain, path, value, scope, flags, expiry).
bool SameCookie(const Cookie& a, const Cookie& b);

MergeResult Merge(const std::vector<Cookie>& store, const std::vector<Cookie>& browser,
                  const std::vector<Cookie>& base);

}  // namespace DuiLib::cookiesync
