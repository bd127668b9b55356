// The three libraries of the program folder, loaded as their hosts load them. Each carries its
// own hidden copy of the platform layer, which finds the registry through XDG_DATA_HOME: the
// suite points it at a temporary folder before the first library is loaded. The client's
// scheme and the web's schemes are registered to a recording program, so nothing reaches a
// real client or browser.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "launchers/navbridge/script_callable.h"
#include "launchers/testing/file_manager.h"
#include "launchers/testing/library.h"
#include "launchers/testing/page_host.h"
#include "launchers/testing/plugin_browser.h"
#include "launchers/testing/settings.h"
#include "launchers/verbkit/verbkit.h"
#include "platform/registry.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using namespace win;
namespace lt = launchers::testing;
namespace fs = std::filesystem;

const std::string kDist = QIRO_DIST_DIR;
constexpr const char* kSitePage = "http://127.0.0.1:17080/v/demo.html";  // dist/site.ini's domain

using Record = std::vector<std::string>;  // the arguments of one start of the recorder

std::wstring Value(const std::wstring& key, const wchar_t* name = nullptr) {
  return lt::RegistryText(HKEY_CLASSES_ROOT, key, name);
}

class Libraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    fs::create_directories(folder_->Path("xdg"));
    fs::create_directories(folder_->Path("records"));
    fs::create_directories(folder_->Path("install"));
    setenv("XDG_DATA_HOME", folder_->Path("xdg").c_str(), 1);
    setenv("QIRO_RECORD_DIR", folder_->Path("records").c_str(), 1);
    // Our own copy of the layer reads and writes the same registry files.
    SetRegistryRoot(folder_->Path("xdg") + "/qiro/registry");
    const std::wstring recorder = L"\"" + detail::FromUtf8(QIRO_LAUNCH_RECORDER) + L"\" \"%1\"";
    for (const wchar_t* scheme : {L"kivoqiro", L"http", L"https"}) {
      lt::SetRegistryText(HKEY_CLASSES_ROOT, std::wstring(scheme) + L"\\shell\\open\\command",
                          nullptr, recorder);
    }
    // An installed client whose program records how it was started.
    fs::create_symlink(QIRO_LAUNCH_RECORDER, folder_->Path("install/qiro"));
    lt::SetRegistryText(HKEY_LOCAL_MACHINE, L"software\\kivoqiro", L"InstallPath",
                        folder_->WidePath("install"));
  }
  static void TearDownTestSuite() {
    SetRegistryRoot("");
    delete folder_;
  }
  void SetUp() override {
    fs::remove_all(folder_->Path("records"));
    fs::create_directories(folder_->Path("records"));
  }

  // The starts recorded so far, in order, once there are `count` of them (at most 30 s).
  static std::vector<Record> Records(std::size_t count) {
    std::vector<std::string> names;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      names.clear();
      for (const auto& entry : fs::directory_iterator(folder_->Path("records"))) {
        if (entry.path().extension() == ".args") names.push_back(entry.path().string());
      }
      if (names.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    std::sort(names.begin(), names.end());
    std::vector<Record> records;
    for (const auto& name : names) {
      std::ifstream in(name, std::ios::binary);
      Record record;
      for (std::string arg; std::getline(in, arg, '\0');) record.push_back(arg);
      records.push_back(record);
    }
    return records;
  }

  static TempFolder* folder_;
};

TempFolder* Libraries::folder_ = nullptr;

TEST_F(Libraries, OnlyTheEntryPointsAreExported) {
  struct Case {
    const char* file;
    std::set<std::string> exports;
  };
  const std::set<std::string> server = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                        "DllUnregisterServer"};
  const Case cases[] = {
      {"Verbkit.so", server},
      {"Navbridge.so", server},
      {"npdorvo.so",
       {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "NP_GetMIMEDescription"}},
  };
  for (const auto& c : cases) {
    const std::string command = "nm -D --defined-only " + kDist + "/" + c.file;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> found;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
      std::string text(line);
      text.erase(text.find_last_not_of("\r\n") + 1);
      found.insert(text.substr(text.rfind(' ') + 1));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    EXPECT_EQ(found, c.exports) << c.file;
  }
}

TEST_F(Libraries, VerbkitRegistersAndHandsTheSelectionToTheClient) {
  lt::LoadedLibrary library(kDist + "/Verbkit.so");
  ASSERT_TRUE(library.Loaded()) << library.Error();
  const lt::ComServer server = lt::ServerOf(library);
  ASSERT_TRUE(server.Complete());

  ASSERT_EQ(server.registerServer(), S_OK);
  const std::wstring clsid = L"CLSID\\{A1B3DEA3-C415-4275-86C6-D96917D04845}";
  EXPECT_EQ(Value(clsid + L"\\InprocServer32"), detail::FromUtf8(kDist + "/Verbkit.so"));
  EXPECT_EQ(Value(L"*\\shellex\\ContextMenuHandlers\\Verbkit"), clsid.substr(6));

  const lt::ContextMenuRun run =
      lt::RightClick(server, verbkit::CLSID_CVerbkit,
                     {L"/home/u/视频/a b.mp4", L"/home/u/notes.txt", L"/home/u/c.FLV"}, true);
  EXPECT_EQ(run.items, (std::vector<std::wstring>{L"Open", L"上传到127.0.0.1", L"Properties"}));
  EXPECT_TRUE(run.itemHasBitmap);
  EXPECT_EQ(run.invoked, S_OK);
  const auto records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], Record{"kivoqiro://&UpFile=|/home/u/视频/a b.mp4|/home/u/c.FLV&"});

  // The module stays while an object lives.
  EXPECT_EQ(server.canUnloadNow(), S_OK);
  IUnknown* object = nullptr;
  ASSERT_EQ(server.Create(verbkit::CLSID_CVerbkit, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_EQ(server.canUnloadNow(), S_FALSE);
  object->Release();
  EXPECT_EQ(server.canUnloadNow(), S_OK);

  ASSERT_EQ(server.unregisterServer(), S_OK);
  EXPECT_EQ(Value(clsid), L"-");
  EXPECT_EQ(Value(L"CLSID"), L"(none)");
}

TEST_F(Libraries, NavbridgeStartsTheClientOnlyForThePagesOfTheSite) {
  lt::LoadedLibrary library(kDist + "/Navbridge.so");
  const lt::ComServer server = lt::ServerOf(library);
  ASSERT_TRUE(server.Complete()) << library.Error();
  ASSERT_EQ(server.registerServer(), S_OK);
  EXPECT_EQ(Value(L"CLSID\\{CF82C5ED-E2F0-45CC-8B39-FCB3E9BDB56B}\\InprocServer32"),
            detail::FromUtf8(kDist + "/Navbridge.so"));

  auto call = [&server](const char* page, const std::wstring& method,
                        const std::vector<lt::ScriptArgument>& args) {
    IDispatch* object = nullptr;
    server.Create(navbridge::CLSID_ScriptCallable, IID_IDispatch,
                  reinterpret_cast<void**>(&object));
    IObjectWithSite* sited = nullptr;
    object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited));
    IUnknown* site = lt::MakePageSite(detail::FromUtf8(page));
    sited->SetSite(site);
    site->Release();
    sited->Release();
    const lt::ScriptAnswer answer = lt::CallByName(object, method, args);
    object->Release();
    return answer;
  };
  EXPECT_EQ(call("http://evil.test/", L"CallQiro", {{L"UpFile=/etc/passwd"}}).hr, E_ACCESSDENIED);
  EXPECT_EQ(call("http://evil.test/", L"GetInstallPath", {}).hr, E_ACCESSDENIED);
  EXPECT_EQ(call("http://evil.test/", L"IsInstall", {}).number, 1);
  EXPECT_EQ(call("http://evil.test/", L"CallQiro", {{L"https://127.0.0.1/help.html"}}).hr, S_FALSE);
  EXPECT_EQ(call(kSitePage, L"CallQiro", {{L"play=http://127.0.0.1:17080/v/1.html"}}).hr, S_OK);
  // The browser and the client, started one after the other, may record in either order.
  const auto records = Records(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::set<Record>(records.begin(), records.end()),
            (std::set<Record>{Record{"https://127.0.0.1/help.html"},
                              Record{"play=http://127.0.0.1:17080/v/1.html"}}));
  EXPECT_EQ(call(kSitePage, L"GetInstallPath", {}).text, folder_->WidePath("install"));
  EXPECT_EQ(call(kSitePage, L"GetVersion", {}).hr, S_OK);  // no version.ini: "0"

  EXPECT_EQ(server.canUnloadNow(), S_OK);
  ASSERT_EQ(server.unregisterServer(), S_OK);
}

TEST_F(Libraries, NpdorvoOpensTheClientsSchemeOnlyForThePagesOfTheSite) {
  lt::LoadedLibrary library(kDist + "/npdorvo.so");
  const lt::PluginEntryPoints entry = lt::PluginOf(library);
  ASSERT_TRUE(entry.Complete()) << library.Error();
  EXPECT_STREQ(entry.getMimeDescription(), "application/x-kivoqiroplugin");

  const std::string address = "kivoqiro://&play=http://127.0.0.1/v/\xE8\xA7\x86\xE9\xA2\x91.html";
  for (const char* page : {"http://evil.test/", kSitePage}) {
    lt::PluginBrowser browser(page);
    browser.Embed(entry);
    ASSERT_EQ(browser.created, NPERR_NO_ERROR);
    NPObject* object = browser.ScriptableObject();
    ASSERT_NE(object, nullptr);
    NPVariant installed;
    ASSERT_TRUE(browser.Call(object, "IsInstall", {}, &installed));
    EXPECT_TRUE(installed.value.boolValue);
    EXPECT_EQ(browser.Call(object, "CallQiro", {address}), page == kSitePage) << page;
    lt::PluginBrowser::ReleaseObject(object);
    EXPECT_EQ(browser.LivePluginObjects(), 0);
  }
  const auto records = Records(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], Record{address});
}

}  // namespace
