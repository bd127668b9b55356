// Photo preparation: which copies are made and how (a decision table over a runner that records
// every run's arguments), what the real gm and 7za make of a photo, hostile names, reuse, the
// whole-package rule and the tools' pipe.
#include "client/transfer/photo_prepare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "client/core/app_dir.h"
#include "client/core/file_helpers.h"
#include "client/media/tests/media_test_support.h"
#include "client/transfer/tests/photo_test_support.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;
using testing::EntryNames;
using testing::MakePhoto;
using testing::Narrow;
using testing::RecordingRunner;
using testing::TarEntries;

constexpr const wchar_t* kMember = L"demo";

// A program folder with gm and 7za linked to Debian's, and a temporary folder of its own.
class PhotoPrepare : public ::testing::Test {
 protected:
  void SetUp() override {
    program_.LinkTool("gm", "/usr/bin/gm");
    program_.LinkTool("7za", "/usr/bin/7za");
    fs::create_directories(program_.Path("tmp"));
    core::SetTempDirForTesting(program_.WidePath("tmp"));
    log_.Open(program_.WidePath("task.log"));
  }
  void TearDown() override {
    log_.Close();
    core::SetTempDirForTesting(L"");
  }

  std::string Temp(const std::string& name) const { return program_.Path("tmp/" + name); }
  PhotoPreparation Job(const std::string& photo, int limitMb = 0) {
    PhotoPreparation job;
    job.photoPath = win::detail::FromUtf8(photo);
    job.sizeLimitMb = limitMb;
    job.memberId = kMember;
    job.log = &log_;
    return job;
  }
  std::string LastLogLine() const {
    std::string text = qiro_test::ReadFile(program_.Path("task.log"));
    if (text.size() >= 2) text.resize(text.size() - 2);  // the last "\r\n"
    const std::size_t tab = text.rfind('\t');
    return tab == std::string::npos ? text : text.substr(tab + 1) + "\r\n";
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(program_.Path("tmp"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  media_test::ProgramFolder program_;
  core::TaskLog log_;
};

// One run as the table reads it: "identify", "convert 800x800 photo>main [crop ...]" (the
// copies by their prefix), "tar orgin,main,...".
std::string Describe(const std::vector<std::wstring>& argv, const std::wstring& photo,
                     const PhotoPackageNames& names) {
  static const char* kCopies[] = {"orgin", "main", "p2v", "cover", "thumb"};
  auto name = [&](const std::wstring& path) -> std::string {
    if (path == photo) return "photo";
    for (std::size_t i = 0; i < names.copies.size(); ++i) {
      if (path == names.copies[i]) return kCopies[i];
    }
    return "?" + Narrow(path);
  };
  if (argv.size() > 1 && argv[1] == L"identify") return "identify";
  if (argv.size() > 1 && argv[1] == L"convert") {
    std::string text = "convert " + Narrow(argv[3]) + " " + name(argv[4]) + ">" + name(argv.back());
    for (std::size_t i = 9; i + 1 < argv.size(); ++i) text += " " + Narrow(argv[i]);
    return text;
  }
  std::string text = "tar ";
  for (std::size_t i = 5; i < argv.size(); ++i) text += (i > 5 ? "," : "") + name(argv[i]);
  return text;
}

TEST_F(PhotoPrepare, CopiesByThePhotosOwnSize) {
  struct Case {
    const char* name;
    std::string size;
    int limitMb;
    std::size_t photoBytes;
    bool convertWrites;
    std::vector<std::string> runs;
  };
  const std::string all = "tar orgin,main,p2v,cover,thumb";
  const std::vector<Case> cases = {
      {"large",
       "1600x1200 ",
       0,
       10,
       true,
       {"identify", "convert 800x800 photo>main", "convert 640x480 main>p2v",
        "convert 186x140 p2v>cover -crop 140x140+23+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      {"800 square: a plain main copy",
       "800x800 ",
       0,
       10,
       true,
       {"identify", "convert 640x480 main>p2v",
        "convert 140x140 p2v>cover -crop 140x140+0+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      {"801 wide: a sized main copy",
       "801x600 ",
       0,
       10,
       true,
       {"identify", "convert 800x800 photo>main", "convert 640x480 main>p2v",
        "convert 186x140 p2v>cover -crop 140x140+23+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      {"640x480: a plain p2v copy",
       "640x480 ",
       0,
       10,
       true,
       {"identify", "convert 186x140 p2v>cover -crop 140x140+23+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      {"100 square: five plain copies", "100x100 ", 0, 10, true, {"identify", all}},
      {"wide cover",
       "1000x500 ",
       0,
       10,
       true,
       {"identify", "convert 800x800 photo>main", "convert 640x480 main>p2v",
        "convert 280x140 p2v>cover -crop 140x140+70+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      {"tall cover",
       "300x600 ",
       0,
       10,
       true,
       {"identify", "convert 640x480 main>p2v",
        "convert 140x280 p2v>cover -crop 140x140+0+70 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      {"frames: the first counts",
       "1024x768 1024x768 ",
       0,
       10,
       true,
       {"identify", "convert 800x800 photo>main", "convert 640x480 main>p2v",
        "convert 186x140 p2v>cover -crop 140x140+23+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
      // A photo of exactly the limit is no copy of its own, and is sized even when small.
      {"photo at the limit",
       "100x100 ",
       1,
       1048576,
       true,
       {"identify", "convert 800x800 photo>main", "tar main,p2v,cover,thumb"}},
      // gm ran but wrote nothing: the missing copies count as size 0 and stay in the list.
      {"gm writes nothing",
       "1600x1200 ",
       0,
       10,
       false,
       {"identify", "convert 800x800 photo>main", "convert 640x480 main>p2v",
        "convert 186x140 p2v>cover -crop 140x140+23+0 -page 140x140+0+0",
        "convert 140x140 p2v>thumb", all}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& file : TempFiles()) fs::remove(Temp(file));
    const std::string photo = program_.Path("photo.jpg");
    qiro_test::WriteFile(photo, std::string(c.photoBytes, 'p'));
    RecordingRunner runner;
    runner.size = c.size;
    runner.convertWrites = c.convertWrites;
    PhotoPreparation job = Job(photo, c.limitMb);
    ASSERT_TRUE(PreparePackage(job));
    const PhotoPackageNames names =
        MakePackageNames(core::GetTempDir(), kMember, PhotoDigestPrefix(job.photoPath), kImageJpeg);
    std::vector<std::string> runs;
    for (const auto& argv : runner.Runs()) runs.push_back(Describe(argv, job.photoPath, names));
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(job.packagePath, names.package);
    // The copies go once the package is made; the package is what 7za wrote.
    EXPECT_EQ(TempFiles(), std::vector<std::string>{Narrow(core::GetFileName(names.package))});
  }
}

TEST_F(PhotoPrepare, RealToolsMakeTheFiveCopiesOfAChinesePhoto) {
  const std::string photo = program_.Path("长城.jpg");
  ASSERT_TRUE(MakePhoto(photo, 1600, 1200));
  PhotoPreparation job = Job(photo);
  ASSERT_TRUE(PreparePackage(job));
  EXPECT_EQ(job.width, 1600);
  EXPECT_EQ(job.height, 1200);
  const std::string digest = Narrow(PhotoDigestPrefix(job.photoPath));
  ASSERT_EQ(digest.size(), 16u);
  EXPECT_EQ(Narrow(job.packagePath), Temp("demo_" + digest + "_sp.tar"));
  // 7za keeps the entries in the order of their names; each copy read back by gm has the size
  // its box gives a 4:3 photo, and the "orgin_" copy is the photo itself.
  const std::string base = "demo_" + digest + "_sp.jpg";
  const std::vector<std::pair<std::string, std::string>> expected = {{"cover_" + base, "140x140"},
                                                                     {base, "800x600"},
                                                                     {"orgin_" + base, "1600x1200"},
                                                                     {"p2v_" + base, "640x480"},
                                                                     {"thumb_" + base, "140x105"}};
  const auto entries = TarEntries(qiro_test::ReadFile(Narrow(job.packagePath)));
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(entries[i].name, expected[i].first);
    const std::string copy = program_.Path("copy.jpg");
    qiro_test::WriteFile(copy, entries[i].bytes);
    int w = 0, h = 0;
    ASSERT_TRUE(GetPhotoSize(win::detail::FromUtf8(copy), w, h));
    EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), expected[i].second);
  }
  EXPECT_EQ(entries[2].bytes, qiro_test::ReadFile(photo));
  EXPECT_EQ(TempFiles(), std::vector<std::string>{"demo_" + digest + "_sp.tar"});
}

TEST_F(PhotoPrepare, GifCopiesKeepTheirExtension) {
  const std::string photo = program_.Path("anim.GIF");
  ASSERT_TRUE(MakePhoto(photo, 300, 200));
  PhotoPreparation job = Job(photo);
  ASSERT_TRUE(PreparePackage(job));
  EXPECT_EQ(job.imageType, kImageGif);
  EXPECT_EQ(core::GetFileName(job.packagePath).substr(21), L"_sp.tar");
  for (const std::string& name :
       EntryNames(TarEntries(qiro_test::ReadFile(Narrow(job.packagePath))))) {
    EXPECT_EQ(name.substr(name.size() - 7), "_sp.gif") << name;
  }
}

TEST(PhotoImageType, ByTheLastCharacters) {
  const std::pair<const wchar_t*, int> cases[] = {
      {L"/p/a.JPEG", kImageJpeg}, {L"/p/a.jpe", kImageOther},    {L"/p/a.jpg", kImageJpeg},
      {L"/p/a.gif", kImageGif},   {L"/p/agif", kImageGif},       {L"/p/a.WBMP", kImageWbmp},
      {L"/p/a.bmp", kImageBmp},   {L"/p/a.emf", kImageMetafile}, {L"", kImageOther}};
  for (const auto& [path, type] : cases) EXPECT_EQ(GetImageType(path), type) << Narrow(path);
}

TEST(PhotoSizeAnswer, FirstFrameLeadingDigits) {
  struct Case {
    const char* answer;
    bool ok;
    int width, height;
  };
  const Case cases[] = {{"1024x768 1024x768 ", true, 1024, 768},
                        {"12x34", true, 12, 34},
                        {"12x", false, 12, 0},
                        {"x5 ", false, 0, 5},
                        {"640 x480", false, -1, -1},
                        {"", false, -1, -1},
                        {"99999999999x3 ", true, 2147483647, 3},
                        {"7x9px", true, 7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    int w = -1, h = -1;
    EXPECT_EQ(ParsePhotoSize(c.answer, w, h), c.ok);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
}

// Names never become options: the argument vectors hold exactly the paths meant, a name with
// quotes writes nothing beside it, and a relative path reaches no tool at all.
TEST_F(PhotoPrepare, HostileNamesStayNames) {
  const std::string evil = program_.Path("evil.png");
  // Split as Windows splits a command, this path would be three arguments: <dir>/x, -write and
  // <dir>/evil.png.
  const std::string photo = program_.Path("x\" -write \"" + evil);
  fs::create_directories(fs::path(photo).parent_path());
  ASSERT_TRUE(MakePhoto(photo, 900, 700));
  {
    RecordingRunner runner;
    runner.size = "900x700 ";
    PhotoPreparation job = Job(photo);
    job.memberId = L"me/../\"x";
    ASSERT_TRUE(PreparePackage(job));
    const auto runs = runner.Runs();
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(runs[0], (std::vector<std::wstring>{program_.WidePath("Codec/gm.exe"), L"identify",
                                                  L"-format", L"%wx%h ", job.photoPath}));
    const std::wstring main = core::GetTempDir() + L"me..\"x_" + job.digestPrefix + L"_sp.jpg";
    EXPECT_EQ(runs[1], (std::vector<std::wstring>{program_.WidePath("Codec/gm.exe"), L"convert",
                                                  L"-size", L"800x800", job.photoPath, L"-resize",
                                                  L"800x800", L"-colorspace", L"rgb", main}));
    EXPECT_EQ(runs[5][4], job.packagePath + L".part");
  }
  for (const std::string& file : TempFiles()) fs::remove(Temp(file));
  PhotoPreparation real = Job(photo);
  ASSERT_TRUE(PreparePackage(real));
  EXPECT_EQ(TarEntries(qiro_test::ReadFile(Narrow(real.packagePath))).size(), 5u);
  EXPECT_FALSE(fs::exists(evil));

  RecordingRunner runner;
  for (const char* relative : {"-resize.jpg", "@lst", "photo.jpg"}) {
    PhotoPreparation job = Job(relative);
    EXPECT_FALSE(PreparePackage(job)) << relative;
  }
  EXPECT_TRUE(runner.Runs().empty());
  EXPECT_FALSE(TarFiles({L"@lst"}, core::GetTempDir() + L"x.tar"));
  EXPECT_TRUE(runner.Runs().empty());
}

// A "*" in a member's name is no wildcard for 7za: the other files of the folder stay out.
TEST_F(PhotoPrepare, AStarInTheMemberIdPacksNothingElse) {
  const std::string photo = program_.Path("p.jpg");
  ASSERT_TRUE(MakePhoto(photo, 120, 90));
  PhotoPreparation job = Job(photo);
  job.memberId = L"*";
  const std::wstring digest = PhotoDigestPrefix(job.photoPath);
  qiro_test::WriteFile(Temp("other_" + Narrow(digest) + "_sp.jpg"), "someone else's");
  ASSERT_TRUE(PreparePackage(job));
  for (const std::string& name :
       EntryNames(TarEntries(qiro_test::ReadFile(Narrow(job.packagePath))))) {
    EXPECT_EQ(name.find("other"), std::string::npos) << name;
  }
}

TEST_F(PhotoPrepare, APackageThatIsThereIsReusedWithoutATool) {
  const std::string package = Temp("demo_0123456789abcdef_sp.tar");
  qiro_test::WriteFile(package, std::string(4096, 'k'));
  RecordingRunner runner;
  PhotoPreparation job = Job(program_.Path("gone.jpg"));
  job.packagePath = win::detail::FromUtf8(package);
  EXPECT_TRUE(PreparePackage(job));
  EXPECT_TRUE(runner.Runs().empty());
}

// Only a whole package is made: 7za's part becomes the package only when 7za exited with 0 or 1
// and wrote more than an empty tar; otherwise "Tar File Fail." ends the log and the copies stay.
TEST_F(PhotoPrepare, OnlyAWholePackage) {
  struct Case {
    const char* name;
    win::DWORD exit;
    std::size_t bytes;
    bool whole;
  };
  const Case cases[] = {{"exit 0", 0, 2048, true},
                        {"exit 1: a copy was missing", 1, 2048, true},
                        {"exit 2, a part written", 2, 2048, false},
                        {"exit 0, nothing written", 0, 0, false},
                        {"exit 0, an empty tar", 0, 1024, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& file : TempFiles()) fs::remove(Temp(file));
    const std::string photo = program_.Path("photo.jpg");
    qiro_test::WriteFile(photo, "photo bytes");
    RecordingRunner runner;
    runner.tarExit = c.exit;
    runner.tarBytes = c.bytes;
    PhotoPreparation job = Job(photo);
    EXPECT_EQ(PreparePackage(job), c.whole);
    const std::string package = Narrow(core::GetFileName(job.packagePath));
    if (c.whole) {
      EXPECT_EQ(TempFiles(), std::vector<std::string>{package});
    } else {
      EXPECT_EQ(LastLogLine(), "Tar File Fail.\r\n");
      const std::vector<std::string> files = TempFiles();
      EXPECT_EQ(files.size(), 5u);  // the copies, and neither package nor part
      EXPECT_EQ(std::count(files.begin(), files.end(), package), 0);
      EXPECT_EQ(std::count(files.begin(), files.end(), package + ".part"), 0);
    }
  }
}

TEST_F(PhotoPrepare, AStalePartIsNotAddedTo) {
  const std::string photo = program_.Path("photo.png");
  ASSERT_TRUE(MakePhoto(photo, 200, 150));
  PhotoPreparation job = Job(photo);
  const PhotoPackageNames names =
      MakePackageNames(core::GetTempDir(), kMember, PhotoDigestPrefix(job.photoPath), kImagePng);
  // A part an earlier run left: a tar with an entry of its own.
  const std::string junk = program_.Path("junk.txt");
  qiro_test::WriteFile(junk, "left over");
  ASSERT_TRUE(TarFiles({win::detail::FromUtf8(junk)}, names.package));
  fs::rename(Narrow(names.package), Narrow(names.package) + ".part");
  ASSERT_TRUE(PreparePackage(job));
  const auto entries = EntryNames(TarEntries(qiro_test::ReadFile(Narrow(job.packagePath))));
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "junk.txt"), 0);
}

TEST_F(PhotoPrepare, RealTarFailureKeepsTheCopies) {
  const std::string photo = program_.Path("photo.jpg");
  ASSERT_TRUE(MakePhoto(photo, 500, 400));
  PhotoPreparation job = Job(photo);
  const PhotoPackageNames names =
      MakePackageNames(core::GetTempDir(), kMember, PhotoDigestPrefix(job.photoPath), kImageJpeg);
  // 7za cannot make its part where a folder (that is not empty) stands.
  fs::create_directories(Narrow(names.package) + ".part/in");
  EXPECT_FALSE(PreparePackage(job));
  EXPECT_EQ(LastLogLine(), "Tar File Fail.\r\n");
  EXPECT_FALSE(fs::exists(Narrow(names.package)));
  for (const std::wstring& copy : names.copies) EXPECT_TRUE(fs::exists(Narrow(copy)));
}

TEST_F(PhotoPrepare, NoSizeNoPackage) {
  const std::string photo = program_.Path("not_a_photo.jpg");
  qiro_test::WriteFile(photo, "text, not an image");
  PhotoPreparation job = Job(photo);
  EXPECT_FALSE(PreparePackage(job));
  EXPECT_EQ(LastLogLine(), "Get Photo Width And Height Fail.\r\n");
}

// The reader takes the first 32 bytes and drains the rest: a tool that prints much after its
// answer is neither killed by a closed pipe nor held by a full one, and ends with its own code.
TEST_F(PhotoPrepare, TheReaderDrainsATalkativeTool) {
  media_test::ScopedLimits limits;
  program_.WriteTool("talk", "head -c 300000 /dev/zero | tr '\\0' 'y'; echo; exit 7");
  for (bool withAnswer : {true, false}) {
    SCOPED_TRACE(withAnswer);
    media::ToolCommand command;
    command.AddProgram(program_.WidePath("Codec/talk"));
    ToolAnswer answer;
    win::DWORD exitCode = 0;
    media::PipedRunOptions options;
    options.exitCode = &exitCode;
    ASSERT_EQ(
        media::RunPipedProcess(withAnswer ? &answer : nullptr, command, &ReadToolPipe, options),
        media::kPipedRanToEnd);
    EXPECT_EQ(exitCode, 7u);
    EXPECT_EQ(std::string(answer.text.data()), withAnswer ? std::string(32, 'y') : "");
  }
}

TEST(PhotoPackageNameLock, OneHolderPerNameAndAStopEndsTheWait) {
  PackageNameLock first;
  ASSERT_TRUE(first.Acquire(L"/tmp/a_sp.tar"));
  PackageNameLock other;
  EXPECT_TRUE(other.Acquire(L"/tmp/b_sp.tar"));  // another name is free
  struct Waiter {
    PackageNameLock lock;
    std::atomic<int> result{-1};
    static win::DWORD Run(void* p) {
      auto* w = static_cast<Waiter*>(p);
      w->result = w->lock.Acquire(L"/tmp/a_sp.tar") ? 1 : 0;
      return 0;
    }
  };
  Waiter stopped;
  win::HANDLE thread = win::CreateThread(nullptr, 0, &Waiter::Run, &stopped, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(win::WaitForSingleObject(thread, 100), win::WAIT_TIMEOUT);  // it waits
  EXPECT_TRUE(win::TerminateThread(thread, 0));
  win::CloseHandle(thread);
  EXPECT_EQ(stopped.result, 0);
  EXPECT_FALSE(stopped.lock.Held());

  Waiter next;
  thread = win::CreateThread(nullptr, 0, &Waiter::Run, &next, 0, nullptr);
  first.Release();
  ASSERT_EQ(win::WaitForSingleObject(thread, 20000), win::WAIT_OBJECT_0);
  win::CloseHandle(thread);
  EXPECT_EQ(next.result, 1);
}

}  // namespace
}  // namespace transfer
