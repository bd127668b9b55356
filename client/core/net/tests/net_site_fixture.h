// Tests against the site emulator: one emulator per suite, SiteConfig reading its site.ini, a
// cookie store of the test's own and an empty login session for every test.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "devsite/fixture/devsite.h"
#include "platform/codepage.h"
#include "platform/cookies.h"

namespace core::testing {

inline Json::Value ParseJson(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << ": " << text;
  return value;
}

// The emulator's site.ini with other settings, in force while it lives. The settings come first:
// of a key given twice, the first one counts.
class ExtraSiteIni {
 public:
  ExtraSiteIni(const devsite::Emulator& site, const std::string& extra)
      : path_(site.SiteIni() + ".extra.ini") {
    std::ifstream in(site.SiteIni());
    std::ostringstream text;
    text << extra << "\n" << in.rdbuf();
    std::ofstream(path_) << text.str();
    SiteConfig::SetPath(win::Utf8ToWide(path_));
    restore_ = win::Utf8ToWide(site.SiteIni());
  }
  ~ExtraSiteIni() {
    SiteConfig::SetPath(restore_);
    std::remove(path_.c_str());
  }
  ExtraSiteIni(const ExtraSiteIni&) = delete;
  ExtraSiteIni& operator=(const ExtraSiteIni&) = delete;

 private:
  std::string path_;
  std::wstring restore_;
};

class NetSiteTest : public devsite::EmulatorTest {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    SiteConfig::SetPath(win::Utf8ToWide(Site().SiteIni()));
    char pattern[] = "/tmp/qiro-cookies-XXXXXX";
    cookieDir_ = ::mkdtemp(pattern);
    win::cookies::SetStoreRoot(cookieDir_);
    LoginSession::Free();
  }
  void TearDown() override {
    LoginSession::Free();
    win::cookies::SetStoreRoot("");
    SiteConfig::SetPath(L"");
    std::system(("rm -rf '" + cookieDir_ + "'").c_str());
  }

 private:
  std::string cookieDir_;
};

}  // namespace core::testing
