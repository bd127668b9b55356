#include "platform/com.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace win;

TEST(Com, BstrIsLengthPrefixedAndZeroTerminated) {
  BSTR s = SysAllocString(L"上传 video");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 8u);
  EXPECT_EQ(SysStringByteLen(s), 8 * sizeof(wchar_t));
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(reinterpret_cast<const char*>(s) - 4),
            8 * sizeof(wchar_t));  // the byte count stands before the text
  EXPECT_EQ(std::wstring(s), L"上传 video");
  SysFreeString(s);

  BSTR z = SysAllocStringLen(L"a\0b", 3);  // embedded zeros count
  EXPECT_EQ(SysStringLen(z), 3u);
  EXPECT_EQ(std::wstring(z, 3), std::wstring(L"a\0b", 3));
  EXPECT_EQ(z[3], L'\0');
  SysFreeString(z);
  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(std::wstring(blank, 5), std::wstring(5, L'\0'));
  SysFreeString(blank);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Com, GuidParsingFormattingAndComparison) {
  struct Case {
    const wchar_t* text;
    HRESULT clsidResult;
  };
  const Case cases[] = {
      {L"{A1B3DEA3-C415-4275-86C6-D96917D04845}", S_OK},
      {L"{a1b3dea3-c415-4275-86c6-d96917d04845}", S_OK},
      {L"A1B3DEA3-C415-4275-86C6-D96917D04845", CO_E_CLASSSTRING},  // braces required
      {L"{A1B3DEA3-C415-4275-86C6-D96917D0484}", CO_E_CLASSSTRING},
      {L"{A1B3DEA3-C415-4275-86C6D-96917D04845}", CO_E_CLASSSTRING},
      {L"{G1B3DEA3-C415-4275-86C6-D96917D04845}", CO_E_CLASSSTRING},
      {L"Verbkit.CVerbkit", CO_E_CLASSSTRING},
  };
  const GUID verbkit = {
      0xA1B3DEA3, 0xC415, 0x4275, {0x86, 0xC6, 0xD9, 0x69, 0x17, 0xD0, 0x48, 0x45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    CLSID parsed = GUID_NULL;
    EXPECT_EQ(CLSIDFromString(c.text, &parsed), c.clsidResult);
    EXPECT_EQ(IsEqualGUID(parsed, verbkit), c.clsidResult == S_OK);
    IID iid = GUID_NULL;
    EXPECT_EQ(IIDFromString(c.text, &iid), c.clsidResult == S_OK ? S_OK : E_INVALIDARG);
  }
  EXPECT_EQ(GuidToString(verbkit), L"{A1B3DEA3-C415-4275-86C6-D96917D04845}");
  EXPECT_EQ(GuidToString(IID_IDispatch), L"{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(IID_IUnknown), L"{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(GuidToString(IID_IClassFactory), L"{00000001-0000-0000-C000-000000000046}");
  wchar_t small[38];
  EXPECT_EQ(StringFromGUID2(verbkit, small, 38), 0);
  EXPECT_TRUE(IID_IUnknown != IID_IDispatch);
  EXPECT_TRUE(IsEqualIID(IID_IDispatch, IID_IDispatch));
}

TEST(Com, CoCreateGuidMakesNewVersion4Guids) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 64; ++i) {
    GUID guid = GUID_NULL;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    EXPECT_EQ(guid.Data3 >> 12, 4) << "version 4: random";
    EXPECT_EQ(guid.Data4[0] >> 6, 2) << "the variant of RFC 4122";
    seen.insert(GuidToString(guid));
  }
  EXPECT_EQ(seen.size(), 64u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
}

// A minimal scriptable object: one method "Twice" (dispid 1) over an I4 or a BSTR.
class Twice final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || std::wstring(names[0]) != L"Twice") {
      ids[0] = DISPID_UNKNOWN;
      return DISP_E_UNKNOWNNAME;
    }
    ids[0] = 1;
    return S_OK;
  }
  HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (member != 1) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    const VARIANT& arg = params->rgvarg[0];
    VariantInit(result);
    if (arg.vt == VT_I4) {
      result->vt = VT_I4;
      result->lVal = arg.lVal * 2;
    } else if (arg.vt == VT_BSTR) {
      const std::wstring text = std::wstring(arg.bstrVal) + arg.bstrVal;
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(text.c_str());
    } else {
      return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }

 private:
  LONG refs_ = 1;
};

TEST(Com, DispatchCallsAndVariantOwnership) {
  IDispatch* object = new Twice;
  IUnknown* unknown = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  wchar_t name[] = L"Twice";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(L"ab");
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  VARIANT result;
  ASSERT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(result.bstrVal), L"abab");
  EXPECT_EQ(VariantClear(&result), S_OK);  // frees the BSTR (the leak checker would tell)
  EXPECT_EQ(result.vt, VT_EMPTY);
  VariantClear(&arg);
  EXPECT_EQ(object->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);

  // A VARIANT holding the object owns one reference; clearing it releases that one.
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_DISPATCH;
  holder.pdispVal = object;
  VariantClear(&holder);              // drops the reference QueryInterface added
  EXPECT_EQ(unknown->Release(), 0u);  // the last one: the object is deleted
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
}

TEST(Com, InterlockedCountersAndCoInitializeCounts) {
  LONG counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        InterlockedIncrement(&counter);
        InterlockedIncrement(&counter);
        InterlockedDecrement(&counter);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, 40000);

  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  std::thread other([] {  // counts are per thread
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
  other.join();
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // fully uninitialised
  CoUninitialize();
}

}  // namespace
