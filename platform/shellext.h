// Shell extensions: the interfaces through which a file manager hands its selection to an
// in-process extension and asks it for context-menu items (IShellExtInit, IContextMenu), the
// data object that carries the selection (IDataObject with FORMATETC and STGMEDIUM), and the
// values these calls pass, with their Windows numbers.
//
// A selection travels as CF_HDROP in global memory: STGMEDIUM::hGlobal is a drop handle
// (MakeDropHandle, platform/shell_ui.h). The extension locks it (GlobalLock answers the handle
// itself), reads it with DragQueryFile as an HDROP, unlocks it and gives the medium back with
// ReleaseStgMedium. Drop handles and menus describe themselves in memory, so an extension
// library with its own copy of this layer reads the file manager's selection and fills its
// menu. The file manager is played by launchers/testing.
#pragma once

#include "platform/com.h"
#include "platform/global_memory.h"
#include "platform/menu.h"
#include "platform/registry.h"
#include "platform/shell_ui.h"

namespace win {

// --- HRESULT helpers ---

constexpr DWORD SEVERITY_SUCCESS = 0;
constexpr DWORD SEVERITY_ERROR = 1;
constexpr HRESULT MAKE_HRESULT(DWORD severity, DWORD facility, DWORD code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFF));
}
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFF; }
constexpr HRESULT DV_E_FORMATETC = MakeHresult(0x80040064);
constexpr HRESULT DV_E_TYMED = MakeHresult(0x80040069);

// --- data objects ---

using CLIPFORMAT = WORD;
constexpr CLIPFORMAT CF_TEXT = 1;
constexpr CLIPFORMAT CF_UNICODETEXT = 13;
constexpr CLIPFORMAT CF_HDROP = 15;

constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DVASPECT_THUMBNAIL = 2;
constexpr DWORD DVASPECT_ICON = 4;
constexpr DWORD DVASPECT_DOCPRINT = 8;

constexpr DWORD TYMED_NULL = 0;
constexpr DWORD TYMED_HGLOBAL = 1;
constexpr DWORD TYMED_FILE = 2;
constexpr DWORD TYMED_ISTREAM = 4;
constexpr DWORD TYMED_ISTORAGE = 8;

struct DVTARGETDEVICE;
struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;

struct FORMATETC {
  CLIPFORMAT cfFormat = 0;
  DVTARGETDEVICE* ptd = nullptr;
  DWORD dwAspect = DVASPECT_CONTENT;
  LONG lindex = -1;  // -1: all of the data
  DWORD tymed = TYMED_NULL;
};

// A medium and who frees it: with pUnkForRelease null the receiver owns the data and
// ReleaseStgMedium frees it; otherwise ReleaseStgMedium releases that object instead.
struct STGMEDIUM {
  DWORD tymed = TYMED_NULL;
  union {
    HGLOBAL hGlobal;
    LPOLESTR lpszFileName;
    IUnknown* pstm;
    IUnknown* pstg;
  };
  IUnknown* pUnkForRelease = nullptr;
  STGMEDIUM() : hGlobal(nullptr) {}
};

// Frees what the medium holds (see STGMEDIUM: global memory is freed, a stream or storage
// released; a file name is left alone, there being no task allocator here) and empties it.
void ReleaseStgMedium(STGMEDIUM* medium);

class IDataObject : public IUnknown {
 public:
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) = 0;
  virtual HRESULT DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT DUnadvise(DWORD connection) = 0;
  virtual HRESULT EnumDAdvise(IEnumSTATDATA** advises) = 0;

 protected:
  ~IDataObject() = default;
};

// --- extension interfaces ---

class IShellExtInit : public IUnknown {
 public:
  // The folder (null for a selection of files), the selection, and the class key of the
  // selected items (not used here: this registry keeps no handles for it).
  virtual HRESULT Initialize(LPCITEMIDLIST folder, IDataObject* selection, HKEY progId) = 0;

 protected:
  ~IShellExtInit() = default;
};

// QueryContextMenu flags.
constexpr UINT CMF_NORMAL = 0x00000000;
constexpr UINT CMF_DEFAULTONLY = 0x00000001;
constexpr UINT CMF_VERBSONLY = 0x00000002;
constexpr UINT CMF_EXPLORE = 0x00000004;
constexpr UINT CMF_NOVERBS = 0x00000008;
constexpr UINT CMF_CANRENAME = 0x00000010;
constexpr UINT CMF_NODEFAULT = 0x00000020;
constexpr UINT CMF_EXTENDEDVERBS = 0x00000100;

// GetCommandString request types; GCS_UNICODE marks the wide forms.
constexpr UINT GCS_VERBA = 0x00000000;
constexpr UINT GCS_HELPTEXTA = 0x00000001;
constexpr UINT GCS_VALIDATEA = 0x00000002;
constexpr UINT GCS_VERBW = 0x00000004;
constexpr UINT GCS_HELPTEXTW = 0x00000005;
constexpr UINT GCS_VALIDATEW = 0x00000006;
constexpr UINT GCS_UNICODE = 0x00000004;

// The chosen command: lpVerb is a text, or a command offset in its low word (high word 0,
// MAKEINTRESOURCEA).
struct CMINVOKECOMMANDINFO {
  DWORD cbSize = sizeof(CMINVOKECOMMANDINFO);
  DWORD fMask = 0;
  HWND hwnd = nullptr;
  LPCSTR lpVerb = nullptr;
  LPCSTR lpParameters = nullptr;
  LPCSTR lpDirectory = nullptr;
  int nShow = 0;
  DWORD dwHotKey = 0;
  HANDLE hIcon = nullptr;
};

inline LPCSTR MAKEINTRESOURCEA(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(id));
}

class IContextMenu : public IUnknown {
 public:
  // Adds the extension's items at `index` with ids from `firstId` (at most `lastId`); answers
  // a success code whose code part is the number of ids used.
  virtual HRESULT QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId,
                                   UINT flags) = 0;
  virtual HRESULT InvokeCommand(CMINVOKECOMMANDINFO* info) = 0;
  // Writes the verb or the help text of a command into `name` (wide for the GCS_UNICODE
  // types, `size` characters either way).
  virtual HRESULT GetCommandString(UINT_PTR command, UINT type, UINT* reserved, LPSTR name,
                                   UINT size) = 0;

 protected:
  ~IContextMenu() = default;
};

inline constexpr IID IID_IDataObject = {
    0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IContextMenu = {
    0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellExtInit = {
    0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

}  // namespace win
