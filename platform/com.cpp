#include "platform/com.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace win {

// --- GUID ---

bool IsEqualGUID(REFGUID a, REFGUID b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `p`; false when one is not a digit.
bool ReadHex(const wchar_t*& p, int digits, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i, ++p) {
    const int d = HexDigit(*p);
    if (d < 0) return false;
    value = value << 4 | static_cast<std::uint32_t>(d);
  }
  return true;
}

bool ParseGuid(LPCOLESTR text, GUID& guid) {
  if (std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return false;
  const wchar_t* p = text + 1;
  std::uint32_t v = 0;
  GUID g{};
  if (!ReadHex(p, 8, v) || *p++ != L'-') return false;
  g.Data1 = v;
  if (!ReadHex(p, 4, v) || *p++ != L'-') return false;
  g.Data2 = static_cast<WORD>(v);
  if (!ReadHex(p, 4, v) || *p++ != L'-') return false;
  g.Data3 = static_cast<WORD>(v);
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && *p++ != L'-') return false;
    if (!ReadHex(p, 2, v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  guid = g;
  return true;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = CLSID_NULL;
    return S_OK;
  }
  return ParseGuid(text, *clsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!iid) return E_INVALIDARG;
  if (!text) {
    *iid = IID_NULL;
    return S_OK;
  }
  return ParseGuid(text, *iid) ? S_OK : E_INVALIDARG;
}

int StringFromGUID2(REFGUID guid, LPOLESTR out, int size) {
  if (!out || size < 39) return 0;
  std::swprintf(
      out, static_cast<size_t>(size), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
      static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
      guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return 39;
}

std::wstring GuidToString(REFGUID guid) {
  wchar_t buf[39];
  StringFromGUID2(guid, buf, 39);
  return buf;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_POINTER;
  BYTE bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *guid = GUID_NULL;
      return E_FAIL;
    }
    got += static_cast<std::size_t>(n);
  }
  std::memcpy(&guid->Data1, bytes, 4);
  std::memcpy(&guid->Data2, bytes + 4, 2);
  std::memcpy(&guid->Data3, bytes + 6, 2);
  std::memcpy(guid->Data4, bytes + 8, 8);
  guid->Data3 = static_cast<WORD>((guid->Data3 & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

// --- BSTR ---

namespace {

// The allocation starts with the byte count; the BSTR points just after it.
constexpr size_t kPrefix = sizeof(DWORD);

DWORD* Prefix(BSTR text) {
  return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(text) - kPrefix);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  if (bytes > 0xFFFFFFFFu - kPrefix - sizeof(OLECHAR)) return nullptr;
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const auto count = static_cast<DWORD>(bytes);
  std::memcpy(block, &count, kPrefix);
  auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

void SysFreeString(BSTR text) {
  if (text) std::free(Prefix(text));
}

UINT SysStringByteLen(BSTR text) { return text ? *Prefix(text) : 0; }
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// --- VARIANT ---

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if ((v->vt & VT_BYREF) == 0) {
    if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_DISPATCH && v->pdispVal) {
      v->pdispVal->Release();
    } else if (v->vt == VT_UNKNOWN && v->punkVal) {
      v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

// --- counters and initialisation ---

LONG InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

namespace {

thread_local int t_comCount = 0;
thread_local DWORD t_comModel = 0;

}  // namespace

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD coInit) {
  const DWORD model = coInit & COINIT_APARTMENTTHREADED;
  if (t_comCount > 0 && model != t_comModel) return RPC_E_CHANGED_MODE;
  t_comModel = model;
  return t_comCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_comCount > 0) --t_comCount;
}

}  // namespace win
