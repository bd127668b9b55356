// Tests of the transfers against the site emulator: one emulator per suite, SiteConfig reading
// its site.ini, a manual clock for the retries' waits, an empty login session and a folder of
// the test's own; videos served by the media host and the request log read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"

namespace transfer::testing {

// Bytes that look like an FLV file: the 13-byte file header, then a body made from `seed`.
inline std::string MakeFlv(size_t size, unsigned seed) {
  std::string bytes("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  unsigned x = seed * 2654435761u + 1;
  while (bytes.size() < size)
    bytes.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 23));
  bytes.resize(size);
  return bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class TransferSiteTest : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    core::SiteConfig::SetPath(win::Utf8ToWide(Site().SiteIni()));
    core::LoginSession::Free();
  }
  void TearDown() override {
    core::LoginSession::Free();
    core::SiteConfig::SetPath(L"");
  }

  // Serves a video on the media host as /flv/<name>.flv: its address.
  std::string ServeVideo(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(Site().ServeFile("media", "/flv/" + name + ".flv", bytes));
    return Site().HttpUrl("media", "/flv/" + name + ".flv");
  }

  // The media host's requests, in order: "HEAD", "GET", "GET start=1000&dmode=1".
  std::vector<std::string> MediaRequests() const {
    std::vector<std::string> seen;
    for (const auto& logged : Site().Requests()) {
      if (logged.role != "media") continue;
      seen.push_back(logged.method + (logged.query.empty() ? "" : " " + logged.query));
    }
    return seen;
  }

  win::ManualClock clock_;
  TempFolder dir_;
};

}  // namespace transfer::testing
