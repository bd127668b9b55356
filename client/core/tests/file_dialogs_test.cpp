// The file and folder dialogs, answered by the shell layer's scripted headless dialogs.
#include <gtest/gtest.h>

#include "client/core/file_helpers.h"
#include "platform/shell_ui.h"

namespace core {
namespace {

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { win::ResetShellUi(); }
  void TearDown() override { win::ResetShellUi(); }
};

TEST_F(FileDialogsTest, ChosenFilesAreJoinedWithBars) {
  struct Case {
    std::vector<std::wstring> chosen;
    const wchar_t* output;
  } cases[] = {
      {{L"/home/u/v/x.mp4", L"/home/u/v/y.mp4", L"/home/u/v/z.mp4"},
       L"/home/u/v/x.mp4|/home/u/v/y.mp4|/home/u/v/z.mp4|"},
      {{L"/x.mp4"}, L"/x.mp4|"},  // one file in the root
      {{L"/home/u/视频.flv"}, L"/home/u/视频.flv|"},
  };
  for (const Case& c : cases) {
    win::ScriptOpenFileAnswer(c.chosen);
    win::OPENFILENAMEW ofn;
    std::wstring output = L"before|";
    EXPECT_TRUE(ShowOpenFilesDialog(&ofn, output, nullptr, nullptr, false));
    EXPECT_EQ(output, std::wstring(L"before|") + c.output);
  }
  win::OPENFILENAMEW ofn;
  std::wstring output;
  EXPECT_FALSE(ShowOpenFilesDialog(&ofn, output, nullptr, nullptr, false));  // cancelled
  EXPECT_EQ(output, L"");
}

TEST_F(FileDialogsTest, DialogFlagsAndFilter) {
  win::OPENFILENAMEW plain;
  std::wstring output;
  ShowOpenFilesDialog(&plain, output, nullptr, nullptr, false);
  win::OPENFILENAMEW thumbs;
  ShowOpenFilesDialog(&thumbs, output, L"Videos\0*.mp4;*.flv\0", nullptr, true);
  const auto log = win::ShellDialogLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].flags, 0x2880A00u);
  ASSERT_EQ(log[0].filters.size(), 1u);
  EXPECT_EQ(log[0].filters[0].first, L"All Files(*.*)");
  EXPECT_EQ(log[0].filters[0].second, L"*.*");
  EXPECT_EQ(log[1].flags, 0x2880A20u);
  EXPECT_EQ(log[1].filters[0].second, L"*.mp4;*.flv");
}

TEST_F(FileDialogsTest, FolderBrowser) {
  win::ScriptFolderAnswer(L"/home/u/下载");
  win::BROWSEINFOW info;
  std::wstring folder;
  EXPECT_TRUE(BrowseForFolder(&info, folder, nullptr, L"/home/u/start"));
  EXPECT_EQ(folder, L"/home/u/下载");
  win::BROWSEINFOW again;
  std::wstring untouched = L"kept";
  EXPECT_FALSE(BrowseForFolder(&again, untouched, nullptr, L"/tmp"));  // cancelled
  EXPECT_EQ(untouched, L"kept");
  const auto log = win::ShellDialogLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].title, L"请选择保存目录");
  EXPECT_EQ(log[0].initialFolder, L"/home/u/start");
}

}  // namespace
}  // namespace core
