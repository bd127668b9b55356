// What the services' site tests share: the network fixture (one emulator per suite, its
// site.ini, a cookie store of the test's own), a site.ini with a host moved, and a recorder
// of what FetchServerConfig hands over.
#pragma once

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/server_config.h"

namespace core::testing {

// The emulator's site.ini with one host of [hosts] elsewhere, in force while it lives.
class SiteIniWithHost {
 public:
  SiteIniWithHost(const devsite::Emulator& site, const std::string& role, const std::string& host)
      : path_(site.SiteIni() + ".host.ini"), restore_(win::Utf8ToWide(site.SiteIni())) {
    std::ifstream in(site.SiteIni());
    std::ostringstream text;
    for (std::string line; std::getline(in, line);) {
      text << (line.rfind(role + "=", 0) == 0 ? role + "=" + host : line) << "\n";
    }
    std::ofstream(path_) << text.str();
    SiteConfig::SetPath(win::Utf8ToWide(path_));
  }
  ~SiteIniWithHost() {
    SiteConfig::SetPath(restore_);
    std::remove(path_.c_str());
  }
  SiteIniWithHost(const SiteIniWithHost&) = delete;
  SiteIniWithHost& operator=(const SiteIniWithHost&) = delete;

 private:
  std::string path_;
  std::wstring restore_;
};

// Receives every value of the configuration (on the thread that fetches it).
class ConfigRecorder {
 public:
  ConfigRecorder() {
    targets.setPhotoServer = [this](const PhotoServer& server) { Keep(&photoServer_, server); };
    targets.setPhotoFileFilter = [this](const std::wstring& f) { Keep(&photoFilter_, f); };
    targets.setVideoFileFilter = [this](const std::wstring& f) { Keep(&videoFilter_, f); };
    targets.setSpeedTestSeconds = [this](long long s) { Keep(&speedTestSeconds_, s); };
    targets.filterTexts = &filterTexts;
    targets.showMessage = [this](win::HWND owner, const std::wstring& caption,
                                 const std::wstring& text, int buttons, int icon) {
      std::lock_guard<std::mutex> hold(lock_);
      messages_.push_back(caption + L"|" + text + L"|" + std::to_wstring(buttons) + L"|" +
                          std::to_wstring(icon));
      owners_.push_back(owner);
    };
  }
  ConfigRecorder(const ConfigRecorder&) = delete;
  ConfigRecorder& operator=(const ConfigRecorder&) = delete;

  std::optional<PhotoServer> photoServer() { return Get(photoServer_); }
  std::optional<std::wstring> photoFilter() { return Get(photoFilter_); }
  std::optional<std::wstring> videoFilter() { return Get(videoFilter_); }
  std::optional<long long> speedTestSeconds() { return Get(speedTestSeconds_); }
  std::vector<std::wstring> messages() { return Get(messages_); }
  // The owner each message box was given.
  std::vector<win::HWND> owners() { return Get(owners_); }
  // True when nothing at all was handed over or shown.
  bool Untouched() {
    return !photoServer() && !photoFilter() && !videoFilter() && !speedTestSeconds() &&
           messages().empty() && filterTexts.Photo().empty() && filterTexts.Video().empty();
  }

  FileFilterTexts filterTexts;
  ServerConfigTargets targets;

 private:
  template <typename T, typename V>
  void Keep(T* slot, const V& value) {
    std::lock_guard<std::mutex> hold(lock_);
    *slot = value;
  }
  template <typename T>
  T Get(const T& slot) {
    std::lock_guard<std::mutex> hold(lock_);
    return slot;
  }

  std::mutex lock_;
  std::optional<PhotoServer> photoServer_;
  std::optional<std::wstring> photoFilter_;
  std::optional<std::wstring> videoFilter_;
  std::optional<long long> speedTestSeconds_;
  std::vector<std::wstring> messages_;
  std::vector<win::HWND> owners_;
};

}  // namespace core::testing
