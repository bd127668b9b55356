// The update description, the names and texts the updater derives from it, the update host's
// addresses, the digest and the file sink, without a network.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>

#include "client/core/md5.h"
#include "client/core/site_config.h"
#include "platform/debug.h"
#include "platform/shell_ui.h"
#include "updater/digest.h"
#include "updater/downloader.h"
#include "updater/main_wnd.h"
#include "updater/tests/updater_test_support.h"
#include "updater/update_check.h"
#include "updater/win_main.h"

namespace updater {
namespace {

using updatertest::Description;
using updatertest::Item;

// A site.ini of the test's own: the update host and, when given, [update] scheme.
class UpdateSiteIni {
 public:
  explicit UpdateSiteIni(const std::string& host = "127.0.0.1:17085",
                         const std::string& scheme = "") {
    std::string text = "[hosts]\nupdate=" + host + "\nstats=127.0.0.1:17084\n";
    if (!scheme.empty()) text += "[update]\nscheme=" + scheme + "\n";
    updatertest::WriteFile(folder_.Path("site.ini"), text);
    core::SiteConfig::SetPath(folder_.WidePath("site.ini"));
  }
  ~UpdateSiteIni() { core::SiteConfig::SetPath(L""); }
  UpdateSiteIni(const UpdateSiteIni&) = delete;
  UpdateSiteIni& operator=(const UpdateSiteIni&) = delete;

 private:
  TempFolder folder_;
};

TEST(UpdateDescription, ItemsAreReadByPositionAndTheLastCompleteOneWins) {
  const std::string a = "http://127.0.0.1:17085/a.bin";
  const std::string b = "http://127.0.0.1:17085/b.bin";
  const std::string md5a(32, 'a');
  const std::string md5b(32, 'b');
  Item six{"true", "20901", a, md5a, 2};
  Item eight{"true", "20902", b, md5b, 4};
  struct Case {
    const char* name;
    std::string xml;
    bool parsed;
    bool force;
    int version;
    std::string url;
    std::string md5;
  };
  const Case cases[] = {
      {"seven children", Description({{"true", "20901", a, md5a}}), true, true, 20901, a, md5a},
      {"six children are not an item", Description({six}), true, false, 0, "", ""},
      {"eight children: the first four", Description({eight}), true, true, 20902, b, md5b},
      {"two items: the second wins",
       Description({{"true", "20901", a, md5a}, {"false", "20903", b, md5b}}), true, false, 20903,
       b, md5b},
      {"an element without text keeps the earlier value",
       "<u>" + Item{"true", "20901", a, md5a}.Xml() +
           "<item><f/><v>20904</v><url></url><md5/><x/><y/><z/></item></u>",
       true, true, 20904, a, md5a},
      {"a short item between two keeps nothing of its own",
       Description({{"true", "20901", a, md5a}, six}), true, true, 20901, a, md5a},
      {"True is not true", Description({{"True", "20901", a, md5a}}), true, false, 20901, a, md5a},
      {"a blank before true", Description({{" true", "20901", a, md5a}}), true, false, 20901, a,
       md5a},
      {"leading digits count", Description({{"true", " 20901abc", a, md5a}}), true, true, 20901, a,
       md5a},
      {"no digits", Description({{"true", "abc", a, md5a}}), true, true, 0, a, md5a},
      {"a negative version reads 0", Description({{"true", "-1", a, md5a}}), true, true, 0, a,
       md5a},
      {"an overflowing version reads 0", Description({{"true", "99999999999", a, md5a}}), true,
       true, 0, a, md5a},
      // The text ends inside a character: what lies before it is read, and nothing after it.
      {"cut inside a character", "<update>" + Item{"true", "20901", a, md5a}.Xml() + "\xf0", true,
       true, 20901, a, md5a},
      {"not XML", "not found\n", false, false, 0, "", ""},
      {"an empty file", "", false, false, 0, "", ""},
      {"an empty root", "<update/>", true, false, 0, "", ""},
      {"names play no part",
       "<a><b><c>true</c><d>20905</d><e>" + a + "</e><f>" + md5a + "</f><g/><h/><i/></b></a>", true,
       true, 20905, a, md5a},
  };
  TempFolder folder;
  std::string debug;
  win::SetDebugSink([&debug](const std::string& text) { debug += text; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetUpdateState();
    updatertest::WriteFile(folder.Path("qiroversion.xml"), c.xml);
    EXPECT_EQ(c.parsed, ParseUpdateDescription(folder.WidePath("qiroversion.xml")));
    const UpdateInfo& info = TheUpdateInfo();
    EXPECT_EQ(c.force, info.force);
    EXPECT_EQ(c.version, info.version);
    EXPECT_EQ(win::detail::FromUtf8(c.url), info.packageUrl);
    EXPECT_EQ(win::detail::FromUtf8(c.md5), info.packageMd5);
  }
  win::SetDebugSink(nullptr);
  // A file that is not XML tells the parser's reason to the debug output.
  EXPECT_NE(std::string::npos, debug.find('\n')) << debug;
  ResetUpdateState();
}

TEST(UpdateDescription, VersionTexts) {
  const std::pair<const char*, int> cases[] = {
      {"20901", 20901},
      {" \t20901abc", 20901},
      {"+20901", 20901},
      {"abc", 0},
      {"", 0},
      {"-1", 0},
      {"-0", 0},
      {"2147483647", INT_MAX},
      {"2147483648", 0},
      {"99999999999999999999", 0},
      {"0020900", 20900},
      {"20 901", 20},
  };
  for (const auto& [text, version] : cases) EXPECT_EQ(version, ParseVersionText(text)) << text;
}

TEST(UpdateDescription, PackageFileNames) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"http://h:1/qiro2/pkg/qiro_2.0.9.1.exe", L"qiro_2.0.9.1.exe"},
      {L"http://h:1/pkg/setup.exe?from=/x/y#part/z", L"setup.exe"},
      {L"http://h:1/pkg/setup.exe#z", L"setup.exe"},
      {L"http://h:1/pkg/", L"qiro_setup"},
      {L"http://h:1", L"qiro_setup"},
      {L"http://h:1?x=/evil", L"qiro_setup"},
      {L"", L"qiro_setup"},
      {L"http://h:1/a/..", L"qiro_setup"},
      {L"http://h:1/a/.", L"qiro_setup"},
      {L"http://h:1/a/b\\..\\c", L"qiro_setup"},
      {L"http://h:1/a/c:d", L"qiro_setup"},
      {L"http://h:1/a/x\ty", L"qiro_setup"},
      {L"setup.bin", L"setup.bin"},
  };
  for (const auto& [address, name] : cases) EXPECT_EQ(name, FileNameFromUrl(address)) << address;
}

TEST(UpdateHost, OnlyTheSchemeHostAndPortOfTheSettingAreTheUpdateHost) {
  struct Case {
    const char* host;
    const char* scheme;
    const wchar_t* address;
    bool onHost;
  };
  const Case cases[] = {
      {"127.0.0.1:17085", "", L"http://127.0.0.1:17085/qiro2/pkg/a.bin", true},
      {"127.0.0.1:17085", "", L"HTTP://127.0.0.1:17085/a.bin", true},
      {"127.0.0.1:17085", "", L"http://127.0.0.1/a.bin", false},
      {"127.0.0.1:17085", "", L"http://127.0.0.1:17086/a.bin", false},
      {"127.0.0.1:17085", "", L"http://127.0.0.2:17085/a.bin", false},
      {"127.0.0.1:17085", "", L"https://127.0.0.1:17085/a.bin", false},
      {"127.0.0.1:17085", "", L"ftp://127.0.0.1:17085/a.bin", false},
      {"127.0.0.1:17085", "", L"http://127.0.0.1:17085@updates.example/a.bin", false},
      {"127.0.0.1:17085", "", L"file:///tmp/a.bin", false},
      {"127.0.0.1:17085", "", L"", false},
      {"127.0.0.1:17085", "", L"not an address", false},
      {"127.0.0.1:17085", "https", L"https://127.0.0.1:17085/a.bin", true},
      {"127.0.0.1:17085", "HTTPS", L"https://127.0.0.1:17085/a.bin", true},
      {"127.0.0.1:17085", "https", L"http://127.0.0.1:17085/a.bin", false},
      {"127.0.0.1:17085", "gopher", L"http://127.0.0.1:17085/a.bin", false},
      {"Updates.Example", "", L"http://updates.example:80/a.bin", true},
      {"updates.example", "https", L"https://UPDATES.example/a.bin", true},
      {"updates.example", "https", L"https://updates.example:8443/a.bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.scheme);
    UpdateSiteIni ini(c.host, c.scheme);
    EXPECT_EQ(c.onHost, IsOnUpdateHost(c.address)) << c.address;
  }
}

TEST(UpdateHost, AddressesFollowTheSchemeSetting) {
  {
    UpdateSiteIni ini("127.0.0.1:17085");
    EXPECT_EQ(L"http://127.0.0.1:17085/qiro2/update/update.xml", DescriptionUrl());
    EXPECT_EQ(L"http://127.0.0.1:17085/qiro2/update/update.html", ReleaseNotesUrl());
  }
  {
    UpdateSiteIni ini("127.0.0.1:17085", "https");
    EXPECT_EQ(L"https://127.0.0.1:17085/qiro2/update/update.xml", DescriptionUrl());
  }
  {
    // An unknown scheme fetches nothing rather than guessing one.
    UpdateSiteIni ini("127.0.0.1:17085", "htps");
    EXPECT_EQ(L"", DescriptionUrl());
    EXPECT_EQ(L"", ReleaseNotesUrl());
  }
}

TEST(UpdateWindowTexts, VersionLabels) {
  const std::pair<unsigned, const wchar_t*> cases[] = {{20900, L"v2.0.9.0"},
                                                       {20901, L"v2.0.9.1"},
                                                       {123401, L"v12.3.4.1"},
                                                       {0, L"v0.0.0.0"},
                                                       {20199, L"v2.0.1.99"}};
  for (const auto& [version, label] : cases) EXPECT_EQ(label, FormatVersionLabel(version));
}

TEST(UpdateCommandLine, OnlyATextThatDoesNotBeginWithUpdateShowsTheBox) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"", false},        {L"update", false}, {L"update --now", false}, {L"updater", false},
      {L"x update", true}, {L"Update", true},  {L" update", true},       {L"--check", true},
  };
  for (const auto& [text, box] : cases) {
    win::ResetShellUi();
    HandleCommandLineWithoutUpdate(text);
    const auto log = win::ShellDialogLog();
    ASSERT_EQ(box ? 1u : 0u, log.size()) << text;
    if (box) {
      EXPECT_EQ(L"没有可用更新", log[0].text);
      EXPECT_EQ(L"升级提示", log[0].title);
      EXPECT_EQ(static_cast<win::UINT>(win::MB_ICONINFORMATION),
                log[0].flags & win::MB_ICONINFORMATION);
    }
  }
  win::ResetShellUi();
}

TEST(UpdaterDigest, FilesInBlocksAndTextsAsUtf8) {
  TempFolder folder;
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 3000u, 70000u}) {
    const std::string bytes = updatertest::PackageBytes(size);
    updatertest::WriteFile(folder.Path("p.bin"), bytes);
    Md5Digest digest(folder.WidePath("p.bin"), 1);
    ASSERT_TRUE(digest.Compute()) << size;
    EXPECT_EQ(win::detail::FromUtf8(core::Md5HexOfString(bytes)), digest.GetDigest()) << size;
  }
  Md5Digest text(L"升级 qiro", 0);
  ASSERT_TRUE(text.Compute());
  EXPECT_EQ(core::Md5HexOfText(L"升级 qiro"), text.GetDigest());
  // The path as a text is hashed as a text, not as the file.
  Md5Digest pathAsText(folder.WidePath("p.bin"), 0);
  ASSERT_TRUE(pathAsText.Compute());
  EXPECT_EQ(core::Md5HexOfText(folder.WidePath("p.bin")), pathAsText.GetDigest());
}

TEST(UpdaterDigest, FailuresLeaveTheDigestEmpty) {
  TempFolder folder;
  std::filesystem::create_directory(folder.Path("folder"));
  for (const std::wstring& input :
       {std::wstring(), folder.WidePath("missing.bin"), folder.WidePath("folder")}) {
    Md5Digest digest(input, 1);
    EXPECT_FALSE(digest.Compute()) << input;
    EXPECT_EQ(L"", digest.GetDigest());
  }
  Md5Digest empty(L"", 0);
  EXPECT_FALSE(empty.Compute());
}

TEST(UpdaterDigest, OnlyThirtyTwoLowerCaseHexDigitsAreADigest) {
  EXPECT_TRUE(IsMd5Hex(L"0123456789abcdef0123456789abcdef"));
  for (const wchar_t* text :
       {L"", L"0123456789ABCDEF0123456789abcdef", L"0123456789abcdef0123456789abcde",
        L"0123456789abcdef0123456789abcdef0", L"0123456789abcdef0123456789abcdeg",
        L" 123456789abcdef0123456789abcdef"}) {
    EXPECT_FALSE(IsMd5Hex(text)) << text;
  }
}

TEST(FileSink, AppendsFlushedBlocksAndRefusesWithoutAWriter) {
  TempFolder folder;
  const std::string path = folder.Path("sink.bin");
  updatertest::WriteFile(path, "head");
  CFileWriterImpl writer;
  EXPECT_FALSE(writer.Open(""));
  EXPECT_FALSE(writer.Open(folder.Path()));  // a folder is not a file
  EXPECT_EQ(0, writer.GetSize());
  EXPECT_EQ(0u, writer.Write("x", 1, 1));  // closed
  ASSERT_TRUE(writer.Open(path));
  EXPECT_EQ(4, writer.GetSize());
  FlashStreamWriteInfo target;
  target.writer = &writer;
  char block[] = "bodyXY";
  EXPECT_EQ(4u, WriteToFileSink(block, 1, 4, &target));
  EXPECT_EQ(6u, WriteToFileSink(block, 2, 3, &target));
  // Flushed at once: the file shows what arrived while the writer is still open.
  EXPECT_EQ("headbodybodyXY", updatertest::ReadFile(path));
  EXPECT_EQ(14, writer.GetSize());
  EXPECT_EQ(0u, writer.Write(nullptr, 1, 4));
  FlashStreamWriteInfo empty;
  EXPECT_EQ(23u, WriteToFileSink(block, 1, 4, &empty));
  EXPECT_EQ(23u, WriteToFileSink(block, 1, 4, nullptr));
  writer.Close();
  EXPECT_EQ(0, writer.GetSize());
  EXPECT_EQ(0, writer.Seek(3));
}

TEST(PackageRun, ThePackageIsMadeOwnersOnlyAndStartedWithItsPathAlone) {
  TempFolder folder;
  // A name a shell would split and unquote: started directly, it arrives as it is.
  const std::string package = folder.Path("qiro setup's $HOME;x.sh");
  const std::string seen = folder.Path("seen.txt");
  updatertest::WriteFile(package, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > '" + seen + "'\n");
  ::chmod(package.c_str(), 0666);
  ASSERT_TRUE(RunPackage(win::detail::FromUtf8(package)));
  ASSERT_TRUE(updatertest::WaitForFile(seen, std::chrono::seconds(60)));
  for (int i = 0; i < 500 && updatertest::ReadFile(seen).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(package + "|0", updatertest::ReadFile(seen));
  struct stat info {};
  ASSERT_EQ(0, ::stat(package.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777);
  EXPECT_FALSE(RunPackage(folder.WidePath("missing.sh")));
}

}  // namespace
}  // namespace updater
