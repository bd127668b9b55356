// The `.flv` association on a registry of the test's own.
#include "reelvia/association.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/tests/temp_folder.h"

namespace reelvia {
namespace {

using win::HKEY;

constexpr wchar_t kFileExts[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.flv";

// "root\key|value" -> text of every value the association reads.
using Values = std::map<std::wstring, std::wstring>;

std::wstring Get(HKEY root, const std::wstring& key, const wchar_t* name) {
  HKEY k = nullptr;
  if (win::RegOpenKeyExW(root, key.c_str(), 0, win::KEY_QUERY_VALUE, &k) != win::ERROR_SUCCESS) {
    return L"(no key)";
  }
  wchar_t text[1024] = {};
  win::DWORD size = sizeof text;
  const bool got =
      win::RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<win::BYTE*>(text), &size) ==
      win::ERROR_SUCCESS;
  win::RegCloseKey(k);
  return got ? text : L"(no value)";
}

void Set(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  HKEY k = nullptr;
  ASSERT_EQ(win::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &k,
                                 nullptr),
            win::ERROR_SUCCESS);
  ASSERT_EQ(
      win::RegSetValueExW(k, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(text.c_str()),
                          static_cast<win::DWORD>((text.size() + 1) * sizeof(wchar_t))),
      win::ERROR_SUCCESS);
  win::RegCloseKey(k);
}

Values Read() {
  return {
      {L".flv", Get(win::HKEY_CLASSES_ROOT, L".flv", nullptr)},
      {L"command",
       Get(win::HKEY_CLASSES_ROOT, L"FlashVideo.KivoFlashVideo\\shell\\open\\command", nullptr)},
      {L"icon", Get(win::HKEY_CLASSES_ROOT, L"FlashVideo.KivoFlashVideo\\DefaultIcon", nullptr)},
      {L"application", Get(win::HKEY_CLASSES_ROOT,
                           L"Applications\\KivoReelvia.exe\\shell\\Open\\command", nullptr)},
      {L"fileexts", Get(win::HKEY_CURRENT_USER, kFileExts, L"Application")},
  };
}

Values Written(const std::wstring& exe) {
  const std::wstring open = L"\"" + exe + L"\" \"%1\"";
  return {{L".flv", L"FlashVideo.KivoFlashVideo"},
          {L"command", open},
          {L"icon", L"\"" + exe + L"\",1"},
          {L"application", open},
          {L"fileexts", L"KivoReelvia.exe"}};
}

class AssociationTest : public ::testing::Test {
 protected:
  void SetUp() override { win::SetRegistryRoot(folder_.Path("registry")); }
  void TearDown() override { win::SetRegistryRoot(""); }
  TempFolder folder_;
};

TEST_F(AssociationTest, WritesOnlyWhereItDiffersAndTellsTheShellOnce) {
  const std::wstring exe = L"/opt/qiro 2/Reelvia";
  const std::wstring moved = L"/home/m/qiro/Reelvia";
  struct Case {
    const char* name;
    std::function<void()> before;
    const wchar_t* exe;
    bool told;
    Values after;
  };
  Values keptApplication = Written(exe);
  keptApplication[L"application"] = L"\"/usr/bin/other\" \"%1\"";
  Values movedValues = Written(moved);
  movedValues[L"application"] = Written(exe)[L"application"];  // an existing key stays
  const Case cases[] = {
      {"fresh", [] {}, exe.c_str(), true, Written(exe)},
      {"a second run", [] {}, exe.c_str(), false, Written(exe)},
      {"only FileExts differs",
       [] { Set(win::HKEY_CURRENT_USER, kFileExts, L"Application", L"Other.exe"); }, exe.c_str(),
       true, Written(exe)},
      {"the program moved", [] {}, moved.c_str(), true, movedValues},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    win::ShellRecorder shell;
    EXPECT_EQ(RegisterFlvAssociation(c.exe), c.told);
    EXPECT_EQ(Read(), c.after);
    EXPECT_EQ(shell.ChangeNotifications().size(), c.told ? 1u : 0u);
    for (const auto& n : shell.ChangeNotifications()) {
      EXPECT_EQ(n.event, win::SHCNE_ASSOCCHANGED);
      EXPECT_EQ(n.flags, win::SHCNF_FLUSH);
    }
  }

  // Another program's Applications entry under our name is never overwritten.
  win::SetRegistryRoot(folder_.Path("other"));
  Set(win::HKEY_CLASSES_ROOT, L"Applications\\KivoReelvia.exe\\shell\\Open\\command", nullptr,
      L"\"/usr/bin/other\" \"%1\"");
  win::ShellRecorder shell;
  EXPECT_TRUE(RegisterFlvAssociation(exe));
  EXPECT_EQ(Read(), keptApplication);
}

TEST_F(AssociationTest, ADamagedClassesFileWritesNothingAndTellsNobody) {
  std::filesystem::create_directories(folder_.Path("registry"));
  std::ofstream(folder_.Path("registry/HKEY_CLASSES_ROOT.reg")) << "\x01 this is no tree \x02";
  win::ShellRecorder shell;
  EXPECT_FALSE(RegisterFlvAssociation(L"/opt/qiro/Reelvia"));
  EXPECT_TRUE(shell.ChangeNotifications().empty());
  EXPECT_EQ(Get(win::HKEY_CURRENT_USER, kFileExts, L"Application"), L"(no key)");
  std::ifstream in(folder_.Path("registry/HKEY_CLASSES_ROOT.reg"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "\x01 this is no tree \x02");
}

}  // namespace
}  // namespace reelvia
