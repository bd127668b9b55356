#include "platform/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/test_support.h"

namespace {

using namespace win;

class Registry : public testing::Test {
 protected:
  void SetUp() override { SetRegistryRoot(dir_ / "registry"); }
  void TearDown() override { SetRegistryRoot(""); }

  HKEY Create(HKEY parent, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  static LSTATUS SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  static LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
  }
  // The text of a value read with a buffer of `chars` wide characters, or the status.
  static std::wstring GetText(HKEY key, const wchar_t* name, size_t chars = 512) {
    std::vector<wchar_t> buf(chars, L'#');
    DWORD size = static_cast<DWORD>(chars * sizeof(wchar_t));
    DWORD type = 0;
    const LSTATUS s =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
    if (s != ERROR_SUCCESS) return L"<" + std::to_wstring(s) + L">";
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, (std::wstring(buf.data()).size() + 1) * sizeof(wchar_t));
    return buf.data();
  }

  qiro_test::TempFolder dir_;
};

TEST_F(Registry, KeysOpenCreateAndNamesIgnoreCase) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\kivoqiro", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KivoQiro\\", 0, nullptr, 0, KEY_READ,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);

  struct Case {
    HKEY root;
    const wchar_t* path;
    LSTATUS expected;
  };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, L"software\\KIVOQIRO", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, L"software", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, L"software\\\\kivoqiro", ERROR_SUCCESS},  // empty parts skipped
      {HKEY_LOCAL_MACHINE, L"", ERROR_SUCCESS},                      // the root itself
      {HKEY_LOCAL_MACHINE, L"software\\other", ERROR_FILE_NOT_FOUND},
      {HKEY_CURRENT_USER, L"software\\kivoqiro", ERROR_FILE_NOT_FOUND},  // roots are apart
      {HKEY_LOCAL_MACHINE, L"\\software", ERROR_BAD_PATHNAME},
      {reinterpret_cast<HKEY>(0x1234), L"software", ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    HKEY opened = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(c.root, c.path, 0, KEY_READ, &opened), c.expected);
    if (c.expected == ERROR_SUCCESS) {
      EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(opened, nullptr);
    }
  }
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);  // a root opened again is its own handle
}

TEST_F(Registry, ValuesDefaultAndNamedTextAndDword) {
  HKEY key = Create(HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command");
  const std::wstring command = L"\"/opt/qiro/qiro\" \"%1\"\t上传\n100%";
  ASSERT_EQ(SetText(key, nullptr, command), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, L"Name", L"first"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, L"NAME", L"second"), ERROR_SUCCESS);  // same value, other case
  ASSERT_EQ(SetDword(key, L"Count", 0xFFFFFFFE), ERROR_SUCCESS);

  EXPECT_EQ(GetText(key, nullptr), command);
  EXPECT_EQ(GetText(key, L""), command);  // "" also names the default value
  EXPECT_EQ(GetText(key, L"name"), L"second");
  DWORD value = 0, type = 0, size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, L"count", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(value, 0xFFFFFFFEu);
  EXPECT_EQ(RegQueryValueExW(key, L"missing", nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueExW(key, L"bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 2),
            ERROR_INVALID_PARAMETER);

  // A text set without its terminator still reads back with one.
  const std::wstring plain = L"abc";
  ASSERT_EQ(RegSetValueExW(key, L"plain", 0, REG_SZ, reinterpret_cast<const BYTE*>(plain.data()),
                           3 * sizeof(wchar_t)),
            ERROR_SUCCESS);
  EXPECT_EQ(GetText(key, L"plain", 4), L"abc");

  // The old default-value reader, as the shell reads a scheme's handler.
  wchar_t buf[256];
  LONG cb = sizeof buf;
  ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, L"kivoqiro\\shell\\open\\command", buf, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(buf), command);
  EXPECT_EQ(cb, static_cast<LONG>((command.size() + 1) * sizeof(wchar_t)));
  cb = sizeof buf;
  EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, L"kivoqiro\\shell", buf, &cb), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(buf), L"");  // a key without a default value reads as empty text
  EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, L"nothing", buf, &cb), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteValueW(key, L"NAME"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, L"name"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetText(key, L"name"), L"<2>");
  RegCloseKey(key);
}

TEST_F(Registry, SizeQueryAndSmallBufferAnswerTheSizeNeeded) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"software\\kivoqiro");
  const std::wstring path200(200, L'p');
  const std::wstring path256(256, L'q');
  ASSERT_EQ(SetText(key, L"InstallPath", path200), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, L"Long", path256), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExW(key, L"InstallPath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 201 * sizeof(wchar_t));

  // A buffer of 256 characters holds 200 whole and refuses 256 (no room for the zero).
  EXPECT_EQ(GetText(key, L"InstallPath", 256), path200);
  wchar_t buf[256];
  buf[0] = L'#';
  size = sizeof buf;
  EXPECT_EQ(RegQueryValueExW(key, L"Long", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 257 * sizeof(wchar_t));
  EXPECT_EQ(buf[0], L'#');  // untouched
  EXPECT_EQ(GetText(key, L"Long", 257), path256);
  EXPECT_EQ(RegQueryValueExW(key, L"Long", nullptr, &type, reinterpret_cast<BYTE*>(buf), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, AccessRightsAndDeletedKeys) {
  HKEY writer = Create(HKEY_CLASSES_ROOT, L"CLSID\\{A1B3DEA3-C415-4275-86C6-D96917D04845}");
  HKEY sub = Create(writer, L"InprocServer32");
  ASSERT_EQ(SetText(sub, L"ThreadingModel", L"Apartment"), ERROR_SUCCESS);

  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"clsid\\{a1b3dea3-c415-4275-86c6-d96917d04845}", 0,
                          KEY_READ, &reader),
            ERROR_SUCCESS);
  EXPECT_EQ(SetText(reader, L"x", L"y"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader, L"x"), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(
      RegCreateKeyExW(reader, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
      ERROR_ACCESS_DENIED);
  EXPECT_EQ(
      RegCreateKeyExW(reader, L"InprocServer32", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
      ERROR_SUCCESS);  // opening an existing sub-key needs no right on the parent
  RegCloseKey(child);
  HKEY setOnly = nullptr;
  ASSERT_EQ(RegOpenKeyExW(writer, L"InprocServer32", 0, KEY_SET_VALUE, &setOnly), ERROR_SUCCESS);
  EXPECT_EQ(GetText(setOnly, L"ThreadingModel"), L"<5>");  // ERROR_ACCESS_DENIED

  // A key with a sub-key is not deleted alone; the tree goes whole; open handles then fail.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{A1B3DEA3-C415-4275-86C6-D96917D04845}"),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L""), ERROR_ACCESS_DENIED);  // a root
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{A1B3DEA3-C415-4275-86C6-D96917D04845}"),
            ERROR_SUCCESS);
  EXPECT_EQ(GetText(reader, L"ThreadingModel"), L"<1018>");  // ERROR_KEY_DELETED
  EXPECT_EQ(SetText(sub, L"ThreadingModel", L"Both"), 1018);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, &child), ERROR_SUCCESS);
  RegCloseKey(child);  // the parent stays
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID"), ERROR_FILE_NOT_FOUND);
  for (HKEY k : {writer, sub, reader, setOnly}) RegCloseKey(k);
}

TEST_F(Registry, TreePersistsAndADamagedFileIsNeverOverwritten) {
  HKEY key = Create(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer"
                    L"\\FileExts\\.flv");
  ASSERT_EQ(SetText(key, L"Application", L"KivoReelvia.exe"), ERROR_SUCCESS);
  RegCloseKey(key);
  Create(HKEY_CURRENT_USER, L"Software\\Empty");  // an empty key persists too

  // Another folder is another registry; coming back finds the tree as it was.
  qiro_test::TempFolder other;
  SetRegistryRoot(other.path());
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  SetRegistryRoot(dir_ / "registry");
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                          L"software\\microsoft\\windows\\currentversion\\explorer\\fileexts\\.FLV",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(GetText(key, L"application"), L"KivoReelvia.exe");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Empty", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);

  const std::string file = dir_ / "registry/HKEY_CURRENT_USER.reg";
  const std::string damaged = qiro_test::ReadFile(file) + "K\tbroken%Z\n";
  qiro_test::WriteFile(file, damaged);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key), ERROR_BADDB);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_BADDB);
  EXPECT_EQ(qiro_test::ReadFile(file), damaged);
}

TEST_F(Registry, ConcurrentWritersOfTwoProcessesAndThreadsLoseNothing) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, L"software\\race");
  RegCloseKey(key);
  constexpr int kValues = 40;
  auto writeValues = [](const std::wstring& prefix) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\race", 0, KEY_SET_VALUE, &k) != 0) return 1;
    int failures = 0;
    for (int i = 0; i < kValues; ++i) {
      failures += SetDword(k, (prefix + std::to_wstring(i)).c_str(), static_cast<DWORD>(i)) != 0;
    }
    RegCloseKey(k);
    return failures;
  };
  ASSERT_TRUE(qiro_test::RunThreeWriters(writeValues));

  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\race", 0, KEY_READ, &key), 0);
  for (const std::wstring prefix : {L"child", L"thread", L"parent"}) {
    for (int i = 0; i < kValues; ++i) {
      DWORD v = 0, size = sizeof v;
      EXPECT_EQ(RegQueryValueExW(key, (prefix + std::to_wstring(i)).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(&v), &size),
                ERROR_SUCCESS);
      EXPECT_EQ(v, static_cast<DWORD>(i));
    }
  }
  RegCloseKey(key);
}

}  // namespace
