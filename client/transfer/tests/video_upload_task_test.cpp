// The video upload task's steps that need no server: the error table, the file check, the
// MD5, the names of logs and remote files, the FTP addresses and the notifications.
#include "client/transfer/video_upload_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "client/transfer/tests/upload_task_support.h"
#include "client/transfer/upload_errors.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {
namespace {

using testing::ReadBytes;
using testing::RecordingOwner;
using testing::TaskFolders;
using testing::WriteBytes;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// md5sum's digest of a file.
std::string Md5Sum(const std::string& path) {
  std::string command = "md5sum '" + path + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  char digest[33] = {};
  const std::size_t got = std::fread(digest, 1, 32, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

// "xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx" in lower-case hex, Y one of 8, 9, a, b.
bool IsVersion4Guid(const std::wstring& text) {
  if (text.size() != 36 || text[14] != L'4' ||
      std::wstring(L"89ab").find(text[19]) == std::wstring::npos) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (text[i] >= L'0' && text[i] <= L'9') || (text[i] >= L'a' && text[i] <= L'f');
    if (dash ? text[i] != L'-' : !hex) return false;
  }
  return true;
}

// A task whose log is open in the temporary folder, with its list and failure text buffer.
class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::LoginSession::Free();
    task.owner = &owner;
    ASSERT_TRUE(task.AllocateMessageBuffer());
    ASSERT_TRUE(task.log.Open(win::detail::FromUtf8(folders.Temp("task.log"))));
  }
  void TearDown() override { core::LoginSession::Free(); }
  std::string Log() {
    task.log.CloseFile();
    return ReadBytes(folders.Temp("task.log"));
  }

  TaskFolders folders;
  RecordingOwner owner;
  VUploadData task{L""};
};

TEST(UploadErrors, TheTableHasATextForEveryCodeAndOnlyForThem) {
  struct Case {
    int code;
    const wchar_t* text;
  };
  const Case cases[] = {
      {kUploadErrorFileTooSmall, L"视频文件小于50k"},
      {kUploadErrorFileTooLarge, L"视频文件大于20G"},
      {kUploadErrorCheckNetwork, L"check_video.php请求出现网络异常"},
      {kUploadErrorSaveRefused, L"save_videoinfo.php返回服务器拒绝上传的文件"},
      {-1206, L""},  // not in the table
      {0, L""},
      {1101, L""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetUploadErrorText(c.code), c.text) << c.code;
  std::set<int> codes;
  for (const UploadError& row : UploadErrorTable) {
    codes.insert(row.code);
    EXPECT_EQ(GetUploadErrorText(row.code), row.text);
    EXPECT_LT(row.code, 0);
  }
  EXPECT_EQ(codes.size(), static_cast<std::size_t>(kUploadErrorCount));
}

TEST_F(TaskTest, FileCheckBySize) {
  ASSERT_EQ(::mkfifo(folders.Path("pipe.mp4").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::int64_t size;       // -1: missing; -2: the named pipe, which exists but cannot be read
    const wchar_t* failure;  // null: the check passes
    const char* logLine;
  };
  const Case cases[] = {
      {"one byte short", 51199, kFileTooSmallText, "Upload File Size 51199 Fail Reason Too Small."},
      {"the smallest", 51200, nullptr, ""},
      {"the largest", 21474836480, nullptr, ""},
      {"one byte over", 21474836481, kFileTooLargeText,
       "Upload File Size 21474836481 Fail Reason Too Large."},
      {"missing", -1, kFileMissingText, "Get File Info Fail.Reason File Not Exist."},
      {"unreadable", -2, kFileTooSmallText, "Upload File Size 0 Fail Reason Too Small."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VUploadData one(c.size == -2   ? folders.WidePath("pipe.mp4")
                    : c.size == -1 ? folders.WidePath("none.mp4")
                                   : folders.File("clip.v1.mp4", c.size));
    RecordingOwner list;
    one.owner = &list;
    ASSERT_TRUE(one.AllocateMessageBuffer());
    ASSERT_TRUE(one.log.Open(win::detail::FromUtf8(folders.Temp(std::string(c.name) + ".log"))));
    EXPECT_EQ(one.GetFileInfo(), c.failure == nullptr);
    one.log.CloseFile();
    const std::string log = ReadBytes(folders.Temp(std::string(c.name) + ".log"));
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    if (c.failure) {
      EXPECT_EQ(list.failures(), std::vector<std::wstring>{c.failure});
    } else {
      EXPECT_TRUE(list.heard().empty());
      EXPECT_EQ(one.transfer.localSize, c.size);
      EXPECT_EQ(one.title, L"clip.v1");
      EXPECT_EQ(one.extension, L"mp4");
    }
    // The size failures count statistics 2; a missing file is only told to the list.
    const bool sized = c.failure && c.size != -1;
    EXPECT_EQ(list.statistics(), sized ? std::vector<int>{2} : std::vector<int>{});
    if (sized) {
      EXPECT_NE(log.find("Get File Info End."), std::string::npos);
    }
  }
}

TEST(UploadMd5, BufferPerBand) {
  const std::pair<std::int64_t, std::size_t> cases[] = {
      {0, 10485759},          {1048576, 10485759},    {524287999, 10485759},
      {524288000, 20971519},  {629145600, 20971519},  {1073741823, 20971519},
      {1073741824, 41943039}, {2147483648, 41943039}, {21474836480, 41943039},
  };
  for (const auto& [length, buffer] : cases) EXPECT_EQ(Md5BufferSize(length), buffer) << length;
}

TEST_F(TaskTest, Md5IsMd5sumsAndTheBufferGoesAfterwards) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  const Case cases[] = {
      {"empty", 0},
      {"small", 1000},
      {"one whole buffer", 10485759},
      {"a buffer and one byte", 10485760},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folders.Path(c.name);
    WriteBytes(path, RandomBytes(c.size, static_cast<unsigned>(c.size)));
    task.md5.clear();
    ASSERT_TRUE(task.ComputeFileMd5(win::detail::FromUtf8(path)));
    EXPECT_EQ(core::WideToUtf8(task.md5), Md5Sum(path));
    EXPECT_FALSE(task.md5Buffer);
  }
}

TEST_F(TaskTest, Md5FailsOnAMissingFileAndOnAReadError) {
  task.md5 = L"earlier";
  EXPECT_FALSE(task.ComputeFileMd5(folders.WidePath("none.mp4")));
  // A regular file whose first read fails (address 0 is never mapped): a digest of what was
  // read so far would name another file.
  std::FILE* probe = std::fopen("/proc/self/mem", "rb");
  ASSERT_TRUE(probe) << "a process may read its own memory";
  std::fclose(probe);
  EXPECT_FALSE(task.ComputeFileMd5(L"/proc/self/mem"));
  EXPECT_EQ(task.md5, L"earlier");
  EXPECT_FALSE(task.md5Buffer);
  const std::string log = Log();
  EXPECT_NE(log.find("Get File MD5 Fail.Reason: Open File Fail With ErrorCode 2."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Get File MD5 Fail.Reason: Read File Fail"), std::string::npos) << log;
}

struct StopArgs {
  VUploadData* task;
  std::wstring path;
  win::HANDLE self;
  bool answer;
};

TEST_F(TaskTest, Md5OfAStoppedThreadReadsNoFurther) {
  const std::string path = folders.Path("long.bin");
  WriteBytes(path, RandomBytes(10485760, 1));
  StopArgs args{&task, win::detail::FromUtf8(path), nullptr, true};
  args.self = win::CreateThread(
      nullptr, 0,
      [](void* p) -> win::DWORD {
        auto* a = static_cast<StopArgs*>(p);
        win::TerminateThread(a->self, 0);  // on itself: only asks for the stop
        a->answer = a->task->ComputeFileMd5(a->path);
        return 0;
      },
      &args, win::CREATE_SUSPENDED, nullptr);
  ASSERT_TRUE(args.self);
  win::ResumeThread(args.self);
  ASSERT_EQ(win::WaitForSingleObject(args.self, 30000), win::WAIT_OBJECT_0);
  win::CloseHandle(args.self);
  EXPECT_FALSE(args.answer);
  EXPECT_TRUE(task.md5.empty());
  EXPECT_NE(Log().find("Get File MD5 Fail.Reason: Stopped."), std::string::npos);
}

TEST_F(TaskTest, LogFolderAndName) {
  win::ManualClock clock;
  win::ScopedClock useClock(clock);
  const std::wstring temp = core::GetTempDir();
  struct Case {
    const char* logfiledir;  // null: no debugon.ini
    std::wstring folder;
  };
  const Case cases[] = {
      {nullptr, temp},
      {"", temp},
      {"/var/log/qiro", L"/var/log/"},  // without a separator at its end it loses its last part
      {"/var/log/qiro/", L"/var/log/qiro/"},
      {"D:\\logs", L"D:\\"},
      {"logs", temp},  // no separator at all: the temporary folder
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logfiledir ? c.logfiledir : "(no debugon.ini)");
    std::remove(folders.App("debugon.ini").c_str());
    if (c.logfiledir) folders.DebugOn(std::string("logfiledir=") + c.logfiledir + "\n");
    task.BuildLogPath();
    if (serial) {
      EXPECT_EQ(task.serial, serial + 1);
    }
    serial = task.serial;
    EXPECT_EQ(task.logTime,
              std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch())
                  .count());
    EXPECT_EQ(task.logPath, c.folder + L"20900_" + std::to_wstring(task.logTime) + L"_" +
                                std::to_wstring(serial) + L"__vupload.log");
  }
  // The member id enters the name with letters, digits, "_" and "-" only.
  std::remove(folders.App("debugon.ini").c_str());
  core::LoginSession::SetMemberId(L"a_b-9/../x.y");
  task.BuildLogPath();
  EXPECT_EQ(task.logPath, temp + L"20900_" + std::to_wstring(task.logTime) + L"_" +
                              std::to_wstring(task.serial) + L"_a_b-9xy_vupload.log");
}

TEST_F(TaskTest, RemoteNamesDifferWithinASecond) {
  win::ManualClock clock;
  win::ScopedClock useClock(clock);
  task.extension = L"mp4";
  const std::wstring seconds = std::to_wstring(
      std::chrono::duration_cast<std::chrono::seconds>(clock.WallNow().time_since_epoch()).count());
  const std::wstring first = task.BuildRemoteName();
  const std::wstring second = task.BuildRemoteName();
  EXPECT_NE(first, second);
  for (const std::wstring& name : {first, second}) {
    ASSERT_EQ(name.size(), 36 + 1 + seconds.size() + 4) << core::WideToUtf8(name);
    EXPECT_TRUE(IsVersion4Guid(name.substr(0, 36))) << core::WideToUtf8(name);
    EXPECT_EQ(name.substr(36), L"_" + seconds + L".mp4");
  }
  core::LoginSession::SetMemberId(L"m/1");
  EXPECT_EQ(task.BuildRemoteName().substr(36), L"_" + seconds + L"_m1.mp4");
}

TEST(UploadAddresses, TheAccountOnlyWhereLibcurlNeedsIt) {
  TaskFolders folders;
  WriteBytes(folders.Path("site.ini"),
             "[hosts]\nfeedback_ftp=127.0.0.1\n"
             "[ftp]\nupload_user=up@er\nupload_password=p:w/d\n"
             "log_user=qirolog\nlog_password=l0gs\n");
  core::SiteConfig::SetPath(folders.WidePath("site.ini"));
  const std::wstring url = VUploadData::BuildFtpUrl(L"127.0.0.1:2121") + L"name.mp4";
  EXPECT_EQ(url, L"ftp://up%40er:p%3Aw%2Fd@127.0.0.1:2121/name.mp4");
  const struct {
    std::wstring with, without;
  } cases[] = {
      {url, L"ftp://127.0.0.1:2121/name.mp4"},
      {VUploadData::BuildFtpUrl(L"h"), L"ftp://h/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StripFtpAccount(c.with), c.without);
    EXPECT_EQ(AddUploadAccount(c.without), c.with);
    EXPECT_EQ(AddUploadAccount(c.with), c.with) << "an account is not added twice";
  }
  EXPECT_EQ(StripFtpAccount(L"http://a@b/c"), L"http://a@b/c");
  EXPECT_EQ(AddUploadAccount(L"http://b/c"), L"http://b/c");
  EXPECT_EQ(StripFtpAccount(L"ftp://h/a@b.mp4"), L"ftp://h/a@b.mp4") << "an @ of the path";
  // The log's address takes port 21 only when the feedback host names none.
  EXPECT_EQ(core::FeedbackFtpUrl(kVideoUploadLogFolder, L"a.log"),
            L"ftp://qirolog:l0gs@127.0.0.1:21/errorlog/a.log");
  core::SiteConfig::SetPath(L"");
}

TEST_F(TaskTest, NotificationsGoThroughTheListWhileTheRunHoldsItsBuffer) {
  task.NotifyOwner(L"process_error_noretry", std::wstring(200, L'长'));
  task.SendStatistics(27);
  task.OnProgress(5, &task);
  task.Pause();
  const auto heard = owner.heard();
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].text, std::wstring(125, L'长'));
  EXPECT_EQ(heard[0].lParam, reinterpret_cast<win::LPARAM>(&task));
  EXPECT_EQ(heard[1].type, L"statistics");
  EXPECT_EQ(heard[1].wParam, 27u);
  EXPECT_EQ(heard[1].lParam, 0);
  EXPECT_EQ(heard[2].type, L"updateprogress");
  EXPECT_EQ(heard[2].wParam, 0u);
  EXPECT_EQ(owner.redraws(), 1);

  task.ReleaseBuffers();
  task.NotifyOwner(L"process_error_noretry", L"later");
  EXPECT_EQ(owner.heard().size(), 3u) << "no buffer, no failure notification";
}

// Each upload measures its progress interval from its own last report: two uploads at once
// both report once a second.
TEST(UploadProgress, EachTaskKeepsItsOwnLastReport) {
  win::ManualClock clock;
  win::ScopedClock useClock(clock);
  RecordingOwner listA, listB;
  VUploadData a(L""), b(L"");
  a.owner = &listA;
  b.owner = &listB;
  for (VUploadData* t : {&a, &b}) {
    win::SetEvent(t->runEvent);
    t->transfer.progress.totalSize = 10000;
  }
  const auto progress = [](VUploadData& t, double uploaded) {
    EXPECT_EQ(VUploadData::OnCurlProgress(&t, 0, 0, 10000, uploaded), 0);
  };
  progress(a, 0);
  progress(b, 0);
  clock.Advance(std::chrono::seconds(1));
  progress(a, 1000);
  progress(b, 3000);
  progress(a, 1500);  // within the second: no report
  EXPECT_EQ(listA.events(), std::vector<std::wstring>{L"updateprogress"});
  EXPECT_EQ(listB.events(), std::vector<std::wstring>{L"updateprogress"});
  EXPECT_EQ(a.transfer.progress.speed.load(), 1000);
  EXPECT_EQ(b.transfer.progress.speed.load(), 3000);
  // While paused no report goes out, and the pause does not count as an interval.
  win::ResetEvent(b.runEvent);
  clock.Advance(std::chrono::seconds(5));
  progress(b, 3000);
  win::SetEvent(b.runEvent);
  progress(b, 3500);
  EXPECT_EQ(listB.events().size(), 1u);
  EXPECT_EQ(VUploadData::OnCurlProgress(nullptr, 0, 0, 0, 0), 0);
}

TEST_F(TaskTest, ATextGbkCannotWriteMakesNoRequestBody) {
  task.extension = L"mp4";
  EXPECT_FALSE(task.CheckVideoJson().empty());
  task.extension = L"\U0001F3AC";
  EXPECT_TRUE(task.CheckVideoJson().empty());
  EXPECT_TRUE(task.SaveInfoJson(CheckVideoResult(), L"v.mp4").empty());
}

TEST_F(TaskTest, TheLogFileGoesWithTheTask) {
  std::wstring path;
  {
    VUploadData one(L"");
    one.BuildLogPath();
    path = one.logPath;
    ASSERT_TRUE(one.log.Open(path));
    one.log.Print(L"line\r\n");
  }
  EXPECT_EQ(::access(core::PathToOs(path).c_str(), F_OK), -1);
}

}  // namespace
}  // namespace transfer
