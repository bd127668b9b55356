// Verbkit: the file manager's context-menu extension. When the selection holds video files it
// adds one item, "上传到" and the site's domain; choosing it hands the videos to the client by
// opening "kivoqiro://&UpFile=|path|path...&" with the shell, which starts the client or
// reaches the running one.
//
// The library Verbkit.so is an in-process COM server with one class, CVerbkit, and the four
// exports of such a server (exports.cpp); this static library holds the logic, which tests
// drive in-process.
//
// The client refuses a handed-over command line of more than 2,047 UTF-16 units, and its parser
// reads "&" as the end of the list and "|" as the end of a path. So the paths travel in
// batches: a batch closes before the command line that the client will receive (the registered
// handler's command with the address, as the shell rebuilds it) would grow past 2,047 units or
// the batch past 3,072 characters, and the next batch goes 2 s later. Every batch ends with "&",
// so that a quote the command line puts after the address stays out of the last path. A path
// holding "&", "|" or a double quote cannot reach the client whole and is left out, and so is
// a path that alone would not fit; each is reported on the debug output.
#pragma once

#include <string>
#include <vector>

#include "launchers/common/com_module.h"
#include "launchers/common/registry_script.h"
#include "platform/shellext.h"

namespace verbkit {

inline constexpr win::CLSID CLSID_CVerbkit = {
    0xA1B3DEA3, 0xC415, 0x4275, {0x86, 0xC6, 0xD9, 0x69, 0x17, 0xD0, 0x48, 0x45}};
inline constexpr win::IID IID_ICVerbkit = {
    0xCEB9DF10, 0x1CE7, 0x4F61, {0xB3, 0x95, 0x4B, 0xFA, 0x45, 0x20, 0x8B, 0x5C}};
// The type library's id, which registration still names (there are no type libraries here).
inline constexpr win::GUID LIBID_VERBKITLib = {
    0xC8138655, 0xB6E7, 0x49C9, {0x8E, 0x44, 0x75, 0xA5, 0xFA, 0x83, 0x83, 0x2F}};

inline constexpr win::WORD kMenuBitmap = 201;
inline constexpr const wchar_t* kVerb = L"DLLRegContextMenu";
inline constexpr const wchar_t* kAddressPrefix = L"kivoqiro://&UpFile=";
// The limits of one batch and the pause between two.
constexpr std::size_t kMaxCommandLineUnits = 2047;
constexpr std::size_t kMaxBatchCharacters = 3072;
constexpr win::DWORD kBatchPauseMs = 2000;

// The 21 extensions of the videos offered (compared ignoring case).
bool IsVideoPath(const std::wstring& path);
// The item's text and its help text, with the domain of site.ini.
std::wstring MenuText();
std::wstring HelpText();
// The texts that the paths travel in, each "|path|path..." (see above), in order.
std::vector<std::wstring> MakeBatches(const std::vector<std::wstring>& paths);
// The address that carries one batch.
std::wstring BatchAddress(const std::wstring& batch);

// The automation interface of the class: a dispatch interface without members of its own.
class ICVerbkit : public win::IDispatch {
 protected:
  ~ICVerbkit() = default;
};

class CVerbkit final : public ICVerbkit, public win::IShellExtInit, public win::IContextMenu {
 public:
  // The class factory's maker: no aggregation.
  static win::HRESULT Create(win::IUnknown* outer, win::REFIID iid, void** object);

  // IUnknown
  win::HRESULT QueryInterface(win::REFIID iid, void** object) override;
  win::ULONG AddRef() override;
  win::ULONG Release() override;
  // IDispatch: no members.
  win::HRESULT GetTypeInfoCount(win::UINT* count) override;
  win::HRESULT GetTypeInfo(win::UINT index, win::LCID locale, win::ITypeInfo** info) override;
  win::HRESULT GetIDsOfNames(win::REFIID iid, win::LPOLESTR* names, win::UINT count,
                             win::LCID locale, win::DISPID* ids) override;
  win::HRESULT Invoke(win::DISPID member, win::REFIID iid, win::LCID locale, win::WORD flags,
                      win::DISPPARAMS* params, win::VARIANT* result, win::EXCEPINFO* exception,
                      win::UINT* argError) override;
  // IShellExtInit: keeps the selection's video paths; E_INVALIDARG when there are none.
  win::HRESULT Initialize(win::LPCITEMIDLIST folder, win::IDataObject* selection,
                          win::HKEY progId) override;
  // IContextMenu
  win::HRESULT QueryContextMenu(win::HMENU menu, win::UINT index, win::UINT firstId,
                                win::UINT lastId, win::UINT flags) override;
  win::HRESULT InvokeCommand(win::CMINVOKECOMMANDINFO* info) override;
  win::HRESULT GetCommandString(win::UINT_PTR command, win::UINT type, win::UINT* reserved,
                                win::LPSTR name, win::UINT size) override;

  const std::vector<std::wstring>& Paths() const { return paths_; }
  win::HBITMAP MenuBitmap() const { return bitmap_; }

 private:
  CVerbkit();
  ~CVerbkit();

  launchers::ModuleLock lock_;
  win::LONG volatile refs_ = 0;
  win::HBITMAP bitmap_ = nullptr;
  std::vector<std::wstring> paths_;
};

// The module's exports (exports.cpp hands them out under their Windows names).
win::HRESULT CanUnloadNow();
win::HRESULT GetClassObject(win::REFCLSID clsid, win::REFIID iid, void** object);
// The registry script under HKEY_CLASSES_ROOT, with `modulePath` as the server's file.
std::vector<launchers::RegistryEntry> RegistryScript(const std::wstring& modulePath);
win::HRESULT RegisterServer();
win::HRESULT UnregisterServer();

}  // namespace verbkit
