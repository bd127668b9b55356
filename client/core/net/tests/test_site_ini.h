// A site.ini of a test's own, in a temporary folder, that SiteConfig reads while it lives.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "client/core/site_config.h"
#include "platform/codepage.h"

namespace core::testing {

// The signing key of the tests' site.ini (29 ASCII characters, as the site agrees them).
inline const char* const kTestSigningKey = "test-signing-key-0123456789ab";

class TestSiteIni {
 public:
  // `extra` is appended to a file with [site], [hosts] and [keys] for the loopback emulator.
  explicit TestSiteIni(const std::string& extra = "", const std::string& domain = "127.0.0.1") {
    char pattern[] = "/tmp/qiro-net-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    folder_ = made ? made : "/tmp";
    path_ = folder_ + "/site.ini";
    std::ofstream out(path_);
    out << "[site]\ndomain=" << domain << "\n"
        << "[hosts]\nmain=127.0.0.1:17080\n"
        << "[keys]\nsigning=" << kTestSigningKey << "\n"
        << extra;
    out.close();
    SiteConfig::SetPath(win::Utf8ToWide(path_));
  }
  ~TestSiteIni() {
    SiteConfig::SetPath(L"");
    std::remove(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  TestSiteIni(const TestSiteIni&) = delete;
  TestSiteIni& operator=(const TestSiteIni&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace core::testing
