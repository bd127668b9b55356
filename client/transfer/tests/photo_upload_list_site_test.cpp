// The photo list in the main window against the emulator: adding photos after the album is
// chosen (each path once), a dialog closed, the running limit of the settings, the stored rows
// and their restore (with other members' rows left alone), the photo's page, and deleting a
// running upload.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "client/core/file_helpers.h"
#include "client/core/net/login_session.h"
#include "client/core/setting_table.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/transfer/tests/photo_window_support.h"
#include "platform/shell_ui.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;
using devsite::Fault;
using testing::AlbumAnswers;
using testing::PumpFor;
using testing::StatisticsCodes;

int CountOf(int code) {
  const auto codes = StatisticsCodes();
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

class PhotoListTest : public testing::PhotoWindowTest {
 protected:
  void SetLimit(int pmaxupload) {
    ASSERT_EQ(database_->Exec(core::kCreateSettingTableSql), 1);
    ASSERT_EQ(
        database_->Exec(L"insert into setting(vmaxupload,vmaxdownload,pmaxupload) values(0,2," +
                        std::to_wstring(pmaxupload) + L");"),
        1);
  }
  bool AllFinished() {
    for (int i = 0; i < list_->GetCount(); ++i) {
      if (Task(i)->state != core::kTaskFinished) return false;
    }
    return true;
  }
  // The did= of every confirmation, in order.
  std::vector<std::string> ConfirmedAlbums() {
    std::vector<std::string> albums;
    for (const auto& logged : Site().Requests()) {
      if (logged.path != "/album/api/superUpload.php") continue;
      albums.push_back(logged.body.substr(4, logged.body.find('&') - 4));
    }
    return albums;
  }
};

TEST_F(PhotoListTest, EachNewPathOnceIntoTheChosenAlbum) {
  LogInAs(L"adder");
  OpenWindow();
  EXPECT_TRUE(Ui().IsShown(L"pupload_empty"));
  const std::wstring a = Photo("a.jpg");
  const std::wstring b = Photo("b.jpg");
  const std::wstring upper = Photo("A.jpg");  // the same name but for its case: another photo
  {
    AlbumAnswers answers(L"select_ok");
    list_->AddPhotos(a + L"|" + a + L"|" + b, true);
    EXPECT_EQ(answers.Dialogs(), 1);
  }
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_FALSE(Ui().IsShown(L"pupload_empty"));
  EXPECT_TRUE(Ui().IsShown(L"photoupload_list"));
  EXPECT_EQ(Cell(0, L"title")->GetText(), L"a");
  EXPECT_EQ(Cell(1, L"title")->GetText(), L"b");
  ASSERT_TRUE(PumpFor([&] { return AllFinished(); }));
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"完成");
  EXPECT_TRUE(Cell(0, L"progressop")->IsEnabled());
  EXPECT_TRUE(Ui().IsEnabled(L"clear"));
  // The photo tab's button asks for photos, then for the album.
  win::ScriptOpenFileAnswer({a, upper});
  {
    AlbumAnswers answers(L"select_ok");
    ASSERT_TRUE(Ui().Click(L"selectPhoto"));
  }
  ASSERT_EQ(list_->GetCount(), 3);
  EXPECT_EQ(Task(2)->photoPath.Get(), upper);
  ASSERT_TRUE(PumpFor([&] { return AllFinished(); }));
  ASSERT_TRUE(PumpFor([] { return CountOf(core::kStatPhotosAddedByButton) == 1; }));
  // Every photo went into the member's one album, the one the dialog showed.
  const std::string album = std::to_string(Task(0)->albumId);
  EXPECT_EQ(ConfirmedAlbums(), std::vector<std::string>(3, album));
  ASSERT_TRUE(PumpFor([] { return CountOf(core::kStatPhotoUploaded) == 3; }));

  // The finished row's page on the album host.
  ClickCell(0, L"progressop");
  const auto opened = shell_->Executions();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().file, L"http://" + core::SiteConfig::Host(L"album") +
                                    L"/album/?do=Show&did=" + win::Utf8ToWide(album) + L"#pid=" +
                                    Task(0)->photoId.Get());
}

TEST_F(PhotoListTest, NoAlbumNoLoginNoPhotos) {
  OpenWindow();
  const std::wstring a = Photo("a.jpg");
  {
    AlbumAnswers answers(L"select_ok");
    list_->AddPhotos(a, true);  // nobody is logged in (and no login window here)
    EXPECT_EQ(answers.Dialogs(), 0);
  }
  core::LoginSession::SetMemberId(L"closer");
  {
    AlbumAnswers answers(L"close");
    list_->AddPhotos(a, true);
    EXPECT_EQ(answers.Dialogs(), 1);
  }
  {
    AlbumAnswers answers(L"select_ok");
    list_->AddPhotos(L"", true);  // the photo dialog cancelled: no album asked for
    EXPECT_EQ(answers.Dialogs(), 0);
  }
  EXPECT_EQ(list_->GetCount(), 0);
}

// The stored pmaxupload 4 (the default row's) lets five photos upload at once (each task
// waits 2 s before its first FTP attempt, so all are still there to count).
TEST_F(PhotoListTest, TheStoredLimitPlusOneRunAtOnce) {
  SetLimit(4);
  LogInAs(L"five");
  OpenWindow();
  EXPECT_EQ(list_->MaxRunning(), 5);
  std::wstring paths;
  for (int i = 0; i < 6; ++i) paths += Photo("p" + std::to_string(i) + ".jpg", 100 + i, 80) + L"|";
  {
    AlbumAnswers answers(L"select_ok");
    list_->AddPhotos(paths, true);
  }
  ASSERT_EQ(list_->GetCount(), 6);
  EXPECT_EQ(list_->Queue().Running().size(), 5u);
  EXPECT_EQ(list_->Queue().Waiting().size(), 1u);
  EXPECT_EQ(Cell(5, L"runningStatue")->GetText(), L"等待上传");
  EXPECT_FALSE(list_->IsIdle());
  ASSERT_TRUE(PumpFor([&] { return AllFinished(); }, 60));
  EXPECT_TRUE(list_->IsIdle());
}

// Stored rows come back for their member: a missing photo only when it had finished, a row
// without a member taken over, a quote in a path kept; a save and a delete touch only the
// member's own rows.
TEST_F(PhotoListTest, RowsAreStoredAndRestoredPerMember) {
  const std::wstring quoted = Photo("O'Brien.jpg");
  const std::wstring adopted = Photo("adopted.jpg");
  const std::wstring gone = app_.WidePath("gone.jpg");
  const std::wstring done = app_.WidePath("done.jpg");
  ASSERT_EQ(database_->Exec(L"create table p_upload(localpath varchar(256),albumid integer,"
                            L"progress integer,photoidentify varchar(128),username varchar(512));"),
            1);
  auto store = [&](const std::wstring& path, int progress, const std::wstring& member) {
    ASSERT_EQ(
        database_->Exec(L"insert into p_upload values(" + core::SqlQuoted(path) + L",17," +
                        std::to_wstring(progress) + L",'9'," + core::SqlQuoted(member) + L");"),
        1);
  };
  store(gone, 50, L"owner");
  store(done, 100, L"owner");
  store(adopted, 30, L"");
  store(quoted, 0, L"owner");
  store(quoted, 7, L"other");  // the same photo in another member's list
  LogInAs(L"owner");
  OpenWindow();
  // The table of an older client gains the index at start.
  EXPECT_EQ(IndexesOf(L"p_upload"), (core::DbRows{{L"p_upload_member_file"}}));
  ASSERT_EQ(list_->GetCount(), 3);
  EXPECT_EQ(Task(0)->photoPath.Get(), done);
  EXPECT_EQ(Task(0)->state, core::kTaskFinished);
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"完成");
  EXPECT_EQ(Task(1)->photoPath.Get(), adopted);
  EXPECT_EQ(Task(1)->state, core::kTaskIdle);
  EXPECT_EQ(Cell(1, L"runningStatue")->GetText(), L"暂停");
  EXPECT_EQ(Cell(1, L"progressValue")->GetText(), L"30%");
  EXPECT_EQ(Task(2)->photoPath.Get(), quoted);
  EXPECT_EQ(Task(2)->albumId, 17);

  ClickCell(2, L"start");  // a restored row waits for its start
  ASSERT_TRUE(WaitForState(2, core::kTaskFinished));
  list_->SaveTasks();
  const core::DbRows saved = Stored();
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[2][4], L"owner");  // taken over at the start
  EXPECT_EQ(saved[3], (core::DbRow{quoted, L"17", L"100", Task(2)->photoId.Get(), L"owner"}));
  EXPECT_EQ(saved[4], (core::DbRow{quoted, L"17", L"7", L"9", L"other"}));

  ClickCell(2, L"deleteitem");  // finished: no question
  EXPECT_EQ(list_->GetCount(), 2);
  const core::DbRows left = Stored();
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[3][4], L"other");

  // The next start shows the same rows again.
  CloseWindow();
  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(Task(0)->photoPath.Get(), done);
  EXPECT_EQ(Task(1)->photoPath.Get(), adopted);
}

// A save that fails at one row (a busy database, a refused statement) is rolled back whole,
// and the next save writes every row it had changed.
TEST_F(PhotoListTest, AFailedSaveLeavesThePreviousOneWhole) {
  ASSERT_EQ(database_->Exec(L"create table p_upload(localpath varchar(256),albumid integer,"
                            L"progress integer,photoidentify varchar(128),username varchar(512));"),
            1);
  ASSERT_EQ(database_->Exec(L"insert into p_upload values('/p/a.jpg',1,100,'pa','owner'),"
                            L"('/p/b.jpg',2,100,'pb','owner');"),
            1);
  LogInAs(L"owner");
  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 2);
  list_->SaveTasks();
  struct Case {
    const char* name;
    std::wstring fault;
    std::wstring clear;
  } cases[] = {
      {"a refused statement",
       L"create trigger refuse before update on p_upload when new.localpath='/p/b.jpg' "
       L"begin select raise(abort,'no'); end;",
       L"drop trigger refuse;"},
      {"a busy database", L"", L""},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::DbRows before = Stored();
    core::LocalDb other;  // a second connection holds the lock for the busy case
    if (c.fault.empty()) {
      ASSERT_EQ(other.Open(app_.WidePath("KivoData/qirodata.db")), 1);
      ASSERT_EQ(other.Exec(L"begin immediate;"), 1);
      database_->SetBusyTimeout(20);
    } else {
      ASSERT_EQ(database_->Exec(c.fault), 1);
    }
    ++round;
    Task(0)->photoId = L"new" + std::to_wstring(round);
    Task(1)->photoId = L"new" + std::to_wstring(round);
    list_->SaveTasks();
    if (c.fault.empty()) {
      ASSERT_EQ(other.Exec(L"rollback;"), 1);
      database_->SetBusyTimeout(core::LocalDb::kBusyTimeoutMs);
    } else {
      ASSERT_EQ(database_->Exec(c.clear), 1);
    }
    EXPECT_EQ(Stored(), before);
    list_->SaveTasks();
    const core::DbRows after = Stored();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0][3], L"new" + std::to_wstring(round));
    EXPECT_EQ(after[1][3], L"new" + std::to_wstring(round));
  }
}

// Deleting an upload that runs asks first, then stops its worker before the task goes; the
// place it frees goes to the waiting photo.
TEST_F(PhotoListTest, DeletingARunningUpload) {
  SetLimit(0);
  LogInAs(L"deleter");
  OpenWindow();
  const std::wstring big = Photo("big.png", 1000, 800);
  const std::wstring next = Photo("next.jpg");
  ASSERT_GT(Site().SetFault(Fault::Throttle("upload_ftp", 20000)), 0);
  {
    AlbumAnswers answers(L"select_ok");
    list_->AddPhotos(big + L"|" + next, true);
  }
  ASSERT_EQ(list_->GetCount(), 2);
  ASSERT_TRUE(PumpFor([&] {
    for (const auto& logged : Site().Requests()) {
      if (logged.method == "STOR") return true;
    }
    return false;
  }));
  EXPECT_EQ(Task(1)->state, core::kTaskWaiting);
  {
    AlbumAnswers answers(L"", {L"cancle", L"ok"});
    ClickCell(0, L"deleteitem");  // cancelled: the row stays
    EXPECT_EQ(list_->GetCount(), 2);
    ClickCell(0, L"deleteitem");
    EXPECT_EQ(answers.Boxes(), std::vector<std::wstring>(2, L"提示|确定删除上传任务吗？"));
  }
  ASSERT_EQ(list_->GetCount(), 1);
  EXPECT_EQ(Task(0)->photoPath.Get(), next);
  EXPECT_NE(Task(0)->state, core::kTaskWaiting);
  ASSERT_TRUE(Site().ClearFaults());
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished));
}

}  // namespace
}  // namespace transfer
