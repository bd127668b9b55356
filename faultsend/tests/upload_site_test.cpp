// "发送报告" against the site emulator: the archive on the feedback server, the ping of code
// 22, the box for an answer other than 204, and what stays when the upload fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "faultsend/faultsend_dlg.h"
#include "faultsend/report.h"
#include "platform/codepage.h"
#include "platform/shell.h"
#include "platform/shell_ui.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"
#include "windowkit/testing/test_driver.h"

namespace faultsend {
namespace {

namespace fs = std::filesystem;
using DuiLib::testing::UiDriver;
using DuiLib::testing::WhenWindowShown;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder with the packer, a private temporary folder with a dump, the member logged
// in, and the emulator's site.ini; the retries of FTP run on a manual clock.
class UploadSiteTest : public core::testing::NetSiteTest {
 protected:
  void SetUp() override {
    core::testing::NetSiteTest::SetUp();
    fs::create_directories(folder_.Path("app/Codec"));
    fs::create_directories(folder_.Path("temp"));
    fs::create_symlink("/usr/bin/7za", folder_.Path("app/Codec/7za"));
    std::ofstream(folder_.Path("app/version.ini")) << "[version]\nqiro=20900\n";
    core::SetAppDirForTesting(folder_.WidePath("app"));
    core::SetTempDirForTesting(folder_.WidePath("temp"));
    dump_.resize(20000);
    for (std::size_t i = 0; i < dump_.size(); ++i) dump_[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(DumpPath(), std::ios::binary) << dump_;
    ASSERT_TRUE(win::InternetSetCookieW(core::SiteConfig::HomePageUrl().c_str(), nullptr,
                                        L"member_id=tester%40devsite.qiro; path=/"));
    win::ResetShellUi();
  }
  void TearDown() override {
    win::ResetShellUi();
    core::SetTempDirForTesting(L"");
    core::SetAppDirForTesting(L"");
    core::testing::NetSiteTest::TearDown();
  }
  std::string DumpPath() const { return folder_.Path("temp/2013_1_31_9_5_7.dmp"); }

  // Fills the note, sets the restart box and presses "发送报告" (twice, and "不发送" after it:
  // both are disabled once the first press started the report). DoModal's answer.
  win::INT_PTR Send(bool restart, bool* disabled) {
    CfaultsendDlg dialog(win::Utf8ToWide(DumpPath()));
    WhenWindowShown when([&](DuiLib::CPaintManagerUI& pm) {
      UiDriver ui(pm, false);
      dialog.SetDlgItemText(1004, L"tester@example.cn");
      dialog.SetDlgItemText(1005, L"10001");
      dialog.SetDlgItemText(1006, L"上传视频时程序崩溃了");
      if (!restart) ui.Click(L"1003");
      ui.Click(L"1001");
      UiDriver::Pump();
      *disabled = !ui.IsEnabled(L"1001") && !ui.IsEnabled(L"1002");
      const win::HWND hwnd = pm.GetPaintWindow();
      win::PostMessage(hwnd, win::WM_COMMAND, 1001, 0);
      win::PostMessage(hwnd, win::WM_COMMAND, 1002, 0);
    });
    return dialog.DoModal();
  }

  // The archives in a folder of the crash account.
  std::vector<fs::path> Archives(const std::string& folder) const {
    std::vector<fs::path> found;
    const fs::path where = Site().ReceivedPath("crash", "/" + folder);
    if (!fs::is_directory(where)) return found;
    for (const auto& entry : fs::directory_iterator(where)) found.push_back(entry.path());
    return found;
  }

  // The statistics codes pinged, with whether a cookie went along.
  std::vector<std::string> Pings() const {
    std::vector<std::string> codes;
    for (const std::string& line : Site().RecordLines("stats")) {
      const Json::Value ping = core::testing::ParseJson(line);
      codes.push_back(std::to_string(ping["code"].asInt()) +
                      (ping["cookie"].asBool() ? "+cookie" : ""));
    }
    return codes;
  }

  std::vector<std::wstring> Boxes() const {
    std::vector<std::wstring> texts;
    for (const auto& record : win::ShellDialogLog()) {
      if (record.kind == win::ShellDialogKind::kMessageBox) texts.push_back(record.text);
    }
    return texts;
  }

  int Restarts() const { return static_cast<int>(shell_.Executions().size()); }

  TempFolder folder_;
  std::string dump_;
  win::ShellRecorder shell_;
  win::ManualClock clock_;
  win::ScopedClock scoped_{clock_};
};

TEST_F(UploadSiteTest, TheArchiveArrivesWholeThePingFollowsAndOnlyThenTheFilesGo) {
  struct Case {
    const char* name;
    const char* reportDir;  // debugon.ini's crashreportdir; null: no debugon.ini
    int pingStatus;         // 0: the emulator's own 204
    bool restart;
    const char* folder;  // where the archive lands
    std::vector<std::wstring> boxes;
  };
  const Case cases[] = {
      {"default folder, 204", nullptr, 0, false, "debugreport", {}},
      {"configured folder, 200",
       "reports/2013",
       200,
       true,
       "reports/2013",
       {L"http请求出错，错误代号：200"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    win::ResetShellUi();
    std::ofstream(DumpPath(), std::ios::binary) << dump_;
    fs::remove(folder_.Path("app/debugon.ini"));
    if (c.reportDir) {
      std::ofstream(folder_.Path("app/debugon.ini"))
          << "[debugconf]\ncrashreportdir=" << c.reportDir << "\n";
      fs::create_directories(Site().ReceivedPath("crash", std::string("/") + c.reportDir));
    }
    if (c.pingStatus) Site().SetFault(devsite::Fault::Status("stats", "/player.htm", c.pingStatus));
    for (const fs::path& old : Archives(c.folder)) fs::remove(old);
    const int restartsBefore = Restarts();

    bool disabled = false;
    EXPECT_EQ(Send(c.restart, &disabled), win::IDCANCEL);  // closed by the worker at its end
    EXPECT_TRUE(disabled);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Restarts() - restartsBefore, c.restart ? 1 : 0);

    const std::vector<fs::path> archives = Archives(c.folder);
    ASSERT_EQ(archives.size(), 1u);  // one upload: the second press did nothing
    const std::string name = archives[0].filename().string();
    EXPECT_EQ(name.substr(name.size() - 16), "_20900_tester.7z") << name;
    // Unpacked, it holds the note in GBK and the dump byte for byte.
    const std::string out = folder_.Path(std::string("unpacked-") + (c.reportDir ? "b" : "a"));
    const std::string unpack =
        "/usr/bin/7za x -y -o'" + out + "' '" + archives[0].string() + "' >/dev/null";
    ASSERT_EQ(std::system(unpack.c_str()), 0);
    EXPECT_EQ(Read(out + "/user.txt"),
              NoteBytes(L"tester@example.cn", L"10001", L"上传视频时程序崩溃了"));
    EXPECT_EQ(Read(out + "/2013_1_31_9_5_7.dmp"), dump_);

    std::string accept;
    for (const auto& request : Site().Requests()) {
      if (request.role == "stats" && request.headers.count("Accept")) {
        accept = request.headers.at("Accept");
      }
      if (request.method == "STOR") {
        EXPECT_EQ(request.user, "qirocra");
      }
    }
    EXPECT_EQ(accept, "text/plain, text/html, text/htm");
    if (!c.pingStatus) {
      EXPECT_EQ(Pings(), (std::vector<std::string>{"22"}));  // and no cookie
    }
    // A completed upload: the dump, the note and the archive are gone.
    EXPECT_FALSE(fs::exists(DumpPath()));
    EXPECT_FALSE(fs::exists(folder_.Path("app/user.txt")));
    EXPECT_FALSE(fs::exists(folder_.Path("app/" + name)));
  }
}

TEST_F(UploadSiteTest, AFailedUploadClosesSilentlyAndKeepsTheDumpAndTheArchive) {
  struct Case {
    const char* name;
    const char* setting;  // a line of site.ini in place of the emulator's; null: a 550 fault
    std::vector<std::string> pings;
  };
  const Case cases[] = {
      {"the server refuses the file", nullptr, {"22"}},  // the ping goes all the same
      // Closed at the failed connection:
      {"no server", "feedback_ftp=127.0.0.1:1", {}},
      {"the account is refused", "crash_password=wrong0pw", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::ofstream(DumpPath(), std::ios::binary) << dump_;
    for (const auto& file : fs::directory_iterator(folder_.Path("app"))) {
      if (file.path().extension() == ".7z") fs::remove(file.path());
    }
    for (const fs::path& old : Archives("debugreport")) fs::remove(old);
    // The emulator's site.ini, with the case's setting in place of its own.
    std::string ini = Read(Site().SiteIni());
    if (c.setting) {
      const std::string setting = c.setting;
      const std::size_t at = ini.find("\n" + setting.substr(0, setting.find('=') + 1));
      ASSERT_NE(at, std::string::npos) << setting;
      ini.replace(at + 1, ini.find('\n', at + 1) - at - 1, setting);
    } else {
      Site().SetFault(devsite::Fault::Status("feedback_ftp", "/debugreport/*", 550));
    }
    std::ofstream(folder_.Path("site.ini")) << ini;
    core::SiteConfig::SetPath(folder_.WidePath("site.ini"));
    bool disabled = false;
    EXPECT_EQ(Send(false, &disabled), win::IDCANCEL);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Archives("debugreport").empty());
    EXPECT_EQ(Pings(), c.pings);
    EXPECT_TRUE(fs::exists(DumpPath()));
    EXPECT_FALSE(fs::exists(folder_.Path("app/user.txt")));
    int archives = 0;
    for (const auto& file : fs::directory_iterator(folder_.Path("app"))) {
      if (file.path().extension() == ".7z") ++archives;
    }
    EXPECT_EQ(archives, 1);
  }
}

}  // namespace
}  // namespace faultsend
