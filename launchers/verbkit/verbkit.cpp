#include "launchers/verbkit/verbkit.h"

#include <algorithm>
#include <cwchar>

#include "launchers/common/site.h"
#include "platform/cmdline.h"
#include "platform/codepage.h"
#include "platform/debug.h"
#include "platform/resource.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/window.h"

void RegisterVerbkitResources();

namespace verbkit {

namespace {

using namespace win;

const wchar_t* const kVideoExtensions[] = {L".flv",  L".avi", L".rmvb", L".mp4", L".3gp", L".wmv",
                                           L".mpeg", L".vob", L".mov",  L".rm",  L".ram", L".ts",
                                           L".mkv",  L".asf", L".mod",  L".tp",  L".ra",  L".mpg",
                                           L".m2ts", L".f4v", L".m2t"};

std::wstring LowerAscii(std::wstring text) {
  for (auto& c : text) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  }
  return text;
}

// UTF-16 units of a text: the measure of the client's hand-over buffer.
std::size_t Utf16Units(const std::wstring& text) {
  std::size_t units = text.size();
  for (wchar_t c : text) {
    if (static_cast<std::uint32_t>(c) > 0xFFFF) ++units;
  }
  return units;
}

// Whether a batch text can travel: within 3,072 characters, and the command line the client
// will receive for its address within 2,047 units. Without a handler to start, the address
// itself is the measure.
bool Fits(const std::wstring& batch) {
  if (batch.size() > kMaxBatchCharacters) return false;
  const std::wstring address = BatchAddress(batch);
  std::wstring received = ShellCommandLineFor(address.c_str(), nullptr);
  if (received.empty()) received = QuoteArgument(address);
  return Utf16Units(received) <= kMaxCommandLineUnits;
}

void Report(const wchar_t* why, const std::wstring& path) {
  OutputDebugStringW((L"Verbkit: " + std::wstring(why) + L", left out: " + path + L"\n").c_str());
}

void CopyWide(const std::wstring& text, LPSTR name, UINT size) {
  if (!name || size == 0) return;
  auto* out = reinterpret_cast<wchar_t*>(name);
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// In the ANSI code page, cut at a whole character.
void CopyAnsi(const std::wstring& text, LPSTR name, UINT size) {
  if (!name || size == 0) return;
  std::string bytes;
  for (wchar_t c : text) {
    const std::string one = ToCodePage(CP_ACP, std::wstring(1, c));
    if (bytes.size() + one.size() > size - 1) break;
    bytes += one;
  }
  std::copy(bytes.begin(), bytes.end(), name);
  name[bytes.size()] = 0;
}

}  // namespace

bool IsVideoPath(const std::wstring& path) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos) return false;
  const std::wstring extension = LowerAscii(path.substr(dot));
  return std::any_of(std::begin(kVideoExtensions), std::end(kVideoExtensions),
                     [&extension](const wchar_t* known) { return extension == known; });
}

std::wstring MenuText() { return L"上传到" + launchers::SiteDomain(); }
std::wstring HelpText() { return L"上传该文件到" + launchers::SiteDomain(); }

std::wstring BatchAddress(const std::wstring& batch) { return kAddressPrefix + batch + L"&"; }

std::vector<std::wstring> MakeBatches(const std::vector<std::wstring>& paths) {
  std::vector<std::wstring> batches;
  std::wstring batch;
  for (const auto& path : paths) {
    if (path.find_first_of(L"&|\"") != std::wstring::npos) {
      Report(L"a path holding \"&\", \"|\" or a quote would reach the client cut", path);
      continue;
    }
    if (!Fits(L"|" + path)) {
      Report(L"a path too long for the client's command line", path);
      continue;
    }
    if (!Fits(batch + L"|" + path)) {
      batches.push_back(batch);
      batch.clear();
    }
    batch += L"|" + path;
  }
  if (!batch.empty()) batches.push_back(batch);
  return batches;
}

CVerbkit::CVerbkit() {
  RegisterVerbkitResources();
  bitmap_ = LoadBitmapW(launchers::ThisModule(), MAKEINTRESOURCE(kMenuBitmap));
}

CVerbkit::~CVerbkit() {
  if (bitmap_) DeleteObject(bitmap_);
}

HRESULT CVerbkit::Create(IUnknown* outer, REFIID iid, void** object) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* made = new CVerbkit;
  made->AddRef();
  const HRESULT hr = made->QueryInterface(iid, object);
  made->Release();
  return hr;
}

HRESULT CVerbkit::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICVerbkit) {
    *object = static_cast<ICVerbkit*>(this);
  } else if (iid == IID_IShellExtInit) {
    *object = static_cast<IShellExtInit*>(this);
  } else if (iid == IID_IContextMenu) {
    *object = static_cast<IContextMenu*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CVerbkit::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CVerbkit::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CVerbkit::GetTypeInfoCount(UINT* count) { return launchers::NoTypeInfoCount(count); }

HRESULT CVerbkit::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return launchers::NoTypeInfo(info); }

HRESULT CVerbkit::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CVerbkit::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT CVerbkit::Initialize(LPCITEMIDLIST, IDataObject* selection, HKEY) {
  if (!selection) return E_INVALIDARG;
  FORMATETC format;
  format.cfFormat = CF_HDROP;
  format.tymed = TYMED_HGLOBAL;
  STGMEDIUM medium;
  if (FAILED(selection->GetData(&format, &medium))) return E_INVALIDARG;
  auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
  if (!drop) {
    ReleaseStgMedium(&medium);
    return E_INVALIDARG;
  }
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Each path whole: a cut path would name another file.
    std::wstring path(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    if (path.empty()) continue;
    DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
    if (IsVideoPath(path)) paths_.push_back(path);
  }
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return paths_.empty() ? E_INVALIDARG : S_OK;
}

HRESULT CVerbkit::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT, UINT flags) {
  if (flags & CMF_DEFAULTONLY) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  const std::wstring text = MenuText();
  InsertMenuW(menu, index, MF_STRING | MF_BYPOSITION, firstId, text.c_str());
  if (bitmap_) SetMenuItemBitmaps(menu, index, MF_BYPOSITION, bitmap_, nullptr);
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
}

HRESULT CVerbkit::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  if (!info) return E_INVALIDARG;
  // Only our one item, by its offset: not a verb text, not another offset.
  if (reinterpret_cast<ULONG_PTR>(info->lpVerb) != 0) return E_INVALIDARG;
  const std::vector<std::wstring> batches = MakeBatches(paths_);
  for (std::size_t i = 0; i < batches.size(); ++i) {
    if (i > 0) Sleep(kBatchPauseMs);
    const std::wstring address = BatchAddress(batches[i]);
    ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOW);
  }
  return S_OK;
}

HRESULT CVerbkit::GetCommandString(UINT_PTR command, UINT type, UINT*, LPSTR name, UINT size) {
  if (type == GCS_HELPTEXTA || type == GCS_HELPTEXTW) {
    if (command != 0) return E_INVALIDARG;
    if (type == GCS_HELPTEXTW) {
      CopyWide(HelpText(), name, size);
    } else {
      CopyAnsi(HelpText(), name, size);
    }
  } else if (type & GCS_UNICODE) {
    if (command != 0) return E_INVALIDARG;
    CopyWide(kVerb, name, size);
  }
  return S_OK;
}

}  // namespace verbkit
