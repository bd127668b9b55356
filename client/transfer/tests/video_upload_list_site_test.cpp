// The video upload list in the main window against the site emulator: adding files, the
// stored rows and their restore, the task's notifications, the row actions, a whole upload
// with its information form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/core/net/login_session.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/setting_table.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/media/tests/media_test_support.h"
#include "client/transfer/tests/list_window_support.h"
#include "client/transfer/video_upload_list.h"
#include "platform/shell_ui.h"

namespace transfer {
namespace {

using devsite::Fault;
using testing::BoxAnswers;
using testing::PumpFor;
using testing::StatisticsCodes;

namespace fs = std::filesystem;

constexpr const char* kUpdatePath = "/vup/api/update_videoinfo.php";
const char* const kUploadHosts[] = {"upload_host1", "upload_host2", "upload_host3"};

int CountOf(int code) {
  const auto codes = StatisticsCodes();
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

class UploadListTest : public testing::ListWindowTest<CVideoUploadList, core::IVideoUploadList,
                                                      &core::ListControllers::upload> {
 protected:
  void TearDown() override {
    core::SetLoginWindowRunner(nullptr);
    ListWindowTest::TearDown();
  }

  CVideoUploadList& OpenWindow() { return OpenList(L"videoupload", L""); }

  // A member id without the login cookies: files are added, their uploads wait paused.
  void MemberOnly(const std::wstring& member = L"member01") {
    core::LoginSession::SetMemberId(member);
  }
  // The whole login: the member and the session's cookies; added files start.
  void LoggedIn() {
    LogIn(L"member01", L"nick");
    core::LoginSession::SetMemberId(L"member01");
    core::LoginSession::SetCookies(L"member_id=member01%40devsite.qiro");
  }

  // A file of `size` bytes in the test's folder: its path.
  std::wstring File(const std::string& name, std::size_t size = 60000) {
    testing::WriteFile(app_.Path(name), std::string(size, 'v'));
    return app_.WidePath(name);
  }

  core::DbRows Stored(const std::wstring& columns) {
    core::DbRows rows;
    EXPECT_EQ(database_->Query(L"select " + columns + L" from v_upload order by id", rows), 1);
    return rows;
  }
  std::wstring Text(int index, const wchar_t* name) {
    DuiLib::CControlUI* control = Cell(index, name);
    return control ? control->GetText() : L"<none>";
  }
  void Notify(const wchar_t* type, VUploadData* task, const wchar_t* text = nullptr) {
    window_->PaintManager().SendNotify(nullptr, type, reinterpret_cast<win::WPARAM>(text),
                                       reinterpret_cast<win::LPARAM>(task));
    DuiLib::testing::UiDriver::Pump();
  }
  // Types into a field of the form as a user does: focus, text, focus elsewhere.
  void Enter(int index, const wchar_t* name, const std::wstring& text) {
    DuiLib::CControlUI* field = Cell(index, name);
    ASSERT_NE(field, nullptr) << name;
    window_->PaintManager().SendNotify(field, DuiLib::DUI_MSGTYPE_SETFOCUS);
    field->SetText(text);
    window_->PaintManager().SendNotify(field, DuiLib::DUI_MSGTYPE_KILLFOCUS);
    DuiLib::testing::UiDriver::Pump();
  }
  // Opens the window again on the same database, as the next start of the client does.
  void Restart() {
    CloseWindow();
    OpenWindow();
  }
};

TEST_F(UploadListTest, AddingFiles) {
  OpenWindow();
  EXPECT_TRUE(Ui().IsShown(L"vupload_empty"));
  EXPECT_FALSE(Ui().IsShown(L"switch"));
  const std::wstring first = File("first.avi");
  const std::wstring second = File("second.avi");

  // Nobody logged in and the login window closed without a login: nothing is added.
  int logins = 0;
  core::SetLoginWindowRunner([&](win::HWND) { ++logins; });
  list_->AddFiles(first + L"|");
  EXPECT_EQ(logins, 1);
  EXPECT_EQ(list_->GetCount(), 0);

  // A login in the window: the files come and start.
  core::SetLoginWindowRunner([&](win::HWND) {
    ++logins;
    LoggedIn();
  });
  // A stray character after a path, a duplicate, "/" and empty entries.
  list_->AddFiles(first + L"|" + second + L"x||/|" + first + L"|");
  EXPECT_EQ(logins, 2);
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_FALSE(Ui().IsShown(L"vupload_empty"));
  EXPECT_TRUE(Ui().IsShown(L"videoupload_list"));
  EXPECT_EQ(Task(0)->transfer.localPath, first);
  EXPECT_EQ(Task(1)->transfer.localPath, second);
  EXPECT_EQ(Text(0, L"videotitle"), L"first");
  EXPECT_EQ(Text(1, L"videotitle"), L"second");
  for (int i = 0; i < 2; ++i) EXPECT_NE(Task(i)->state, core::kTaskPaused) << i;
  const core::DbRows rows = Stored(L"localpath,username,begin_upload_time");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], first);
  EXPECT_EQ(rows[0][1], L"member01");
  EXPECT_GT(uibase::StoredNumber(rows[0][2]), 1700000000);
  EXPECT_EQ(rows[1][0], second);

  // A missing file adds nothing.
  list_->AddFiles(app_.WidePath("gone.avi") + L"|");
  EXPECT_EQ(list_->GetCount(), 2);

  // The tab's button opens the add dialog with the whole built-in filter (the configuration
  // sent none), then the one the configuration sends.
  const std::wstring third = File("third.mts");
  win::ScriptOpenFileAnswer({third});
  ASSERT_TRUE(Ui().Click(L"select"));
  ASSERT_EQ(list_->GetCount(), 3);
  EXPECT_EQ(Task(2)->transfer.localPath, third);
  list_->SetFileFilter(std::wstring(L"Videos\0*.mp4\0", 13));
  win::ScriptOpenFileAnswer({});
  list_->AddFiles(L"");
  const auto dialogs = win::ShellDialogLog();
  ASSERT_GE(dialogs.size(), 2u);
  const auto& builtIn = dialogs[dialogs.size() - 2].filters;
  ASSERT_EQ(builtIn.size(), 1u);
  EXPECT_EQ(builtIn[0].first, L"视频文件");
  EXPECT_EQ(builtIn[0].second,
            L"*.f4v;*.flv;*.wmv;*.asf;*.asx;*.rm;*.rmvb;*.m2ts;*.mpg;*.mpeg;*.mpe;*.dvix;*.dat;"
            L"*.vob;*.dv;*.3gp;*.3g2;*.mod;*.mov;*.avi;*.mkv;*.mp4;*.m4v;*.ram;*.ts;*.mts;*.ps;"
            L"*.tp");
  const auto& configured = dialogs.back().filters;
  ASSERT_EQ(configured.size(), 1u);
  EXPECT_EQ(configured[0].second, L"*.mp4");
  EXPECT_EQ(list_->GetCount(), 3);  // cancelled
}

TEST_F(UploadListTest, StoredRowsComeBackAfterARestart) {
  MemberOnly();
  // A table of an older version: neither upload_time_use nor begin_upload_time nor secret.
  ASSERT_EQ(database_->Exec(
                L"create table v_upload(id integer primary key,localpath varchar(256),"
                L"remotepath varchar(256),remotepic varchar(256),transout varchar(256),"
                L"vid integer,titlename varchar(256),introduce varchar(256),tagone varchar(11),"
                L"tagtwo varchar(11),tagthree varchar(11),tagfour varchar(11),"
                L"tagfive varchar(11),channel integer default 0,transtype integer,"
                L"hostid integer,username varchar(512));"),
            1);
  const std::wstring quoted = File("it's.avi");
  const std::wstring done = app_.WidePath("done.avi");  // uploaded, its file gone since
  const std::wstring lost = app_.WidePath("lost.avi");  // never uploaded, its file gone
  const std::wstring other = File("other.avi");
  const auto insert = [&](const std::wstring& path, const std::wstring& remote, int vid,
                          const std::wstring& title, const std::wstring& member) {
    ASSERT_EQ(database_->Exec(L"insert into v_upload(localpath,remotepath,vid,titlename,tagone,"
                              L"channel,transtype,hostid,username) values(" +
                              core::SqlQuoted(path) + L"," + core::SqlQuoted(remote) + L"," +
                              std::to_wstring(vid) + L"," + core::SqlQuoted(title) +
                              L",'tag''s',7,1,'h1'," + core::SqlQuoted(member) + L");"),
              1);
  };
  const std::wstring oldRemote = L"ftp://olduser:oldsecret@h1/clip.avi";
  insert(quoted, oldRemote, 0, L"Tom's \"clip\"", L"member01");
  insert(lost, L"", 0, L"lost", L"member01");
  insert(done, L"ftp://h1/done.avi", 42, L"done", L"member01");
  insert(other, L"", 0, L"other", L"member01");
  insert(quoted, L"", 0, L"another member's", L"member02");

  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 3);
  // The table of an older client gains the index at start.
  EXPECT_EQ(IndexesOf(L"v_upload"), (core::DbRows{{L"v_upload_member_file"}}));
  EXPECT_TRUE(database_->ColumnExists(L"v_upload", L"upload_time_use"));
  EXPECT_TRUE(database_->ColumnExists(L"v_upload", L"begin_upload_time"));
  const struct {
    std::wstring path;
    int state;
    std::wstring title;
  } expected[] = {{quoted, core::kTaskIdle, L"Tom's \"clip\""},
                  {done, core::kTaskFinished, L"done"},
                  {other, core::kTaskIdle, L"other"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    VUploadData* task = Task(i);
    EXPECT_EQ(task->transfer.localPath, expected[i].path);
    EXPECT_EQ(task->state, expected[i].state);
    EXPECT_FALSE(task->worker.Alive());
    EXPECT_EQ(list_->InfoOf(task).title, expected[i].title);
    EXPECT_EQ(list_->InfoOf(task).tags[0], L"tag's");
    EXPECT_EQ(list_->InfoOf(task).secret, 0);  // no secret column: public
    // The stored channel is the one the site is told when the video's information goes up.
    EXPECT_EQ(list_->InfoOf(task).channel, 7);
    EXPECT_EQ(task->channelCode.Get(), std::to_wstring(VideoCategoryTable[7].categoryId));
    EXPECT_EQ(task->formOpen, 0);  // a restore opens no form
  }
  // A stored account goes (an old row still restores with its own); a stored address without
  // one takes site.ini's account back for the upload.
  EXPECT_EQ(Task(0)->storedRemotePath.Get(), L"ftp://h1/clip.avi");
  EXPECT_EQ(Task(0)->transfer.remotePath, oldRemote);
  const std::wstring account = core::Utf8ToWide(Site().IniValue("ftp", "upload_user"));
  EXPECT_EQ(Task(1)->transfer.remotePath.rfind(L"ftp://" + account + L":", 0), 0u)
      << Task(1)->transfer.remotePath;
  EXPECT_EQ(Text(1, L"runningStatue"), L"上传完毕");

  // The saves write the row back: no account, the quotes unchanged, the secret column added,
  // the other member's row untouched; the lost file's row is gone.
  list_->SaveTasks();
  const core::DbRows rows = Stored(L"localpath,remotepath,titlename,tagone,username,secret");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (core::DbRow{quoted, L"ftp://h1/clip.avi", L"Tom's \"clip\"", L"tag's",
                                  L"member01", L"0"}));
  for (const auto& row : rows) {
    EXPECT_EQ(row[1].find(L"oldsecret"), std::wstring::npos);
    EXPECT_EQ(row[1].find(L"@"), std::wstring::npos);
  }
  EXPECT_EQ(rows[3][4], L"member02");
  EXPECT_EQ(rows[3][2], L"another member's");

  // A changed row is written whole (a number beyond 32 bits too), the others stay as they
  // are. A save refused at one row leaves the table as the last save left it; the next save
  // writes every row it had changed.
  const std::wstring columns = L"localpath,upload_time_use,username";
  Task(0)->uploadTimeUsed = 5000000000LL;
  list_->SaveTasks();
  const core::DbRows saved = Stored(columns);
  EXPECT_EQ(saved, (core::DbRows{{quoted, L"5000000000", L"member01"},
                                 {done, L"0", L"member01"},
                                 {other, L"0", L"member01"},
                                 {quoted, L"", L"member02"}}));
  ASSERT_EQ(database_->Exec(L"create trigger refuse before update on v_upload when new.localpath=" +
                            core::SqlQuoted(done) + L" begin select raise(abort,'no'); end;"),
            1);
  Task(0)->uploadTimeUsed = 7;
  Task(1)->uploadTimeUsed = 8;
  list_->SaveTasks();
  EXPECT_EQ(Stored(columns), saved);
  ASSERT_EQ(database_->Exec(L"drop trigger refuse;"), 1);
  list_->SaveTasks();
  EXPECT_EQ(Stored(columns), (core::DbRows{{quoted, L"7", L"member01"},
                                           {done, L"8", L"member01"},
                                           {other, L"0", L"member01"},
                                           {quoted, L"", L"member02"}}));

  // The next start shows the same rows in the same order.
  Restart();
  ASSERT_EQ(list_->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Task(i)->transfer.localPath, expected[i].path);
}

TEST_F(UploadListTest, TaskNotifications) {
  MemberOnly();
  OpenWindow();
  list_->AddFiles(File("a.avi") + L"|" + File("b.avi") + L"|" + File("c.avi") + L"|");
  ASSERT_EQ(list_->GetCount(), 3);
  VUploadData* paused = Task(0);
  ASSERT_EQ(paused->state, core::kTaskPaused);

  // A retryable failure after a pause is the pause's own end: nothing changes.
  Notify(L"process_error", paused, L"上传失败");
  EXPECT_EQ(paused->state, core::kTaskPaused);
  // One without retry always fails the task, its text on the row.
  Notify(L"process_error_noretry", paused, L"上传失败：视频信息错误");
  EXPECT_EQ(paused->state, core::kTaskFailedNoRetry);
  EXPECT_EQ(paused->message.Get(), L"上传失败：视频信息错误");
  EXPECT_EQ(Text(0, L"runningStatue"), L"上传失败");

  // A live success opens the form of a row whose information is incomplete.
  VUploadData* finished = Task(1);
  Notify(L"success", finished);
  EXPECT_EQ(finished->state, core::kTaskFinished);
  EXPECT_EQ(finished->formOpen, 1);
  EXPECT_EQ(Cell(1, L"videoupload_item")->GetFixedHeight(), CVideoUploadList::kOpenRowHeight);
  EXPECT_TRUE(Cell(1, L"videoname")->IsVisible());
  EXPECT_FALSE(Cell(1, L"deleteitem")->IsEnabled());

  // A task that is not the list's is not looked at.
  VUploadData stranger(L"/nowhere.avi");
  Notify(L"success", &stranger);
  EXPECT_EQ(stranger.state, core::kTaskPaused);

  // "cm_upload" (files handed over) shows the upload tab.
  ASSERT_TRUE(Ui().Click(L"home"));
  Notify(L"cm_upload", nullptr);
  EXPECT_TRUE(Ui().IsSelected(L"videoupload"));
  EXPECT_TRUE(Ui().IsShown(L"videoupload_list"));

  // "setting_changed" applies vmaxupload (0: one at a time).
  ASSERT_EQ(database_->Exec(L"update setting set vmaxupload=2;"), 1);
  Notify(L"setting_changed", nullptr);
  EXPECT_EQ(list_->MaxRunning(), 3);
  ASSERT_EQ(database_->Exec(L"update setting set vmaxupload=0;"), 1);
  Notify(L"setting_changed", nullptr);
  EXPECT_EQ(list_->MaxRunning(), 1);
}

// A finished row's title opens the member's videos; "clear" takes the finished rows whose
// information is complete and opens, blinking, the form of the first row left.
TEST_F(UploadListTest, ClearAndTheMembersVideos) {
  MemberOnly();
  ASSERT_EQ(database_->Exec(L"create table v_upload(id integer primary key,localpath,remotepath,"
                            L"remotepic,transout,vid integer,titlename,introduce,tagone,tagtwo,"
                            L"tagthree,tagfour,tagfive,channel integer default 0,transtype "
                            L"integer,hostid integer,username,upload_time_use integer default 0,"
                            L"begin_upload_time integer,secret int);"),
            1);
  const struct {
    std::wstring path;
    int vid;
    const wchar_t* tag;
  } stored[] = {
      {File("done.avi"), 7, L"abc"}, {File("half.avi"), 8, L""}, {File("wait.avi"), 0, L""}};
  for (const auto& row : stored) {
    ASSERT_EQ(database_->Exec(L"insert into v_upload(localpath,vid,titlename,tagone,channel,"
                              L"username,secret) values(" +
                              core::SqlQuoted(row.path) + L"," + std::to_wstring(row.vid) +
                              L",'t'," + core::SqlQuoted(row.tag) + L",7,'member01',0);"),
              1);
  }
  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 3);
  ClickCell(0, L"videotitle");
  const auto opened = shell_->Executions();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, L"http://" + core::SiteConfig::Host(L"member") +
                                L"/my/index.php?action=Video&do=videoList");
  ClickCell(2, L"videotitle");  // not uploaded yet: nothing opens
  EXPECT_EQ(shell_->Executions().size(), 1u);

  list_->ClearFinished();
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(Task(0)->transfer.localPath, stored[1].path);
  EXPECT_EQ(Task(0)->formOpen, 1);
  list_->WaitForBlinks();
  EXPECT_EQ(static_cast<DuiLib::CLabelUI*>(Cell(0, L"NwriteInfo")->GetInterface(L"Label"))
                ->GetTextColor(),
            0xFFAA4B4Cu);
  EXPECT_EQ(Stored(L"localpath").size(), 2u);
}

// The information of a finished upload goes out only with a login: a worker opens no login
// window and keeps the values stored, the user-interface thread asks for the login first.
TEST_F(UploadListTest, NoLoginSendsNoInformation) {
  MemberOnly();
  const std::wstring path = File("done.avi");
  OpenWindow();
  list_->AddFiles(path + L"|");
  ASSERT_EQ(list_->GetCount(), 1);
  VUploadData* task = Task(0);
  task->videoId = 9;
  int logins = 0;
  core::SetLoginWindowRunner([&](win::HWND) { ++logins; });
  core::LoginSession::Clear();
  int sent = -1;
  std::thread worker([&] { sent = list_->PostVideoInfo(task); });
  worker.join();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(logins, 0);
  EXPECT_EQ(list_->PostVideoInfo(task), 0);  // the window's thread: the login window, closed
  EXPECT_EQ(logins, 1);
  EXPECT_TRUE(Site().RecordLines("update_videoinfo").empty());
}

// Deleting asks first; the row, its stored row and its task go, and the next waiting upload
// starts.
TEST_F(UploadListTest, DeleteAfterTheQuestionStartsTheNextWaitingUpload) {
  LoggedIn();
  ASSERT_EQ(database_->Exec(core::kCreateSettingTableSql), 1);
  ASSERT_EQ(database_->Exec(L"insert into setting(vmaxupload,vmaxdownload,pmaxupload) "
                            L"values(0,0,4);"),
            1);
  // The upload API holds every run at its first request, so the first stays running.
  ASSERT_GT(Site().SetFault(Fault::Delay("upload_api", "/vup/api/*", 20000)), 0);
  OpenWindow();
  list_->AddFiles(File("one.avi") + L"|" + File("two.avi") + L"|");
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  EXPECT_EQ(Task(1)->state, core::kTaskWaiting);
  EXPECT_EQ(Text(1, L"runningStatue"), L"等待上传");
  {
    BoxAnswers boxes({L"cancle"});
    ClickCell(0, L"deleteitem");
    EXPECT_EQ(boxes.Seen().size(), 1u);
  }
  ASSERT_EQ(list_->GetCount(), 2);
  {
    BoxAnswers boxes({L"ok"});
    ClickCell(0, L"deleteitem");
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_NE(boxes.Seen()[0].find(L"确定删除上传任务吗？"), std::wstring::npos);
  }
  ASSERT_EQ(list_->GetCount(), 1);
  EXPECT_EQ(Task(0)->transfer.localPath, app_.WidePath("two.avi"));
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  EXPECT_EQ(Stored(L"localpath").size(), 1u);
  ClickCell(0, L"pause");
  EXPECT_EQ(Task(0)->state, core::kTaskPaused);
  EXPECT_EQ(Text(0, L"runningStatue"), L"暂停上传");
  ASSERT_TRUE(Site().ClearFaults());
}

// A whole upload through the list: the row's texts per phase, percent, speed and time left, a
// save of the form during the upload (stored, nothing sent), the end with the form open, and
// the save that sends the information with the video id.
TEST_F(UploadListTest, AWholeUploadWithItsForm) {
  LoggedIn();
  fs::create_directories(app_.Path("Codec"));
  fs::create_symlink("/usr/bin/mediainfo", app_.Path("Codec/MediaInfo"));
  const std::string video = app_.Path("holiday.mp4");
  ASSERT_TRUE(media_test::MakeClip(video, 8, "320x240", true));
  ASSERT_GT(fs::file_size(video), 51200u);
  for (const char* role : kUploadHosts) {
    ASSERT_GT(Site().SetFault(Fault::Throttle(role, 100000)), 0);
  }
  OpenWindow();
  list_->SetSpeedTestSeconds(1);
  std::set<std::wstring> seen;
  list_->AddFiles(core::Utf8ToWide(video) + L"|");
  ASSERT_EQ(list_->GetCount(), 1);
  VUploadData* task = Task(0);

  // The upload under way: percent, speed, time left.
  ASSERT_TRUE(PumpFor(
      [&] {
        seen.insert(Text(0, L"runningStatue"));
        return Text(0, L"runningStatue") == L"正在上传" && task->transfer.progress.percent > 0 &&
               Text(0, L"updateSpeed") != L"";
      },
      60));
  EXPECT_NE(Text(0, L"progressValue").find(L"%"), std::wstring::npos);
  EXPECT_NE(Text(0, L"time"), L"");

  // The form saved during the upload: stored with the row, nothing sent.
  ClickCell(0, L"writeInfo");
  ASSERT_EQ(task->formOpen, 1);
  Enter(0, L"videoname", L"Holiday 'at sea'");
  Enter(0, L"introduction", L"line one\nline two");
  Enter(0, L"key1", L"sea");
  ClickCell(0, L"ly");
  ClickCell(0, L"sy");
  ClickCell(0, L"saveinfoNo");
  EXPECT_EQ(list_->InfoOf(task).title, L"Holiday 'at sea'");
  EXPECT_TRUE(Site().RecordLines("update_videoinfo").empty());
  EXPECT_EQ(Stored(L"titlename")[0][0], L"Holiday 'at sea'");

  ASSERT_TRUE(WaitForState(0, core::kTaskFinished, 120));
  EXPECT_GT(task->videoId, 0);
  EXPECT_EQ(Text(0, L"runningStatue"), L"上传完毕");
  EXPECT_NE(seen.count(L"测试网络") + seen.count(L"校验MD5"), 0u);
  // The finished upload sent the information with its id.
  ASSERT_TRUE(PumpFor([&] { return !Site().RecordLines("update_videoinfo").empty(); }));
  const Json::Value sent =
      core::testing::ParseJson(Site().RecordLines("update_videoinfo").back())["fields"];
  EXPECT_EQ(sent["vid"].asString(), std::to_string(task->videoId.Get()));
  EXPECT_EQ(sent["subject"].asString(), "Holiday 'at sea'");
  EXPECT_EQ(sent["public"].asString(), "n");
  EXPECT_EQ(sent["content"].asString(), "line one\nline two");
  EXPECT_EQ(sent["tags0"].asString(), "sea");
  EXPECT_EQ(core::testing::ParseJson(Site().RecordLines("update_videoinfo").back())["verified"],
            true);

  // A failing site: statistics 27, nothing else.
  for (const char* role : {"upload_api", "upload_host1", "upload_host2", "upload_host3"}) {
    ASSERT_GT(Site().SetFault(Fault::Status(role, kUpdatePath, 404)), 0);
  }
  const int failures = CountOf(core::kStatRequestFailed);
  if (!task->formOpen) ClickCell(0, L"writeInfo");
  ClickCell(0, L"saveinfoNo");
  EXPECT_TRUE(PumpFor([&] { return CountOf(core::kStatRequestFailed) == failures + 1; }));
  EXPECT_EQ(task->state, core::kTaskFinished);
  ASSERT_TRUE(Site().ClearFaults());

  // A refusal ("result" other than 1) is the row's failure "保存信息失败".
  for (const char* role : {"upload_api", "upload_host1", "upload_host2", "upload_host3"}) {
    ASSERT_TRUE(Site().ServeFile(role, kUpdatePath,
                                 R"({"result": "2", "errormsg": "", "retry": "0", )"
                                 R"("retry_interval": "0"})"));
  }
  if (!task->formOpen) ClickCell(0, L"writeInfo");
  ClickCell(0, L"saveinfoNo");
  EXPECT_TRUE(PumpFor([&] { return task->message.Get() == L"保存信息失败"; }));
  EXPECT_EQ(task->state, core::kTaskFailedNoRetry);

  // The host holds the file as it is.
  EXPECT_EQ(Site().Received(
                [&] {
                  for (const char* role : kUploadHosts) {
                    if (Site().Host(role) == core::WideToUtf8(task->host.Get())) return role;
                  }
                  return "";
                }(),
                "upload", "/" + core::WideToUtf8(task->serviceVideoName.Get())),
            testing::ReadFile(video));
}

}  // namespace
}  // namespace transfer
