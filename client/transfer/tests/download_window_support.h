// The main window with the real download list against the site emulator
// (list_window_support.h), and the download's own helpers.
#pragma once

#include <filesystem>
#include <string>

#include "client/transfer/tests/list_window_support.h"
#include "client/transfer/video_download_list.h"

namespace transfer::testing {

class DownloadWindowTest : public ListWindowTest<CVideoDownloadList, core::IVideoDownloadList,
                                                 &core::ListControllers::download> {
 protected:
  // Opens the main window with the download list, the download tab shown.
  CVideoDownloadList& OpenWindow(const std::wstring& commandLine = L"") {
    return OpenList(L"videodownload", commandLine);
  }

  // Serves a video on the media host for the play page ".../v/<name>.html": its page address.
  std::wstring ServePage(const std::string& name, const std::string& bytes,
                         const std::string& title = "") {
    ServeVideo(name, bytes);
    if (!title.empty()) {
      EXPECT_TRUE(Site().ServeFile("media", "/flv/" + name + ".title", title));
    }
    return win::Utf8ToWide(Site().HttpUrl("main", "/v/" + name + ".html"));
  }
  std::string DownloadPath(const std::string& name) const {
    return app_.Path("Kivodownload/" + name);
  }

  // The download folder's files and sizes, for failure messages.
  std::string ListFolder() const {
    std::string names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(app_.Path("Kivodownload"), ec)) {
      names += e.path().filename().string() + " (" +
               std::to_string(e.is_regular_file() ? e.file_size() : 0) + ") ";
    }
    return names;
  }
};

}  // namespace transfer::testing
