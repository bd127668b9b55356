#include "platform/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/test_support.h"

namespace {

using namespace win;

const char kIni[] =
    "; made by the installer\n"
    "orphan=1\n"
    "[version]\n"
    "qiro=20900\n"
    "[debugconf]\n"
    "  cpunum =  0  \n"
    "cpuhz=-3\n"
    "uploadtype=12abc\n"
    "converthost = \"10.0.0.1:8080\"\n"
    "userip='1.2.3.4'\n"
    "quoted=\"a'\n"
    "inner=a \"b\" c\n"
    "empty=\n"
    "novalue\n"
    ";cpunum=9\n"
    "logfiledir=/var/log/qiro x \n"
    "[Version]\n"
    "qiro=1\n"
    "[中文节]\n"
    "键 = 上传\n";

class Profile : public testing::Test {
 protected:
  void SetUp() override {
    qiro_test::WriteFile(dir_ / "debugon.ini", kIni);
    file_ = Utf8ToWide(dir_ / "debugon.ini");
  }
  std::wstring File(const std::string& name) const { return Utf8ToWide(dir_ / name); }
  std::string Text(const std::string& name) const { return qiro_test::ReadFile(dir_ / name); }

  qiro_test::TempFolder dir_;
  std::wstring file_;
};

TEST_F(Profile, StringRulesAsATable) {
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* def;
    DWORD size;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"version", L"qiro", L"", 64, L"20900"},
      {L"VERSION", L"QIRO", L"", 64, L"20900"},                   // names ignore case
      {L"  version ", L" qiro\t", L"", 64, L"20900"},             // and blanks around them
      {L"debugconf", L"cpunum", L"-1", 64, L"0"},                 // blanks around key and value
      {L"debugconf", L"converthost", L"", 64, L"10.0.0.1:8080"},  // quotes removed
      {L"debugconf", L"userip", L"", 64, L"1.2.3.4"},             // single quotes too
      {L"debugconf", L"quoted", L"", 64, L"\"a'"},                // unmatched: kept
      {L"debugconf", L"inner", L"", 64, L"a \"b\" c"},            // inner quotes kept
      {L"debugconf", L"empty", L"def", 64, L""},    // present and empty: not the default
      {L"debugconf", L"novalue", L"def", 64, L""},  // a line without '='
      {L"debugconf", L"logfiledir", L"", 64, L"/var/log/qiro x"},
      {L"debugconf", L"missing", L"def", 64, L"def"},
      {L"debugconf", L"missing", L"def  ", 64, L"def"},  // default's trailing blanks go
      {L"debugconf", L"missing", nullptr, 64, L""},
      {L"nosection", L"qiro", L"def", 64, L"def"},
      {L"version", L"qiro", L"", 3, L"20"},  // cut to size-1
      {L"version", L"qiro", L"", 1, L""},
      {L"debugconf", L"missing", L"default", 4, L"def"},  // a default is cut the same way
      {L"中文节", L"键", L"", 64, L"上传"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.section) + L"/" + c.key));
    std::vector<wchar_t> buf(c.size + 1, L'#');
    const DWORD n =
        GetPrivateProfileStringW(c.section, c.key, c.def, buf.data(), c.size, file_.c_str());
    EXPECT_EQ(std::wstring(buf.data()), c.expected);
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(buf[c.size], L'#');  // nothing written past the size
  }
  wchar_t buf[8] = {L'#'};
  EXPECT_EQ(GetPrivateProfileStringW(L"version", L"qiro", L"x", buf, 0, file_.c_str()), 0u);
  EXPECT_EQ(buf[0], L'#');
  SetLastError(0);
  EXPECT_EQ(
      GetPrivateProfileStringW(L"version", L"qiro", L"none", buf, 8, File("absent.ini").c_str()),
      4u);
  EXPECT_EQ(std::wstring(buf), L"none");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Profile, IntRulesAsATable) {
  struct Case {
    const wchar_t* key;
    INT def;
    INT expected;
  };
  const Case cases[] = {
      {L"cpunum", -1, 0}, {L"cpuhz", -1, -3},      {L"uploadtype", 5, 12},
      {L"empty", 7, 7},   {L"novalue", 7, 7},      {L"missing", -1, -1},
      {L"userip", 0, 1},  {L"converthost", 0, 10}, {L"logfiledir", 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
    EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntW(L"debugconf", c.key, c.def, file_.c_str())),
              c.expected);
  }
  EXPECT_EQ(GetPrivateProfileIntW(L"version", L"qiro", 0, file_.c_str()), 20900u);
  EXPECT_EQ(GetPrivateProfileIntW(L"version", L"qiro", 0, File("absent.ini").c_str()), 0u);
}

TEST_F(Profile, NullSectionOrKeyListsNames) {
  wchar_t buf[128];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 128, file_.c_str());
  const std::wstring sections(L"version\0debugconf\0Version\0中文节\0", 30);
  EXPECT_EQ(std::wstring(buf, n), sections);
  EXPECT_EQ(buf[n], 0);
  n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 12, file_.c_str());
  EXPECT_EQ(n, 10u);  // cut: size-2, then two zeros
  EXPECT_EQ(std::wstring(buf, 12), std::wstring(L"version\0de\0\0", 12));

  n = GetPrivateProfileStringW(L"VERSION", nullptr, L"", buf, 128, file_.c_str());
  EXPECT_EQ(std::wstring(buf, n), std::wstring(L"qiro\0", 5));
  n = GetPrivateProfileStringW(L"nosection", nullptr, L"def", buf, 128, file_.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(Profile, WriteCreatesReplacesDeletesAndKeepsOtherLines) {
  const std::wstring fresh = File("new.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(L"version", L"qiro", L"20901", fresh.c_str()));
  EXPECT_EQ(Text("new.ini"), "[version]\nqiro=20901\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"debugconf", L"converthost", L"中文", fresh.c_str()));
  EXPECT_EQ(Text("new.ini"), "[version]\nqiro=20901\n[debugconf]\nconverthost=中文\n");

  // A file with CR LF line ends, a comment and a blank line between sections.
  qiro_test::WriteFile(dir_ / "crlf.ini", "[a]\r\n; keep me\r\nx = 1 \r\n\r\n[b]\r\ny=2\r\n");
  const std::wstring crlf = File("crlf.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"X", L"one", crlf.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"z", L"3", crlf.c_str()));
  EXPECT_EQ(Text("crlf.ini"), "[a]\r\n; keep me\r\nx=one\r\nz=3\r\n\r\n[b]\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"x", nullptr, crlf.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"gone", nullptr, crlf.c_str()));
  EXPECT_EQ(Text("crlf.ini"), "[a]\r\n; keep me\r\nz=3\r\n\r\n[b]\r\ny=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"a", nullptr, nullptr, crlf.c_str()));
  EXPECT_EQ(Text("crlf.ini"), "[b]\r\ny=2\r\n");

  // Texts the file could not read back are refused, and the file stays as it was.
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(L"b", L"y", L"two\nlines", crlf.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(WritePrivateProfileStringW(L"b", L"k=v", L"1", crlf.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringW(L"b]", L"k", L"1", crlf.c_str()));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"1", crlf.c_str()));
  EXPECT_EQ(Text("crlf.ini"), "[b]\r\ny=2\r\n");

  // Deleting from a missing file creates nothing; a missing folder fails.
  EXPECT_TRUE(WritePrivateProfileStringW(L"a", L"x", nullptr, File("none.ini").c_str()));
  EXPECT_FALSE(qiro_test::ReadFile(dir_ / "none.ini").size());
  EXPECT_FALSE(WritePrivateProfileStringW(L"a", L"x", L"1", File("no/such.ini").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A lone CR ends a line as CR LF and LF do, and a NUL byte ends one too: neither hides the
// keys after it. A write keeps every line's own end and gives a new line the file's first one.
TEST_F(Profile, LoneCrAndNulEndLines) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"cr only", std::string("[s]\ra=1\rb=2\r")},
      {"mixed ends", std::string("[s]\r\na=1\rb=2\n")},
      {"nul after a value", std::string("[s]\na=1\0b=2\n", 13)},
      {"nul before the section", std::string("\0[s]\na=1\nb=2", 12)},
      {"a run of nuls", std::string("[s]\na=1\n\0\0\0b=2\n", 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qiro_test::WriteFile(dir_ / "ends.ini", c.text);
    wchar_t buffer[16];
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"a", L"-", buffer, 16, File("ends.ini").c_str()), 1u);
    EXPECT_STREQ(buffer, L"1");
    EXPECT_EQ(GetPrivateProfileStringW(L"s", L"b", L"-", buffer, 16, File("ends.ini").c_str()), 1u);
    EXPECT_STREQ(buffer, L"2");
  }
  qiro_test::WriteFile(dir_ / "ends.ini", std::string("[s]\ra=1\0b=2\r", 12));
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"a", L"one", File("ends.ini").c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"s", L"c", L"3", File("ends.ini").c_str()));
  EXPECT_EQ(Text("ends.ini"), std::string("[s]\ra=one\0b=2\rc=3\r", 18));
}

TEST_F(Profile, FileThatIsNotUtf8IsReadAndWrittenInTheAnsiCodePage) {
  const std::string gbk = "[debugconf]\nlogfiledir=" + ToCodePage(936, L"日志") + "\n";
  qiro_test::WriteFile(dir_ / "gbk.ini", gbk);
  const std::wstring file = File("gbk.ini");
  wchar_t buf[32];
  GetPrivateProfileStringW(L"debugconf", L"logfiledir", L"", buf, 32, file.c_str());
  EXPECT_EQ(std::wstring(buf), L"日志");
  ASSERT_TRUE(WritePrivateProfileStringW(L"debugconf", L"userip", L"上传", file.c_str()));
  EXPECT_EQ(Text("gbk.ini"), gbk + "userip=" + ToCodePage(936, L"上传") + "\n");

  qiro_test::WriteFile(dir_ / "bom.ini", "\xEF\xBB\xBF[version]\nqiro=5\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"version", L"qiro", 0, File("bom.ini").c_str()), 5u);
  ASSERT_TRUE(WritePrivateProfileStringW(L"version", L"qiro", L"6", File("bom.ini").c_str()));
  EXPECT_EQ(Text("bom.ini"), "\xEF\xBB\xBF[version]\nqiro=6\n");
}

TEST_F(Profile, ConcurrentWritersOfTwoProcessesAndThreadsLoseNothing) {
  const std::wstring file = File("race.ini");
  constexpr int kKeys = 30;
  auto writeKeys = [&](const std::wstring& prefix) {
    int failures = 0;
    for (int i = 0; i < kKeys; ++i) {
      failures += !WritePrivateProfileStringW(L"race", (prefix + std::to_wstring(i)).c_str(),
                                              std::to_wstring(i).c_str(), file.c_str());
    }
    return failures;
  };
  ASSERT_TRUE(qiro_test::RunThreeWriters(writeKeys));

  for (const std::wstring prefix : {L"child", L"thread", L"parent"}) {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ(static_cast<INT>(GetPrivateProfileIntW(
                    L"race", (prefix + std::to_wstring(i)).c_str(), -1, file.c_str())),
                i);
    }
  }
}

}  // namespace
