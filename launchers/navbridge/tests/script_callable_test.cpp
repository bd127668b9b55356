// The page object in-process: what it answers and starts for pages of the site, of other hosts
// and without a page, installed or not; its dispatch, safety, site and aggregation.
#include "launchers/navbridge/script_callable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "launchers/common/site.h"
#include "launchers/testing/page_host.h"
#include "launchers/testing/settings.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/shell_ui.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using namespace win;
namespace lt = launchers::testing;

constexpr const wchar_t* kSitePage = L"http://127.0.0.1:17080/v/demo.html";

enum class Page { kSite, kOtherHost, kLookAlike, kLookAlikePrefix, kNoBrowser, kNoSite };

const char* PageName(Page page) {
  switch (page) {
    case Page::kSite:
      return "a page of the site";
    case Page::kOtherHost:
      return "a page of another host";
    case Page::kLookAlike:
      return "127.0.0.1.evil.test";
    case Page::kLookAlikePrefix:
      return "evil127.0.0.1";
    case Page::kNoBrowser:
      return "a site without a browser";
    case Page::kNoSite:
      return "no site";
  }
  return "";
}

class NavbridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetShellUi(); }

  void SetInstallPath(const std::wstring& text, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"software\\kivoqiro", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"InstallPath", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // An install folder of `length` characters inside the test's folder, with version.ini.
  std::wstring MakeInstallFolder(std::size_t length, const char* versionIni) {
    std::string path = folder_.Path("i");
    path += std::string(length - path.size(), 'q');
    std::filesystem::create_directories(path);
    if (versionIni) std::ofstream(path + "/version.ini") << versionIni;
    return detail::FromUtf8(path);
  }

  // A new object in `page`; the caller releases it.
  IDispatch* ObjectIn(Page page) {
    IDispatch* object = nullptr;
    EXPECT_EQ(navbridge::GetClassObject(navbridge::CLSID_ScriptCallable, IID_IClassFactory,
                                        reinterpret_cast<void**>(&factory_)),
              S_OK);
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
              S_OK);
    factory_->Release();
    const wchar_t* address = page == Page::kSite              ? kSitePage
                             : page == Page::kOtherHost       ? L"http://evil.test/v/demo.html"
                             : page == Page::kLookAlike       ? L"http://127.0.0.1.evil.test/"
                             : page == Page::kLookAlikePrefix ? L"http://evil127.0.0.1/"
                                                              : L"";
    if (page != Page::kNoSite) {
      IObjectWithSite* sited = nullptr;
      object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited));
      IUnknown* site = lt::MakePageSite(address, page != Page::kNoBrowser);
      sited->SetSite(site);
      site->Release();
      sited->Release();
    }
    return object;
  }

  TempFolder folder_;
  lt::TestSite site_{folder_.Path()};
  IClassFactory* factory_ = nullptr;
};

// What CallQiro opened: nothing, the text in the browser, or the client with the text.
enum class Opened { kNothing, kBrowser, kClient };

TEST_F(NavbridgeTest, CallQiroHandsTextToTheClientOnlyFromPagesOfTheSite) {
  const std::wstring folder = MakeInstallFolder(200, "[version]\nqiro=20900\n");
  const std::wstring play = L"play=http://127.0.0.1:17080/v/1.html";
  const std::wstring web = L"https://127.0.0.1:17080/help.html";
  const std::wstring local = L"/usr/bin/xterm";
  const std::wstring chinese = L"kivoqiro://&play=http://127.0.0.1/v/视频.html";
  struct Case {
    bool installed;
    Page page;
    std::wstring text;
    HRESULT hr;
    Opened opened;
  };
  const Case cases[] = {
      // Installed: the site's pages start the client with their text.
      {true, Page::kSite, play, S_OK, Opened::kClient},
      {true, Page::kSite, web, S_OK, Opened::kClient},
      {true, Page::kSite, local, S_OK, Opened::kClient},
      {true, Page::kSite, chinese, S_OK, Opened::kClient},
      // Other pages: a web address opens in the browser, anything else is refused.
      {true, Page::kOtherHost, play, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kOtherHost, web, S_FALSE, Opened::kBrowser},
      {true, Page::kOtherHost, local, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kOtherHost, chinese, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kLookAlike, play, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kLookAlikePrefix, chinese, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kLookAlikePrefix, web, S_FALSE, Opened::kBrowser},
      {true, Page::kNoBrowser, play, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kNoSite, play, E_ACCESSDENIED, Opened::kNothing},
      {true, Page::kNoSite, web, S_FALSE, Opened::kBrowser},
      // Not installed: web and kivoqiro: addresses of the site open; nothing else does.
      {false, Page::kSite, play, S_FALSE, Opened::kNothing},
      {false, Page::kSite, web, S_FALSE, Opened::kBrowser},
      {false, Page::kSite, local, S_FALSE, Opened::kNothing},
      {false, Page::kSite, chinese, S_FALSE, Opened::kBrowser},
      {false, Page::kOtherHost, web, S_FALSE, Opened::kBrowser},
      {false, Page::kOtherHost, local, S_FALSE, Opened::kNothing},
      {false, Page::kOtherHost, chinese, E_ACCESSDENIED, Opened::kNothing},
      {false, Page::kNoSite, chinese, E_ACCESSDENIED, Opened::kNothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.installed ? "installed, " : "not installed, ") + PageName(c.page) +
                 ", " + detail::ToUtf8(c.text));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"software\\kivoqiro");
    if (c.installed) SetInstallPath(folder);
    ShellRecorder recorder;
    IDispatch* object = ObjectIn(c.page);
    const lt::ScriptAnswer answer = lt::CallByName(object, L"CallQiro", {{c.text}});
    object->Release();
    EXPECT_EQ(answer.hr, c.hr);
    EXPECT_EQ(answer.type, VT_EMPTY);
    const auto opened = recorder.Executions();
    switch (c.opened) {
      case Opened::kNothing:
        EXPECT_TRUE(opened.empty());
        break;
      case Opened::kBrowser:
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].verb, L"open");
        EXPECT_EQ(opened[0].file, c.text);
        EXPECT_EQ(opened[0].show, SW_SHOW);
        break;
      case Opened::kClient:
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].verb, L"runas");
        EXPECT_EQ(opened[0].file, folder + L"/qiro.exe");
        EXPECT_EQ(opened[0].parameters, c.text);  // the client's command line, exactly
        EXPECT_EQ(opened[0].directory, L"");
        EXPECT_EQ(opened[0].show, SW_SHOWNORMAL);
        break;
    }
  }
}

TEST_F(NavbridgeTest, InstallPathVersionAndIsInstallFromTheRegistry) {
  const std::wstring folder200 = MakeInstallFolder(200, "[version]\nqiro=20900\n");
  const std::wstring noKey = MakeInstallFolder(201, "[version]\nother=1\n");
  const std::wstring tooLongForIni = MakeInstallFolder(250, "[version]\nqiro=20900\n");
  struct Case {
    const char* what;
    std::wstring value;  // empty: no key
    DWORD type;
    long installed;
    HRESULT pathHr;
    std::wstring path;
    HRESULT versionHr;
    std::wstring version;
  };
  const Case cases[] = {
      {"not installed", L"", REG_SZ, 0, S_FALSE, L"", S_FALSE, L""},
      {"a 200-character folder", folder200, REG_SZ, 1, S_OK, folder200, S_OK, L"20900"},
      {"version.ini without the key", noKey, REG_SZ, 1, S_OK, noKey, S_OK, L"0"},
      {"version.ini beyond 260 characters", tooLongForIni, REG_SZ, 1, S_OK, tooLongForIni, S_FALSE,
       L""},
      {"a 256-character value", std::wstring(256, L'x'), REG_SZ, 0, S_FALSE, L"", S_FALSE, L""},
      {"a 255-character value", std::wstring(255, L'y'), REG_SZ, 1, S_OK, std::wstring(255, L'y'),
       S_FALSE, L""},
      {"not a text", L"/opt/qiro", REG_EXPAND_SZ, 0, S_FALSE, L"", S_FALSE, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"software\\kivoqiro");
    if (!c.value.empty()) SetInstallPath(c.value, c.type);
    IDispatch* object = ObjectIn(Page::kSite);
    const lt::ScriptAnswer installed = lt::CallByName(object, L"IsInstall");
    EXPECT_EQ(installed.hr, S_OK);
    EXPECT_EQ(installed.type, VT_I4);
    EXPECT_EQ(installed.number, c.installed);
    const lt::ScriptAnswer path = lt::CallByName(object, L"GetInstallPath");
    EXPECT_EQ(path.hr, c.pathHr);
    EXPECT_EQ(path.text, c.path);
    EXPECT_EQ(path.type, c.pathHr == S_OK ? VT_BSTR : VT_EMPTY);
    const lt::ScriptAnswer version = lt::CallByName(object, L"GetVersion");
    EXPECT_EQ(version.hr, c.versionHr);
    EXPECT_EQ(version.text, c.version);
    object->Release();
  }

  // Other pages learn whether and which version, never where.
  SetInstallPath(folder200);
  for (Page page : {Page::kOtherHost, Page::kLookAlike, Page::kNoSite}) {
    SCOPED_TRACE(PageName(page));
    IDispatch* object = ObjectIn(page);
    EXPECT_EQ(lt::CallByName(object, L"GetInstallPath").hr, E_ACCESSDENIED);
    EXPECT_EQ(lt::CallByName(object, L"IsInstall").number, 1);
    EXPECT_EQ(lt::CallByName(object, L"GetVersion").text, L"20900");
    EXPECT_EQ(lt::CallByName(object, L"About").hr, S_OK);
    object->Release();
  }
}

TEST_F(NavbridgeTest, DispatchByNameAndIdAsScriptCalls) {
  SetInstallPath(MakeInstallFolder(40, nullptr));
  IDispatch* object = ObjectIn(Page::kSite);
  // Names ignore case; ids follow the interface's order.
  const wchar_t* names[] = {L"getversion", L"CALLQIRO", L"About", L"GetInstallPath", L"IsInstall"};
  for (DISPID expected = 1; expected <= 5; ++expected) {
    std::wstring name = names[expected - 1];
    LPOLESTR one[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, one, 1, 0, &id), S_OK);
    EXPECT_EQ(id, expected);
  }
  std::wstring unknown = L"Uninstall";
  LPOLESTR one[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, one, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);

  // CallQiro takes its text by value or by reference; anything else is a script error.
  {
    ShellRecorder recorder;
    EXPECT_EQ(lt::CallByName(object, L"CallQiro", {{L"play=http://127.0.0.1/v/1.html", true}}).hr,
              S_OK);
    ASSERT_EQ(recorder.Executions().size(), 1u);
    EXPECT_EQ(recorder.Executions()[0].parameters, L"play=http://127.0.0.1/v/1.html");
    EXPECT_EQ(lt::CallByName(object, L"CallQiro").hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(lt::CallByName(object, L"IsInstall", {{L"x"}}).hr, DISP_E_BADPARAMCOUNT);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    DISPPARAMS params{&number, nullptr, 1, 0};
    UINT argError = 9;
    EXPECT_EQ(object->Invoke(navbridge::kDispCallQiro, IID_NULL, 0, DISPATCH_METHOD, &params,
                             nullptr, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
    EXPECT_EQ(object->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(recorder.Executions().size(), 1u);
  }

  // About: a message box with no owner.
  EXPECT_EQ(lt::CallByName(object, L"About").hr, S_OK);
  const auto boxes = ShellDialogLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].title, L"about qiro");
  EXPECT_EQ(boxes[0].flags, MB_OK);
  EXPECT_NE(boxes[0].text.find(L"qiro"), std::wstring::npos);
  object->Release();
}

TEST_F(NavbridgeTest, SafetySiteAndAggregation) {
  IDispatch* object = ObjectIn(Page::kNoSite);
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  DWORD supported = 0;
  DWORD enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER),
            S_OK);
  safety->GetInterfaceSafetyOptions(navbridge::IID_IScriptCallable, &supported, &enabled);
  EXPECT_EQ(enabled, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  // Safe to script, never safe to initialise from data.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                              INTERFACESAFE_FOR_UNTRUSTED_DATA),
            E_FAIL);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IClassFactory, &supported, &enabled),
            E_NOINTERFACE);
  safety->Release();

  IObjectWithSite* sited = nullptr;
  object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited));
  void* got = &got;
  EXPECT_EQ(sited->GetSite(IID_IUnknown, &got), E_FAIL);
  EXPECT_EQ(got, nullptr);
  IUnknown* site = lt::MakePageSite(kSitePage);
  sited->SetSite(site);
  IServiceProvider* services = nullptr;
  EXPECT_EQ(sited->GetSite(IID_IServiceProvider, reinterpret_cast<void**>(&services)), S_OK);
  services->Release();
  sited->SetSite(nullptr);
  EXPECT_EQ(site->Release(), 0u);  // the object gave its reference back
  sited->Release();
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(navbridge::CanUnloadNow(), S_OK);

  // Aggregated: the outer object's unknown controls the references.
  struct Outer final : IUnknown {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
  } outer;
  IUnknown* inner = nullptr;
  EXPECT_EQ(
      navbridge::CScriptCallable::Create(&outer, IID_IDispatch, reinterpret_cast<void**>(&inner)),
      CLASS_E_NOAGGREGATION);
  ASSERT_EQ(
      navbridge::CScriptCallable::Create(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)),
      S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  EXPECT_EQ(outer.refs, 2);  // an interface's references are the outer object's
  dispatch->Release();
  EXPECT_EQ(outer.refs, 1);
  IUnknown* viaOuter = nullptr;
  EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&viaOuter)),
            E_NOINTERFACE);  // the outer object answers
  EXPECT_EQ(navbridge::CanUnloadNow(), S_FALSE);
  EXPECT_EQ(inner->Release(), 0u);  // the outer object's one reference to the inner unknown
  EXPECT_EQ(navbridge::CanUnloadNow(), S_OK);
}

TEST_F(NavbridgeTest, RegistrationWritesBothScripts) {
  auto value = [](const std::wstring& key, const wchar_t* name = nullptr) {
    return lt::RegistryText(HKEY_CLASSES_ROOT, key, name);
  };
  const std::wstring clsid = L"CLSID\\{CF82C5ED-E2F0-45CC-8B39-FCB3E9BDB56B}";
  const std::wstring appId = L"{351AAE44-C846-4FFC-893D-5F41E327D6BC}";
  ASSERT_EQ(navbridge::RegisterServer(), S_OK);
  EXPECT_EQ(value(L"AppID\\" + appId), L"Navbridge");
  EXPECT_EQ(value(L"AppID\\Navbridge.DLL", L"AppID"), appId);
  EXPECT_EQ(value(L"Navbridge.ScriptCallable.1\\CLSID"), clsid.substr(6));
  EXPECT_EQ(value(L"Navbridge.ScriptCallable\\CurVer"), L"Navbridge.ScriptCallable.1");
  EXPECT_EQ(value(clsid), L"ScriptCallable Class");
  EXPECT_EQ(value(clsid, L"AppID"), appId);
  EXPECT_EQ(value(clsid + L"\\InprocServer32"), launchers::ModulePath());
  EXPECT_EQ(value(clsid + L"\\InprocServer32", L"ThreadingModel"), L"Apartment");
  EXPECT_EQ(value(clsid + L"\\TypeLib"), L"{C1E6170A-4B31-4730-842F-4BE3E992CA99}");
  EXPECT_EQ(value(clsid + L"\\Programmable"), L"(none)");

  ASSERT_EQ(navbridge::UnregisterServer(), S_OK);
  EXPECT_EQ(value(clsid), L"-");
  EXPECT_EQ(value(L"AppID\\" + appId), L"-");
  EXPECT_EQ(value(L"AppID\\Navbridge.DLL"), L"-");
  EXPECT_EQ(value(L"Navbridge.ScriptCallable"), L"-");
  EXPECT_EQ(value(L"AppID"), L"(none)");
  EXPECT_EQ(value(L"CLSID"), L"(none)");
}

}  // namespace
