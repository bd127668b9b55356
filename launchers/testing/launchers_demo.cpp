// qiro_launchers_demo: plays the three hosts of the launchers against the libraries of the
// program folder, as scripts/demo shows them.
//
//   qiro_launchers_demo [--folder DIR] install
//       the installer's part: the kivoqiro scheme opens DIR/qiro, InstallPath names DIR, and
//       Verbkit.so and Navbridge.so are registered
//   qiro_launchers_demo [--folder DIR] menu PATH...
//       the file manager: a right-click on the files, then a choice of the extension's item
//   qiro_launchers_demo [--folder DIR] page ADDRESS METHOD [TEXT]
//       a page at ADDRESS calls METHOD of Navbridge's object (with TEXT for CallQiro)
//   qiro_launchers_demo [--folder DIR] plugin ADDRESS METHOD [TEXT]
//       a page at ADDRESS calls METHOD of npdorvo's object
//
// DIR is the program folder (build/dist by default). The registry is the layer's default one
// ($XDG_DATA_HOME/qiro/registry), which the libraries read too. Exit codes: 0 when the call
// did its work, 1 when it was refused or did nothing, 2 for a usage or loading failure.
#include <cstdio>
#include <string>
#include <vector>

#include "launchers/navbridge/script_callable.h"
#include "launchers/testing/file_manager.h"
#include "launchers/testing/page_host.h"
#include "launchers/testing/plugin_browser.h"
#include "launchers/testing/settings.h"
#include "launchers/verbkit/verbkit.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/utf8.h"

namespace {

using namespace win;
namespace lt = launchers::testing;

std::string Utf8(const std::wstring& text) { return detail::ToUtf8(text); }
std::wstring Wide(const std::string& text) { return detail::FromUtf8(text); }

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  switch (hr) {
    case S_OK:
      return "S_OK";
    case S_FALSE:
      return "S_FALSE";
    case E_ACCESSDENIED:
      return std::string("E_ACCESSDENIED (") + text + ")";
    case E_INVALIDARG:
      return std::string("E_INVALIDARG (") + text + ")";
    default:
      return text;
  }
}

int Install(const std::string& folder) {
  const std::wstring dir = Wide(folder);
  const std::wstring command = L"\"" + dir + L"/qiro\" \"%1\"";
  bool ok =
      lt::SetRegistryText(HKEY_CLASSES_ROOT, L"kivoqiro", nullptr, L"URL:kivoqiro Protocol") &&
      lt::SetRegistryText(HKEY_CLASSES_ROOT, L"kivoqiro", L"URL Protocol", L"") &&
      lt::SetRegistryText(HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", nullptr, command) &&
      lt::SetRegistryText(HKEY_LOCAL_MACHINE, L"software\\kivoqiro", L"InstallPath", dir);
  std::printf("installer: HKCR\\kivoqiro\\shell\\open\\command = %s\n", Utf8(command).c_str());
  std::printf("installer: HKLM\\software\\kivoqiro InstallPath = %s\n", folder.c_str());
  for (const char* name : {"Verbkit.so", "Navbridge.so"}) {
    lt::LoadedLibrary library(folder + "/" + name);
    const lt::ComServer server = lt::ServerOf(library);
    const HRESULT hr = server.Complete() ? server.registerServer() : E_FAIL;
    std::printf("installer: DllRegisterServer of %s: %s%s\n", name, Hex(hr).c_str(),
                library.Loaded() ? "" : (" " + library.Error()).c_str());
    ok = ok && SUCCEEDED(hr);
  }
  std::printf("installer: registry in %s\n", GetRegistryRoot().c_str());
  return ok ? 0 : 2;
}

int Menu(const std::string& folder, const std::vector<std::string>& paths) {
  lt::LoadedLibrary library(folder + "/Verbkit.so");
  const lt::ComServer server = lt::ServerOf(library);
  if (!server.Complete()) {
    std::printf("file manager: Verbkit.so not loaded: %s\n", library.Error().c_str());
    return 2;
  }
  std::vector<std::wstring> selection;
  for (const auto& p : paths) selection.push_back(Wide(p));
  std::printf("file manager: right-click on %zu file(s)\n", selection.size());
  const lt::ContextMenuRun run =
      lt::RightClick(server, verbkit::CLSID_CVerbkit, selection, /*choose=*/true);
  std::printf("file manager: Initialize %s, QueryContextMenu added %u item(s)\n",
              Hex(run.initialized).c_str(),
              SUCCEEDED(run.queried) ? static_cast<unsigned>(HRESULT_CODE(run.queried)) : 0u);
  for (const auto& item : run.items) std::printf("  menu item: %s\n", Utf8(item).c_str());
  std::printf("  help text: %s%s\n", Utf8(run.helpText).c_str(),
              run.itemHasBitmap ? " (the item shows its bitmap)" : "");
  std::printf("file manager: InvokeCommand %s\n", Hex(run.invoked).c_str());
  return run.invoked == S_OK ? 0 : 1;
}

int Page(const std::string& folder, const std::string& address, const std::string& method,
         const std::vector<std::string>& args) {
  lt::LoadedLibrary library(folder + "/Navbridge.so");
  const lt::ComServer server = lt::ServerOf(library);
  IDispatch* object = nullptr;
  if (!server.Complete() || FAILED(server.Create(navbridge::CLSID_ScriptCallable, IID_IDispatch,
                                                 reinterpret_cast<void**>(&object)))) {
    std::printf("page: Navbridge.so not loaded: %s\n", library.Error().c_str());
    return 2;
  }
  IObjectWithSite* sited = nullptr;
  object->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&sited));
  IUnknown* site = lt::MakePageSite(Wide(address));
  sited->SetSite(site);
  site->Release();
  std::vector<lt::ScriptArgument> arguments;
  for (const auto& a : args) arguments.push_back({Wide(a), false});
  const lt::ScriptAnswer answer = lt::CallByName(object, Wide(method), arguments);
  std::printf("page %s: Navbridge.%s(%s) answers %s", address.c_str(), method.c_str(),
              args.empty() ? "" : ("\"" + args[0] + "\"").c_str(), Hex(answer.hr).c_str());
  if (answer.type == VT_BSTR) std::printf(", \"%s\"", Utf8(answer.text).c_str());
  if (answer.type == VT_I4) std::printf(", %ld", answer.number);
  std::printf("%s\n", answer.hr == E_ACCESSDENIED ? ": refused, a page of another host" : "");
  sited->SetSite(nullptr);
  sited->Release();
  object->Release();
  return answer.hr == S_OK ? 0 : (answer.hr == S_FALSE || FAILED(answer.hr) ? 1 : 0);
}

int Plugin(const std::string& folder, const std::string& address, const std::string& method,
           const std::vector<std::string>& args) {
  lt::LoadedLibrary library(folder + "/npdorvo.so");
  const lt::PluginEntryPoints entry = lt::PluginOf(library);
  if (!entry.Complete()) {
    std::printf("page: npdorvo.so not loaded: %s\n", library.Error().c_str());
    return 2;
  }
  lt::PluginBrowser browser(address);
  browser.Embed(entry);
  NPObject* object = browser.created == NPERR_NO_ERROR ? browser.ScriptableObject() : nullptr;
  if (!object) {
    std::printf("page: the plug-in gave no object (%d, %d)\n", browser.initialized,
                browser.created);
    return 2;
  }
  NPVariant result;
  const bool ok = browser.Call(object, method, args, &result);
  std::printf("page %s: %s.%s(%s) answers %s", address.c_str(), entry.getMimeDescription(),
              method.c_str(), args.empty() ? "" : ("\"" + args[0] + "\"").c_str(),
              ok ? "true" : "false: refused, a script error on a page of another host");
  if (ok && NPVARIANT_IS_BOOLEAN(result)) {
    std::printf(", %s", result.value.boolValue ? "true" : "false");
  }
  std::printf("\n");
  lt::PluginBrowser::ReleaseVariantValue(&result);
  lt::PluginBrowser::ReleaseObject(object);
  browser.Leave();
  return ok ? 0 : 1;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qiro_launchers_demo [--folder DIR] install\n"
               "       qiro_launchers_demo [--folder DIR] menu PATH...\n"
               "       qiro_launchers_demo [--folder DIR] page|plugin ADDRESS METHOD [TEXT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string folder = QIRO_DIST_DIR;
  if (args.size() >= 2 && args[0] == "--folder") {
    folder = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "install" && args.empty()) return Install(folder);
  if (command == "menu" && !args.empty()) return Menu(folder, args);
  if ((command == "page" || command == "plugin") && args.size() >= 2) {
    const std::string address = args[0];
    const std::string method = args[1];
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    return command == "page" ? Page(folder, address, method, rest)
                             : Plugin(folder, address, method, rest);
  }
  return Usage();
}
