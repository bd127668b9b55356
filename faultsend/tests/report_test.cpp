// The report's names and files: the archive's name, the note, the packer's arguments, the
// report folder and the spacing of automatic restarts.
#include "faultsend/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/core/app_dir.h"
#include "client/core/site_config.h"
#include "platform/cmdline.h"
#include "platform/codepage.h"
#include "platform/cookies.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"

namespace faultsend {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder, a temporary folder, a site.ini and a cookie store of the test's own, on a
// clock that stands still.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path("app"));
    std::filesystem::create_directories(folder_.Path("temp"));
    std::filesystem::create_directories(folder_.Path("cookies"));
    std::ofstream(folder_.Path("app/version.ini")) << "[version]\nqiro=20900\n";
    std::ofstream(folder_.Path("site.ini"))
        << "[site]\ndomain=127.0.0.1\n[hosts]\nmain=127.0.0.1:17080\n";
    core::SetAppDirForTesting(folder_.WidePath("app"));
    core::SetTempDirForTesting(folder_.WidePath("temp"));
    core::SiteConfig::SetPath(folder_.WidePath("site.ini"));
    win::cookies::SetStoreRoot(folder_.Path("cookies"));
  }
  void TearDown() override {
    win::cookies::SetStoreRoot("");
    core::SiteConfig::SetPath(L"");
    core::SetTempDirForTesting(L"");
    core::SetAppDirForTesting(L"");
  }

  // "%d_%d_%d_%d_%d_%d_" of the clock's local time now.
  static std::wstring TimePrefix() {
    win::SYSTEMTIME t;
    win::GetLocalTime(&t);
    return std::to_wstring(t.wYear) + L"_" + std::to_wstring(t.wMonth) + L"_" +
           std::to_wstring(t.wDay) + L"_" + std::to_wstring(t.wHour) + L"_" +
           std::to_wstring(t.wMinute) + L"_" + std::to_wstring(t.wSecond) + L"_";
  }

  win::ManualClock clock_{std::chrono::system_clock::time_point(seconds(1359594307))};
  win::ScopedClock scoped_{clock_};
  TempFolder folder_;
};

TEST_F(ReportTest, ArchiveNameTakesTheVersionAndOnlyAPlainMemberId) {
  struct Case {
    const char* name;
    const wchar_t* cookie;  // the member_id cookie's value; null: none
    bool versionFile;
    const wchar_t* tail;  // what follows the time
  };
  const Case cases[] = {
      {"member", L"demo%40devsite.qiro", true, L"20900_demo.7z"},
      {"member with - and _", L"a-b_9%40x", true, L"20900_a-b_9.7z"},
      {"no cookie", nullptr, true, L"20900.7z"},
      {"no % in the cookie", L"12345", true, L"20900.7z"},
      {"no version.ini", L"demo%40x", false, L"0_demo.7z"},
      {"a path in the id", L"..%2F..%2Fx%40y", true, L"20900.7z"},
      {"a slash before the %", L"a/b%40y", true, L"20900.7z"},
      {"blanks and quotes", L"a b\"c%40y", true, L"20900.7z"},
      {"an option", L"-rf%40y", true, L"20900_-rf.7z"},  // harmless: 7za is told where options end
      {"65 characters", L"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx%40y",
       true, L"20900.7z"},
      {"not ASCII", L"会员%40y", true, L"20900.7z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder_.Path("cookies/cookies.txt"));
    if (c.cookie) {
      const std::wstring text = std::wstring(L"member_id=") + c.cookie + L"; path=/";
      ASSERT_TRUE(win::InternetSetCookieW(L"http://127.0.0.1:17080/", nullptr, text.c_str()));
    }
    if (c.versionFile) {
      std::ofstream(folder_.Path("app/version.ini")) << "[version]\nqiro=20900\n";
    } else {
      std::filesystem::remove(folder_.Path("app/version.ini"));
    }
    EXPECT_EQ(BuildArchiveName(), TimePrefix() + c.tail);
  }
  // The time is the clock's: 09:05:07 local is "9_5_7", without padding.
  EXPECT_EQ(TimePrefix().find(L"_0"), std::wstring::npos);
}

TEST_F(ReportTest, WithoutAProgramFolderTheVersionIsEmpty) {
  EXPECT_EQ(ReadClientVersion(), L"20900");
  std::filesystem::remove(folder_.Path("app/version.ini"));
  EXPECT_EQ(ReadClientVersion(), L"0");
}

TEST_F(ReportTest, TheNoteIsTheThreeFieldsInGbkWithoutALineEndAfterTheLast) {
  struct Case {
    const wchar_t* email;
    const wchar_t* qq;
    const wchar_t* description;
    std::string bytes;
  };
  const Case cases[] = {
      {L"a@b.cn", L"12345", L"上传视频时崩溃",
       "a@b.cn\n12345\n" + win::ToCodePage(936, L"上传视频时崩溃")},
      {L"", L"", L"", "\n\n"},
      {L"x", L"", L"two\r\nlines", "x\n\ntwo\r\nlines"},
      {L"", L"", L"☃雪", "\n\n?" + win::ToCodePage(936, L"雪")},  // GBK has no snowman
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win::WideToUtf8(c.description));
    EXPECT_EQ(NoteBytes(c.email, c.qq, c.description), c.bytes);
  }
  // The whole description arrives, not half of it: 7 characters are 14 bytes in GBK.
  EXPECT_EQ(NoteBytes(L"", L"", L"上传视频时崩溃").size(), 2u + 14u);

  const std::wstring note = folder_.WidePath("app/user.txt");
  std::ofstream(folder_.Path("app/user.txt")) << "an older and much longer note than the new one";
  ASSERT_TRUE(WriteNote(note, L"a@b.cn", L"1", L"中文"));
  EXPECT_EQ(Read(folder_.Path("app/user.txt")), "a@b.cn\n1\n" + win::ToCodePage(936, L"中文"));
  EXPECT_FALSE(WriteNote(folder_.WidePath("missing/user.txt"), L"", L"", L""));
  struct stat info;
  std::filesystem::remove(folder_.Path("app/user.txt"));
  ASSERT_TRUE(WriteNote(note, L"", L"", L""));
  ASSERT_EQ(stat(folder_.Path("app/user.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ReportTest, ThePackerGetsAnArgumentVectorWhateverThePathsHold) {
  const std::wstring app = folder_.WidePath("app") + L"/";
  const std::vector<std::wstring> plain =
      PackArguments(app + L"2013_1_31_9_5_7_20900.7z", app + L"user.txt", L"/tmp/q/a.dmp");
  EXPECT_EQ(plain, (std::vector<std::wstring>{app + L"Codec/7za.exe", L"a", L"-t7z", L"--",
                                              app + L"2013_1_31_9_5_7_20900.7z", app + L"user.txt",
                                              L"/tmp/q/a.dmp"}));
  for (const std::wstring dump : {L"/tmp/with blank/a.dmp", L"/tmp/\"quoted\"/a.dmp",
                                  L"/tmp/back\\slash\\\"/a.dmp", L"-x.dmp", L"/tmp/转储 1.dmp"}) {
    SCOPED_TRACE(win::WideToUtf8(dump));
    const std::vector<std::wstring> argv = PackArguments(app + L"a b.7z", app + L"user.txt", dump);
    EXPECT_EQ(win::SplitCommandLine(win::BuildCommandLine(argv)), argv);
  }
}

TEST_F(ReportTest, TheReportFolderComesFromDebugOnIni) {
  EXPECT_EQ(ReadCrashReportDir(), L"");  // no debugon.ini
  std::ofstream(folder_.Path("app/debugon.ini")) << "[debugconf]\ncpunum=2\n";
  EXPECT_EQ(ReadCrashReportDir(), L"");
  std::ofstream(folder_.Path("app/debugon.ini")) << "[debugconf]\ncrashreportdir=reports/2013\n";
  EXPECT_EQ(ReadCrashReportDir(), L"reports/2013");
}

TEST_F(ReportTest, AutomaticRestartsAreAtLeastTenMinutesApart) {
  EXPECT_TRUE(TakeAutomaticRestart());
  clock_.Advance(minutes(9));
  EXPECT_FALSE(TakeAutomaticRestart());
  clock_.Advance(minutes(1));
  EXPECT_TRUE(TakeAutomaticRestart());
  EXPECT_FALSE(TakeAutomaticRestart());
  // A stamp from the future (the clock was set back) does not hold restarts off.
  std::ofstream(folder_.Path("temp/faultsend_restart")) << "99999999999\n";
  EXPECT_TRUE(TakeAutomaticRestart());
}

}  // namespace
}  // namespace faultsend
