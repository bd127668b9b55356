// The plug-in in-process with the played browser: its entry points and instance functions, its
// scripting object, IsInstall against the registry and CallQiro from pages of the site, of
// other hosts and without a page.
#include "launchers/npdorvo/plugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "launchers/common/site.h"
#include "launchers/testing/plugin_browser.h"
#include "launchers/testing/settings.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "platform/window.h"

namespace {

using namespace win;
namespace lt = launchers::testing;

const lt::PluginEntryPoints kPlugin = {npdorvo::GetEntryPoints, npdorvo::Initialize,
                                       npdorvo::Shutdown, npdorvo::GetMIMEDescription};
constexpr const char* kSitePage = "http://127.0.0.1:17080/v/demo.html";

class NpdorvoTest : public ::testing::Test {
 protected:
  // The scheme's open command (empty: the key without a default value).
  void RegisterScheme(const std::wstring& command) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (!command.empty()) {
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
  }

  TempFolder folder_;
  lt::TestSite site_{folder_.Path()};
};

TEST_F(NpdorvoTest, EntryPointsAndInstanceFunctionsAnswerAsTheInterfaceSays) {
  EXPECT_STREQ(npdorvo::GetMIMEDescription(), "application/x-kivoqiroplugin");
  EXPECT_EQ(npdorvo::GetEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  NPPluginFuncs table{};
  ASSERT_EQ(npdorvo::GetEntryPoints(&table), NPERR_NO_ERROR);
  EXPECT_EQ(table.version, 22);
  EXPECT_NE(table.newp, nullptr);
  EXPECT_NE(table.getvalue, nullptr);

  lt::PluginBrowser browser(kSitePage);
  NPNetscapeFuncs newer = *browser.Functions();
  newer.version = static_cast<std::uint16_t>((1 << 8) | 0);
  struct InitCase {
    NPNetscapeFuncs* table;
    NPError expected;
  };
  for (const InitCase& c : {InitCase{nullptr, NPERR_INVALID_FUNCTABLE_ERROR},
                            InitCase{&newer, NPERR_INCOMPATIBLE_VERSION_ERROR},
                            InitCase{browser.Functions(), NPERR_NO_ERROR}}) {
    EXPECT_EQ(npdorvo::Initialize(c.table), c.expected);
  }

  char type[] = "application/x-kivoqiroplugin";
  EXPECT_EQ(table.newp(type, nullptr, 1, 0, nullptr, nullptr, nullptr),
            NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(table.destroy(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  EXPECT_EQ(table.setwindow(nullptr, nullptr), NPERR_INVALID_INSTANCE_ERROR);
  NPP_t bare{nullptr, nullptr};
  const char* text = nullptr;
  EXPECT_EQ(table.getvalue(&bare, NPPVpluginNameString, &text), NPERR_GENERIC_ERROR);  // no data

  browser.Embed(kPlugin);
  ASSERT_EQ(browser.initialized, NPERR_NO_ERROR);
  ASSERT_EQ(browser.created, NPERR_NO_ERROR);
  NPP instance = browser.Instance();
  EXPECT_NE(instance->pdata, nullptr);
  NPWindow window{};
  EXPECT_EQ(table.setwindow(instance, &window), NPERR_NO_ERROR);
  std::uint16_t streamType = 0;
  EXPECT_EQ(table.newstream(instance, type, nullptr, 0, &streamType), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.destroystream(instance, nullptr, 0), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.event(instance, nullptr), 0);
  ASSERT_EQ(table.getvalue(instance, NPPVpluginNameString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "npdorvos");
  ASSERT_EQ(table.getvalue(instance, NPPVpluginDescriptionString, &text), NPERR_NO_ERROR);
  EXPECT_STREQ(text, "plugin for not IE");
  NPBool xembed = 0;
  ASSERT_EQ(table.getvalue(instance, NPPVpluginNeedsXEmbed, &xembed), NPERR_NO_ERROR);
  EXPECT_TRUE(xembed);
  EXPECT_EQ(table.getvalue(instance, NPPVpluginWindowBool, &xembed), NPERR_GENERIC_ERROR);
  EXPECT_EQ(table.destroy(instance, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(instance->pdata, nullptr);
  EXPECT_EQ(npdorvo::Shutdown(), NPERR_NO_ERROR);
}

TEST_F(NpdorvoTest, EachRequestGetsANewObjectWithOneReference) {
  lt::PluginBrowser browser(kSitePage);
  browser.Embed(kPlugin);
  NPObject* first = browser.ScriptableObject();
  NPObject* second = browser.ScriptableObject();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->referenceCount, 1u);
  EXPECT_EQ(browser.LivePluginObjects(), 2);

  NPClass* c = first->_class;
  EXPECT_TRUE(c->hasMethod(first, browser.Identifier("CallQiro")));
  EXPECT_TRUE(c->hasMethod(first, browser.Identifier("IsInstall")));
  EXPECT_FALSE(c->hasMethod(first, browser.Identifier("Uninstall")));
  EXPECT_FALSE(c->hasProperty(first, browser.Identifier("CallQiro")));
  NPVariant result;
  EXPECT_FALSE(c->getProperty(first, browser.Identifier("version"), &result));
  EXPECT_TRUE(c->invokeDefault(first, nullptr, 0, &result));
  EXPECT_TRUE(NPVARIANT_IS_VOID(result));
  EXPECT_FALSE(browser.Call(first, "Uninstall", {}));  // the browser asks hasMethod first
  EXPECT_FALSE(c->invoke(first, browser.Identifier("Uninstall"), nullptr, 0, &result));

  lt::PluginBrowser::ReleaseObject(first);
  lt::PluginBrowser::ReleaseObject(second);
  EXPECT_EQ(browser.LivePluginObjects(), 0);  // both deallocated
}

TEST_F(NpdorvoTest, IsInstallTellsWhetherTheSchemeHasAnOpenCommand) {
  struct Case {
    const char* what;
    bool key;
    std::wstring command;
    bool installed;
  };
  const Case cases[] = {
      {"no scheme", false, L"", false},
      {"a command", true, L"\"/opt/qiro/qiro\" \"%1\"", true},
      {"a 256-character command", true, L"/" + std::wstring(250, L'q') + L" \"%1\"", true},
      {"a key without a command", true, L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"kivoqiro");
    if (c.key) RegisterScheme(c.command);
    lt::PluginBrowser browser(kSitePage);
    browser.Embed(kPlugin);
    NPObject* object = browser.ScriptableObject();
    NPVariant result;
    EXPECT_TRUE(browser.Call(object, "IsInstall", {}, &result));  // never a script error
    ASSERT_TRUE(NPVARIANT_IS_BOOLEAN(result));
    EXPECT_EQ(result.value.boolValue, c.installed);
    lt::PluginBrowser::ReleaseObject(object);
  }
}

TEST_F(NpdorvoTest, CallQiroOpensClientAddressesOnlyForPagesOfTheSite) {
  const std::string chinese = "kivoqiro://&play=http://127.0.0.1/v/\xE8\xA7\x86\xE9\xA2\x91.html";
  const std::wstring chineseWide = L"kivoqiro://&play=http://127.0.0.1/v/视频.html";
  struct Case {
    const char* page;  // null: no window object
    std::vector<std::string> args;
    bool ok;
    std::wstring opened;  // empty: nothing
  };
  const Case cases[] = {
      {kSitePage, {chinese}, true, chineseWide},
      {kSitePage, {"KIVOQIRO://&UpFile=|/v/a.mp4"}, true, L"KIVOQIRO://&UpFile=|/v/a.mp4"},
      {kSitePage, {"https://127.0.0.1/help.html"}, true, L"https://127.0.0.1/help.html"},
      {kSitePage, {"/usr/bin/xterm"}, true, L""},
      {kSitePage, {"play=http://127.0.0.1/v/1.html"}, true, L""},
      {kSitePage, {}, true, L""},
      {kSitePage, {""}, true, L""},
      {"http://evil.test/", {chinese}, false, L""},
      {"http://127.0.0.1.evil.test/", {chinese}, false, L""},
      {"http://evil127.0.0.1/", {"kivoqiro://&play=http://127.0.0.1/v/1.html"}, false, L""},
      {nullptr, {chinese}, false, L""},
      {"http://evil.test/", {"https://127.0.0.1/help.html"}, true, L"https://127.0.0.1/help.html"},
      {"http://evil.test/", {"/usr/bin/xterm"}, true, L""},
      {"http://evil.test/", {}, true, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page ? c.page : "(no window object)") + " " +
                 (c.args.empty() ? "(no argument)" : c.args[0]));
    ShellRecorder recorder;
    lt::PluginBrowser browser(c.page ? c.page : "", c.page != nullptr);
    browser.Embed(kPlugin);
    NPObject* object = browser.ScriptableObject();
    NPVariant result;
    EXPECT_EQ(browser.Call(object, "CallQiro", c.args, &result), c.ok);
    EXPECT_TRUE(NPVARIANT_IS_VOID(result));
    lt::PluginBrowser::ReleaseObject(object);
    const auto opened = recorder.Executions();
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].verb, L"open");
      EXPECT_EQ(opened[0].file, c.opened);
      EXPECT_EQ(opened[0].parameters, L"");
      EXPECT_EQ(opened[0].show, SW_SHOW);
    }
  }

  // An argument that is not a string does nothing and raises no error.
  ShellRecorder recorder;
  lt::PluginBrowser browser(kSitePage);
  browser.Embed(kPlugin);
  NPObject* object = browser.ScriptableObject();
  NPVariant number;
  number.type = NPVariantType_Int32;
  number.value.intValue = 7;
  NPVariant result;
  EXPECT_TRUE(object->_class->invoke(object, browser.Identifier("CallQiro"), &number, 1, &result));
  EXPECT_TRUE(recorder.Executions().empty());
  lt::PluginBrowser::ReleaseObject(object);
}

}  // namespace
