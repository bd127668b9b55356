#include "client/core/app_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/tests/test_support.h"

namespace core {
namespace {

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A program folder of the test's own.
class AppDirTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAppDirForTesting(Wide(dir_.path())); }
  void TearDown() override { SetAppDirForTesting(L""); }
  void WriteIni(const std::string& name, const std::string& text) {
    qiro_test::WriteFile(dir_ / name, text);
  }
  qiro_test::TempFolder dir_;
};

TEST(AppDir, RealFoldersEndInASeparator) {
  const std::wstring app = GetAppDir();
  ASSERT_FALSE(app.empty());
  EXPECT_EQ(app.back(), L'/');
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(app, Wide(std::filesystem::path(exe).parent_path().string() + "/"));
  EXPECT_EQ(GetTempDir().back(), L'/');

  SetTempDirForTesting(L"/some/where");
  EXPECT_EQ(GetTempDir(), L"/some/where/");
  SetTempDirForTesting(L"");
  EXPECT_NE(GetTempDir(), L"/some/where/");
}

TEST(AppDir, FormatVersion) {
  const struct {
    int number;
    const wchar_t* text;
  } cases[] = {{20900, L"v2.0.9"},
               {20901, L"v2.0.9.1"},
               {20110, L"v2.0.1.10"},
               {0, L"v0.0.0"},
               {123456, L"v12.3.4.56"}};
  for (const auto& c : cases) EXPECT_EQ(FormatVersion(c.number), c.text) << c.number;
}

TEST_F(AppDirTest, VersionFromVersionIni) {
  EXPECT_EQ(GetVersionNumber(), 0);
  EXPECT_EQ(FormatVersion(), L"v0.0.0");
  WriteIni("version.ini", "[other]\nqiro=1\n");
  EXPECT_EQ(GetVersionNumber(), 0);
  WriteIni("version.ini", "[version]\r\nqiro=20900\r\n");
  EXPECT_EQ(GetVersionNumber(), 20900);
  EXPECT_EQ(FormatVersion(), L"v2.0.9");
}

TEST_F(AppDirTest, DebugConfigReaders) {
  // No debugon.ini: -1 and "" whatever the default.
  EXPECT_EQ(GetDebugCpuNum(), -1);
  EXPECT_EQ(ReadDebugConfigInt(L"uploadtype", 2), -1);
  EXPECT_EQ(GetConvertHost(), L"");
  EXPECT_EQ(ReadDebugConfigString(L"converthost", L"fallback"), L"");

  WriteIni("debugon.ini",
           "[debugconf]\n"
           "cpunum=0\n"
           "converthost=conv.test\n"
           "checkvideohost = check.test \n"
           "logfiledir=/var/log/q\n"
           "userip=10.0.0.1\n"
           "cpuhz=2400\n");
  EXPECT_EQ(GetDebugCpuNum(), 0);  // 0 stays 0: only -1 means the machine's own value
  EXPECT_EQ(GetDebugCpuHz(), 2400);
  EXPECT_EQ(GetConvertHost(), L"conv.test");
  EXPECT_EQ(GetCheckVideoHost(), L"check.test");
  EXPECT_EQ(GetLogFileDir(), L"/var/log/q");
  EXPECT_EQ(GetUserIp(), L"10.0.0.1");
  // The file is there but the key is not: the caller's default.
  EXPECT_EQ(ReadDebugConfigInt(L"uploadtype", 2), 2);
  EXPECT_EQ(ReadDebugConfigString(L"missing", L"fallback"), L"fallback");

  WriteIni("debugon.ini", "[debugconf]\nuserip=" + std::string(2000, 'x') + "\n");
  EXPECT_EQ(GetUserIp(), std::wstring(1023, L'x'));
}

TEST_F(AppDirTest, SubFoldersAndDataFolder) {
  const std::wstring cache = MakeAppSubDir(kCacheDirName);
  EXPECT_EQ(cache, Wide(dir_ / "Kivocache"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Kivocache"));
  EXPECT_EQ(MakeAppSubDir(kCacheDirName), cache);  // already there

  // A file in the way: the path is answered, nothing is made.
  WriteIni("Kivotemp", "");
  EXPECT_EQ(MakeAppSubDir(kTempDirName), Wide(dir_ / "Kivotemp"));
  EXPECT_FALSE(std::filesystem::is_directory(dir_ / "Kivotemp"));

  const std::filesystem::path before = std::filesystem::current_path();
  const std::wstring saved = EnterDataDir();
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir_ / "KivoData"));
  RestoreCurrentDir(saved);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace core
