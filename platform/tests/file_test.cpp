#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"

namespace {

using win::DWORD;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(Folders, ExecutablePathAndTheBufferProtocol) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  const std::wstring expected = win::detail::FromUtf8(std::string(exe, static_cast<size_t>(n)));

  wchar_t buffer[4096];
  EXPECT_EQ(win::GetModuleFileNameW(nullptr, buffer, 4096), expected.size());
  EXPECT_EQ(buffer, expected);
  // Too small: what fits, terminated, answering the buffer size.
  EXPECT_EQ(win::GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::wstring(buffer), expected.substr(0, 4));
  // A module named by an address inside it: here, the executable itself.
  auto* self = reinterpret_cast<win::HMODULE>(&win::GetModuleFileNameW);
  EXPECT_EQ(win::GetModuleFileNameW(self, buffer, 4096), expected.size());
}

std::wstring PrivateTempName() {
  return L"qiro-" + std::to_wstring(static_cast<unsigned long>(geteuid()));
}

// The temporary folder is the user's own below $TMPDIR (or /tmp), made 0700 on first use.
TEST(Folders, TemporaryFolderIsPrivateAndEndsWithASeparator) {
  wchar_t buffer[512];
  {
    ScopedEnv env("TMPDIR", nullptr);
    const std::wstring expected = L"/tmp/" + PrivateTempName() + L"/";
    EXPECT_EQ(win::GetTempPathW(512, buffer), expected.size());
    EXPECT_EQ(buffer, expected);
  }
  TempFolder folder;
  ASSERT_TRUE(win::CreateDirectoryW(folder.WidePath("my temp").c_str(), nullptr));
  ScopedEnv env("TMPDIR", (folder.Path("my temp") + "/").c_str());
  const std::wstring expected = folder.WidePath("my temp/") + PrivateTempName() + L"/";
  EXPECT_EQ(win::GetTempPathW(512, buffer), expected.size());
  EXPECT_EQ(buffer, expected);
  struct stat st {};
  ASSERT_EQ(lstat(win::detail::ToUtf8(expected).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Too small: the size needed, with the terminating zero; nothing written.
  buffer[0] = L'?';
  EXPECT_EQ(win::GetTempPathW(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
  EXPECT_EQ(buffer[0], L'?');
}

// Whatever else stands at the folder's name is refused, never used or repaired.
TEST(Folders, TemporaryFolderThatIsNotPrivateIsRefused) {
  TempFolder folder;
  ScopedEnv env("TMPDIR", folder.Path("").c_str());
  const std::string target = folder.Path(win::detail::ToUtf8(PrivateTempName()));
  const std::string elsewhere = folder.Path("elsewhere");
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::function<void()> plant;
    DWORD error;
  };
  std::vector<Case> cases = {
      {"a link to a folder", [&] { symlink(elsewhere.c_str(), target.c_str()); },
       win::ERROR_DIRECTORY},
      {"a regular file", [&] { std::ofstream(target) << "x"; }, win::ERROR_DIRECTORY},
      {"open to the group",
       [&] {
         mkdir(target.c_str(), 0700);
         chmod(target.c_str(), 0750);
       },
       win::ERROR_ACCESS_DENIED},
      {"open to all",
       [&] {
         mkdir(target.c_str(), 0700);
         chmod(target.c_str(), 01777);
       },
       win::ERROR_ACCESS_DENIED},
  };
  if (geteuid() == 0) {  // only root can give a folder to another user
    cases.push_back({"owned by another user",
                     [&] {
                       mkdir(target.c_str(), 0700);
                       (void)chown(target.c_str(), 65534, 65534);
                     },
                     win::ERROR_ACCESS_DENIED});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    wchar_t buffer[512] = L"untouched";
    win::SetLastError(0);
    EXPECT_EQ(win::GetTempPathW(512, buffer), 0u);
    EXPECT_EQ(win::GetLastError(), c.error);
    EXPECT_STREQ(buffer, L"untouched");
    if (::unlink(target.c_str()) != 0) ::rmdir(target.c_str());
  }
  // A parent that does not exist: the system's answer.
  ScopedEnv missing("TMPDIR", folder.Path("missing/deeper").c_str());
  wchar_t buffer[512];
  EXPECT_EQ(win::GetTempPathW(512, buffer), 0u);
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
}

TEST(Folders, CurrentFolderIsReadAndChanged) {
  TempFolder folder;
  wchar_t saved[4096];
  ASSERT_GT(win::GetCurrentDirectoryW(4096, saved), 0u);
  const std::wstring target = folder.WidePath("中文");
  ASSERT_TRUE(win::CreateDirectoryW(target.c_str(), nullptr));
  ASSERT_TRUE(win::SetCurrentDirectoryW(target.c_str()));
  wchar_t now[4096];
  EXPECT_EQ(win::GetCurrentDirectoryW(4096, now), target.size());
  EXPECT_EQ(now, target);
  EXPECT_EQ(win::GetCurrentDirectoryW(2, now), target.size() + 1);
  ASSERT_TRUE(win::SetCurrentDirectoryW(saved));
  EXPECT_FALSE(win::SetCurrentDirectoryW(folder.WidePath("none").c_str()));
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

TEST(Folders, CreateDirectoryMakesOneLevel) {
  TempFolder folder;
  const std::wstring data = folder.WidePath("KivoData");
  EXPECT_TRUE(win::CreateDirectoryW(data.c_str(), nullptr));
  EXPECT_FALSE(win::CreateDirectoryW(data.c_str(), nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(win::CreateDirectoryW((data + L"/").c_str(), nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(win::CreateDirectoryW(folder.WidePath("a/b").c_str(), nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
  std::ofstream(folder.Path("file")) << "x";
  EXPECT_FALSE(win::CreateDirectoryW(folder.WidePath("file").c_str(), nullptr));
  EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
}

TEST(Files, AttributesTellFolderRegularFileAndOthers) {
  TempFolder folder;
  std::ofstream(folder.Path("clip.mp4")) << "data";
  ASSERT_EQ(mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink(folder.Path("clip.mp4").c_str(), folder.Path("link").c_str()), 0);
  struct Case {
    std::string name;
    DWORD attributes;
    DWORD error;
  };
  const Case cases[] = {
      {"", win::FILE_ATTRIBUTE_DIRECTORY, 0},
      {"clip.mp4", win::FILE_ATTRIBUTE_NORMAL, 0},
      {"link", win::FILE_ATTRIBUTE_NORMAL, 0},
      {"fifo", win::FILE_ATTRIBUTE_DEVICE, 0},
      {"missing", win::INVALID_FILE_ATTRIBUTES, win::ERROR_FILE_NOT_FOUND},
      {"none/missing", win::INVALID_FILE_ATTRIBUTES, win::ERROR_PATH_NOT_FOUND},
      {"clip.mp4/x", win::INVALID_FILE_ATTRIBUTES, win::ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    win::SetLastError(0);
    EXPECT_EQ(win::GetFileAttributesW(folder.WidePath(c.name).c_str()), c.attributes) << c.name;
    if (c.error) {
      EXPECT_EQ(win::GetLastError(), c.error) << c.name;
    }
  }
  EXPECT_EQ(win::GetFileAttributesW(L""), win::INVALID_FILE_ATTRIBUTES);
}

TEST(Files, SizeBeyondFourGigabytesHasBothHalves) {
  TempFolder folder;
  const std::string path = folder.Path("big.flv");
  std::ofstream(path) << "";
  const off_t size = (static_cast<off_t>(5) << 30) + 7;  // sparse: takes no space
  ASSERT_EQ(truncate(path.c_str(), size), 0);
  win::WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(win::GetFileAttributesExW(folder.WidePath("big.flv").c_str(),
                                        win::GetFileExInfoStandard, &data));
  EXPECT_EQ(data.dwFileAttributes, win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
            static_cast<std::uint64_t>(size));
  // Write time in 100 ns units since 1601: after 2020 (13,222,… × 10^13).
  const std::uint64_t written =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  EXPECT_GT(written, 132223104000000000ULL);

  EXPECT_FALSE(win::GetFileAttributesExW(folder.WidePath("none").c_str(),
                                         win::GetFileExInfoStandard, &data));
  EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
