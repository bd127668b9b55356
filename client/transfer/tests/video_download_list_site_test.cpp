// The download list in the main window against the site emulator: the address boxes, the
// boxes of a failed address, targets, the stored rows and their restore, the running limit,
// the rows' actions and the delete of running downloads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/statistics.h"
#include "client/transfer/tests/download_window_support.h"

namespace transfer {
namespace {

using devsite::Fault;
using testing::BoxAnswers;
using testing::MakeFlv;
using testing::PumpFor;
using testing::ReadFile;
using testing::StatisticsCodes;
using testing::WriteFile;

namespace fs = std::filesystem;

int CountOf(int code) {
  const auto codes = StatisticsCodes();
  return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

class DownloadListTest : public testing::DownloadWindowTest {
 protected:
  core::DbRows StoredRows() {
    core::DbRows rows;
    EXPECT_EQ(database_->Query(L"select localpath,remotepath,playurl,filename,currentprog,"
                               L"remotesize from v_download order by id",
                               rows),
              1);
    return rows;
  }
  void SetLimitRow(const std::wstring& vmaxdownload, const std::wstring& folder) {
    ASSERT_EQ(database_->Exec(core::kCreateSettingTableSql), 1);
    ASSERT_EQ(database_->Exec(L"insert into setting(vmaxupload,vmaxdownload,pmaxupload,vdsavepath)"
                              L" values(0," +
                              vmaxdownload + L",4," + core::SqlQuoted(folder) + L");"),
              1);
  }
};

TEST_F(DownloadListTest, AddressBoxesAddAndOnePageTwiceIsOneRow) {
  OpenWindow();
  // The empty view stands where "switch" was, and nothing on another tab changes it.
  EXPECT_TRUE(Ui().IsShown(L"vdown_empty"));
  EXPECT_FALSE(Ui().IsShown(L"switch"));
  ASSERT_TRUE(Ui().Click(L"home"));
  list_->ShowEmptyView(true);
  EXPECT_FALSE(Ui().IsShown(L"vdown_empty"));
  EXPECT_TRUE(Ui().IsShown(L"homepage_list"));
  ASSERT_TRUE(Ui().Click(L"videodownload"));
  const std::string video = MakeFlv(300000, 1);
  const std::wstring page = ServePage("twice", video);
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 60000)), 0);
  ASSERT_TRUE(Ui().Type(L"downAddr", page));
  ASSERT_TRUE(Ui().Click(L"emptydownload"));
  ASSERT_EQ(list_->GetCount(), 1);
  EXPECT_FALSE(Ui().IsShown(L"vdown_empty"));
  EXPECT_TRUE(Ui().IsShown(L"videodownload_list"));
  EXPECT_TRUE(Ui().IsShown(L"play_address"));
  EXPECT_EQ(Cell(0, L"title")->GetText(), L"twice");
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"下载中");
  ClickCell(0, L"pause");
  EXPECT_EQ(Task(0)->state, core::kTaskPaused);

  // The same page again: no second row, the paused download goes on.
  ASSERT_TRUE(Ui().Type(L"play_address", page));
  ASSERT_TRUE(Ui().Click(L"download_ok"));
  EXPECT_EQ(list_->GetCount(), 1);
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  ASSERT_TRUE(Site().ClearFaults());
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished));
  EXPECT_TRUE(ReadFile(DownloadPath("twice.flv")) == video);
  ASSERT_TRUE(PumpFor([] { return CountOf(core::kStatDownloadFromAddressField) == 2; }));
}

TEST_F(DownloadListTest, FailedAddressesAreToldAndAddNothing) {
  OpenWindow();
  const std::wstring known = ServePage("known", MakeFlv(1000, 2));
  const struct {
    const char* name;
    std::wstring page;
    bool refused;  // the address script answers 403
    std::wstring box;
    int requestFailures;
  } cases[] = {
      {"refused", known, true, L"解释地址失败|解释地址时遇到网络问题", 1},
      {"no video", win::Utf8ToWide(Site().HttpUrl("main", "/v/unknown.html")), false,
       L"解释地址错误|网页地址无法识别，请检查是否为正确的Kivo播放地址", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::StatisticsRecord::Instance().Clear();
    if (c.refused) {
      ASSERT_GT(Site().SetFault(Fault::Status("upload_api", "/vup/api/*", 403).Once()), 0);
    }
    BoxAnswers boxes({L"ok"});
    list_->AddByUrl(c.page);
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{c.box});
    EXPECT_EQ(list_->GetCount(), 0);
    ASSERT_TRUE(PumpFor([&] { return CountOf(core::kStatRequestFailed) == c.requestFailures; }));
  }
  list_->AddByUrl(L"");  // nothing at all
  EXPECT_EQ(list_->GetCount(), 0);
}

// A silent server holds the window at most the user-interface limit, for the request and the
// size probe together; the worker probes again with all its tries.
TEST_F(DownloadListTest, SilentServersHoldTheWindowAtMostItsLimit) {
  core::testing::ExtraSiteIni limit(Site(), "[http]\nui_exchange_timeout_ms=400\n");
  OpenWindow();
  const std::string video = MakeFlv(20000, 14);
  const struct {
    const char* name;
    Fault delay;
    bool added;
  } cases[] = {
      // First the case that adds no task: no worker's request can take the delay meant for
      // the window's, nor read the video while it is served anew.
      {"address request", Fault::Delay("upload_api", "/vup/api/*", 3000).Once(), false},
      {"size probe", Fault::Delay("media", "/flv/slow.flv", 3000).Method("HEAD").Once(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    const std::wstring page = ServePage("slow", video);
    ASSERT_GT(Site().SetFault(c.delay), 0);
    BoxAnswers boxes({L"ok"});
    const auto start = std::chrono::steady_clock::now();
    list_->AddByUrl(page);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
               .count();
    EXPECT_EQ(list_->GetCount(), c.added ? 1 : 0);
    EXPECT_EQ(boxes.Seen().size(), c.added ? 0u : 1u);
  }
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished))
      << Task(0)->state << " " << win::WideToUtf8(Task(0)->message.Get()) << " " << ListFolder();
  EXPECT_TRUE(ReadFile(DownloadPath("slow.flv")) == video);
}

// Two pages with one title get two files; a finished file of the remote size is asked about.
TEST_F(DownloadListTest, TargetsOfOneTitle) {
  UseManualClock();
  OpenWindow();
  const std::string first = MakeFlv(20000, 3), second = MakeFlv(30000, 4);
  const std::wstring a = ServePage("first", first, "同名");
  const std::wstring b = ServePage("second", second, "同名");
  list_->AddByUrl(a);
  list_->AddByUrl(b);
  ASSERT_EQ(list_->GetCount(), 2);
  EXPECT_EQ(Task(1)->localPath.Get(), app_.WidePath("Kivodownload/同名(1).flv.udf"));
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished) && WaitForState(1, core::kTaskFinished));
  EXPECT_TRUE(ReadFile(DownloadPath("同名.flv")) == first);
  EXPECT_TRUE(ReadFile(DownloadPath("同名(1).flv")) == second);

  // A third page of that title whose video is as long as the finished "同名.flv": asked;
  // cancel adds nothing, OK downloads into the next free name.
  const std::wstring c = ServePage("third", first, "同名");
  {
    BoxAnswers boxes({L"cancle"});
    list_->AddByUrl(c);
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"重新下载提示|文件已经存在,是否重新下载？\n"
                                                      L"“确定”重新下载，“取消”取消下载。"});
  }
  EXPECT_EQ(list_->GetCount(), 2);
  {
    BoxAnswers boxes({L"ok"});
    list_->AddByUrl(c);
    EXPECT_EQ(boxes.Seen().size(), 1u);
  }
  ASSERT_EQ(list_->GetCount(), 3);
  EXPECT_EQ(Task(2)->localPath.Get(), app_.WidePath("Kivodownload/同名(2).flv.udf"));
}

// What the timer stores comes back at the next start; quotes stay inside their literals,
// sizes above 4 GiB keep their value, rows whose partial file is gone are not shown.
TEST_F(DownloadListTest, SaveAndRestoreOnARealDatabase) {
  const std::string video = MakeFlv(200000, 5);
  OpenWindow();
  const std::wstring page = ServePage("it's", video, "Bob's 视频");
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 50000)), 0);
  list_->AddByUrl(page);
  ASSERT_EQ(list_->GetCount(), 1);
  const std::string part = DownloadPath("Bob's 视频.flv.udf");
  ASSERT_TRUE(PumpFor([&] { return fs::exists(part) && fs::file_size(part) > 1000; }));
  ClickCell(0, L"pause");
  Task(0)->transfer.progress.percent = 37;
  list_->SaveTasks();
  list_->SaveTasks();  // the second save updates the same row
  core::DbRows rows = StoredRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (core::DbRow{app_.WidePath("Kivodownload/Bob's 视频.flv.udf"),
                                  win::Utf8ToWide(Site().HttpUrl("media", "/flv/it's.flv")), page,
                                  L"Bob's 视频", L"37", L"200000"}));
  ASSERT_TRUE(Site().ClearFaults());

  // More rows as an earlier client left them: a large video, a finished one whose file is
  // gone, an unfinished one whose file is gone.
  WriteFile(DownloadPath("big.flv.udf"), "part");
  ASSERT_EQ(
      database_->Exec(L"insert into v_download(localpath,remotepath,playurl,filename,currentprog,"
                      L"remotesize) values(" +
                      core::SqlQuoted(app_.WidePath("Kivodownload/big.flv.udf")) +
                      L",'http://m/big.flv','http://h/v/big.html','big',12,5000000000),"
                      L"('" +
                      app_.WidePath("Kivodownload/done.flv") +
                      L"','http://m/done.flv','http://h/v/done.html','done',100,10),"
                      L"('" +
                      app_.WidePath("Kivodownload/gone.flv.udf") +
                      L"','http://m/gone.flv','http://h/v/gone.html','gone',50,10);"),
      1);
  CloseWindow();
  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 3);
  EXPECT_EQ(Cell(0, L"title")->GetText(), L"Bob's 视频");
  EXPECT_EQ(Cell(0, L"runningStatue")->GetText(), L"暂停");
  EXPECT_EQ(Cell(0, L"progressValue")->GetText(), L"37%");
  EXPECT_EQ(Task(0)->pageAddress, page);
  EXPECT_EQ(Task(1)->remoteSize.Get(), 5000000000LL);
  EXPECT_EQ(Task(2)->state, core::kTaskFinished);
  EXPECT_EQ(Cell(2, L"runningStatue")->GetText(), L"完成");
  EXPECT_TRUE(list_->IsIdle());        // restored rows never start by themselves
  EXPECT_EQ(StoredRows().size(), 4u);  // the row not shown stays stored

  // A size above 4 GiB is written whole, too.
  ASSERT_EQ(database_->Exec(L"delete from v_download where playurl='http://h/v/big.html';"), 1);
  Task(1)->remoteSize = 6000000000LL;
  list_->SaveTasks();
  rows = StoredRows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows.back()[5], L"6000000000");

  // A delete finds the stored row by its page even when the media address changed since.
  ASSERT_EQ(database_->Exec(L"update v_download set remotepath='http://m/elsewhere.flv';"), 1);
  {
    BoxAnswers boxes({L"ok"});
    ClickCell(0, L"deleteitem");
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"提示|确定删除下载任务吗？"});
  }
  EXPECT_EQ(list_->GetCount(), 2);
  for (const core::DbRow& row : StoredRows()) EXPECT_NE(row[2], page);

  // The restored partial file goes on with "?start=" from its length.
  ClickCell(0, L"start");  // the one "big" row now first
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
}

TEST_F(DownloadListTest, RunningLimitFromTheSettings) {
  const struct {
    const char* name;
    const wchar_t* vmaxdownload;  // null: no setting row
    int limit;
  } cases[] = {
      {"0 allows one", L"0", 1},
      {"2 allows three", L"2", 3},
      {"-1 (a sum of 0) gives the default", L"-1", 3},
      {"no row", nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(database_->Exec(L"drop table if exists setting;"), 1);
    if (c.vmaxdownload) {
      SetLimitRow(c.vmaxdownload, app_.WidePath("elsewhere"));
    } else {
      ASSERT_EQ(database_->Exec(core::kCreateSettingTableSql), 1);
    }
    OpenWindow();
    EXPECT_EQ(list_->MaxRunning(), c.limit);
    EXPECT_EQ(list_->Queue().MaxRunning(), static_cast<unsigned>(c.limit));
    if (c.vmaxdownload) {
      EXPECT_EQ(list_->SaveFolder(), app_.WidePath("elsewhere"));
    }
    CloseWindow();
  }

  // One at a time: the second waits; a changed setting lets it run.
  const std::wstring a = ServePage("a", MakeFlv(200000, 6));
  const std::wstring b = ServePage("b", MakeFlv(200000, 7));
  ASSERT_EQ(database_->Exec(L"drop table setting;"), 1);
  fs::create_directories(app_.Path("Kivodownload"));
  SetLimitRow(L"0", app_.WidePath("Kivodownload"));
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 50000)), 0);
  OpenWindow();
  list_->AddByUrl(a);
  list_->AddByUrl(b);
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  EXPECT_EQ(Task(1)->state, core::kTaskWaiting);
  EXPECT_EQ(Cell(1, L"runningStatue")->GetText(), L"等待下载");
  EXPECT_FALSE(list_->IsIdle());
  ASSERT_EQ(database_->Exec(L"update setting set vmaxdownload=1;"), 1);
  window_->PaintManager().SendNotify(nullptr, L"setting_changed");
  EXPECT_EQ(list_->MaxRunning(), 2);
  EXPECT_EQ(Task(1)->state, core::kTaskRunning);
}

TEST_F(DownloadListTest, UnwritableFolderIsShownByTheRow) {
  WriteFile(app_.Path("plain"), "a file where the folder should be");
  SetLimitRow(L"2", app_.WidePath("plain/sub"));
  OpenWindow();
  list_->AddByUrl(ServePage("nowhere", MakeFlv(5000, 8)));
  ASSERT_TRUE(WaitForState(0, core::kTaskFailed));
  // The queue marks the task failed before its Fail redraws the row.
  EXPECT_TRUE(
      PumpFor([&] { return Cell(0, L"runningStatue")->GetText() == kFolderUnwritableText; }, 10))
      << win::WideToUtf8(Cell(0, L"runningStatue")->GetText());
  EXPECT_EQ(Task(0)->message.Get(), kFolderUnwritableText);
}

// What a receiver of the hand-over to the conversion list gets.
class TransformReceiver : public DuiLib::INotifyUI {
 public:
  explicit TransformReceiver(DuiLib::CPaintManagerUI& pm) : pm_(pm) { pm_.AddNotifier(this); }
  ~TransformReceiver() override { pm_.RemoveNotifier(this); }
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType == L"wm_transform_add_trans_task") {
      paths.push_back(reinterpret_cast<const wchar_t*>(msg.lParam));
    }
  }
  std::vector<std::wstring> paths;

 private:
  DuiLib::CPaintManagerUI& pm_;
};

TEST_F(DownloadListTest, ActionsOfAFinishedRow) {
  OpenWindow();
  const std::string video = MakeFlv(30000, 9);
  list_->AddByUrl(ServePage("done", video));
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished));
  const std::wstring file = app_.WidePath("Kivodownload/done.flv");
  EXPECT_TRUE(window_->PaintManager().FindControl(L"clear")->IsEnabled());

  TransformReceiver conversions(window_->PaintManager());
  ClickCell(0, L"transform");
  EXPECT_EQ(conversions.paths, std::vector<std::wstring>{file});
  ClickCell(0, L"progressop");
  const auto opened = shell_->Executions();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().file, app_.WidePath("Kivodownload/"));

  // The player: missing, then a stand-in that writes down its command line.
  auto activate = [&] {
    window_->PaintManager().SendNotify(list_->GetList()->GetItemAt(0),
                                       DuiLib::DUI_MSGTYPE_ITEMACTIVATE);
    DuiLib::testing::UiDriver::Pump();
  };
  {
    BoxAnswers boxes({L"ok"});
    activate();
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"提示|抱歉，安装目录下未找到Reelvia.exe"});
  }
  const std::string args = app_.Path("player.args");
  app_.Write("Reelvia", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args + "'\n");
  ASSERT_EQ(::chmod(app_.Path("Reelvia").c_str(), 0755), 0);
  activate();
  ASSERT_TRUE(PumpFor([&] { return fs::exists(args) && !ReadFile(args).empty(); }));
  EXPECT_EQ(ReadFile(args), win::WideToUtf8(file) + "\n");

  // The file is gone: each of the three asks to download it again; OK does.
  fs::remove(app_.Path("Kivodownload/done.flv"));
  {
    BoxAnswers boxes({L"cancle", L"cancle", L"ok"});
    ClickCell(0, L"transform");
    ClickCell(0, L"progressop");
    activate();
    EXPECT_EQ(boxes.Seen(),
              std::vector<std::wstring>(3, L"提示|抱歉，未找到相关文件,是否重新下载?"));
  }
  EXPECT_EQ(conversions.paths.size(), 1u);
  ASSERT_TRUE(PumpFor([&] { return CountOf(core::kStatConversionRequested) == 2; }));
  ASSERT_TRUE(PumpFor([&] { return CountOf(core::kStatFileShownInFolder) == 2; }));
  ASSERT_TRUE(WaitForState(0, core::kTaskFinished));
  EXPECT_TRUE(ReadFile(DownloadPath("done.flv")) == video);
  EXPECT_EQ(Task(0)->localPath.Get(), file);

  // "clear" removes the finished rows.
  ASSERT_TRUE(Ui().Click(L"clear"));
  EXPECT_EQ(list_->GetCount(), 0);
  EXPECT_TRUE(Ui().IsShown(L"vdown_empty"));
}

// Running downloads deleted while their workers report: the rows go at once, the workers are
// joined, the tasks freed (the sanitizer builds would report a use after free or a race).
TEST_F(DownloadListTest, DeletingRunningDownloadsWhileTheyReport) {
  OpenWindow();
  ASSERT_GT(Site().SetFault(Fault::Throttle("media", 200000)), 0);
  for (int i = 0; i < 3; ++i) {
    list_->AddByUrl(ServePage("run" + std::to_string(i), MakeFlv(2000000, 10 + i)));
  }
  ASSERT_EQ(list_->GetCount(), 3);
  ASSERT_TRUE(PumpFor([&] {
    for (int i = 0; i < 3; ++i) {
      const std::string part = DownloadPath("run" + std::to_string(i) + ".flv.udf");
      if (!fs::exists(part) || fs::file_size(part) < 50000) return false;
    }
    return true;
  }));
  list_->SaveTasks();
  list_->DeleteTask(Task(1));
  list_->DeleteTask(Task(0));
  EXPECT_EQ(list_->GetCount(), 1);
  EXPECT_EQ(list_->OwnedTasks().size(), 1u);
  EXPECT_EQ(StoredRows().size(), 1u);
  CloseWindow();  // the last one stopped with the list
}

TEST_F(DownloadListTest, AddressFieldHint) {
  OpenWindow();
  auto* field = static_cast<DuiLib::CEditUI*>(
      window_->PaintManager().FindControl(L"downAddr")->GetInterface(L"Edit"));
  ASSERT_NE(field, nullptr);
  auto focus = [&](const wchar_t* type) { window_->PaintManager().SendNotify(field, type); };
  focus(DuiLib::DUI_MSGTYPE_KILLFOCUS);
  EXPECT_EQ(field->GetText(), L"如:http://127.0.0.1:17080/v/example.html");
  EXPECT_EQ(field->GetTextColor(), 0xFFA1A1A1u);
  focus(DuiLib::DUI_MSGTYPE_SETFOCUS);
  EXPECT_EQ(field->GetText(), L"");
  EXPECT_EQ(field->GetTextColor(), 0x00000000u);
  field->SetText(L"http://h/v/x.html");
  focus(DuiLib::DUI_MSGTYPE_KILLFOCUS);
  EXPECT_EQ(field->GetText(), L"http://h/v/x.html");
  focus(DuiLib::DUI_MSGTYPE_SETFOCUS);
  long start = -1, end = -1;
  field->GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 17);
}

// A database of an older client (no index) gains the index at start. A save writes what the
// rows hold: a row missing from the table is inserted, a changed one updated, a deleted one
// stays gone, quotes and sizes above 4 GiB whole; the next start restores the same rows. A
// save that fails at one row is rolled back whole, and the next save writes its rows.
TEST_F(DownloadListTest, SavesStoreTheRowsWholeAndAFailedSaveNothing) {
  ASSERT_EQ(database_->Exec(L"create table v_download(id integer primary key,localpath "
                            L"varchar(256),remotepath varchar(256),playurl varchar(256),filename "
                            L"varchar(256),currentprog integer default 0,remotesize interger "
                            L"default 0);"),
            1);
  const std::wstring quoted = app_.WidePath("Kivodownload/it's done.flv");
  ASSERT_EQ(database_->Exec(L"insert into v_download(localpath,remotepath,playurl,filename,"
                            L"currentprog,remotesize) values(" +
                            core::SqlQuoted(quoted) +
                            L",'http://m/a.flv','http://h/v/a.html','it''s done',100,10),"
                            L"('/d/big.flv','http://m/b.flv','http://h/v/b.html','big',100,"
                            L"5000000000),('/d/gone.flv','http://m/c.flv','http://h/v/c.html',"
                            L"'gone',100,10),('/d/new.flv','http://m/d.flv','http://h/v/d.html',"
                            L"'new',100,6000000000);"),
            1);
  OpenWindow();
  EXPECT_EQ(IndexesOf(L"v_download"), (core::DbRows{{L"v_download_playurl"}}));
  ASSERT_EQ(list_->GetCount(), 4);

  // New (its row gone before the first save), changed, unchanged, deleted.
  ASSERT_EQ(database_->Exec(L"delete from v_download where playurl='http://h/v/d.html';"), 1);
  Task(1)->localPath = std::wstring(L"/d/it's big.flv");
  list_->DeleteTask(Task(2));
  list_->SaveTasks();
  list_->SaveTasks();  // nothing changed: the same table
  const core::DbRows saved = {
      {quoted, L"http://m/a.flv", L"http://h/v/a.html", L"it's done", L"100", L"10"},
      {L"/d/it's big.flv", L"http://m/b.flv", L"http://h/v/b.html", L"big", L"100", L"5000000000"},
      {L"/d/new.flv", L"http://m/d.flv", L"http://h/v/d.html", L"new", L"100", L"6000000000"},
  };
  EXPECT_EQ(StoredRows(), saved);
  CloseWindow();
  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Task(i)->localPath.Get(), saved[i][0]);
    EXPECT_EQ(Task(i)->remoteSize.Get(), std::stoll(saved[i][5]));
  }

  // The second row's update is refused: the first row's change goes back with it.
  ASSERT_EQ(
      database_->Exec(L"create trigger refuse before update on v_download when "
                      L"new.playurl='http://h/v/b.html' begin select raise(abort,'no'); end;"),
      1);
  Task(0)->transfer.progress.percent = 50;
  Task(1)->transfer.progress.percent = 60;
  list_->SaveTasks();
  EXPECT_EQ(StoredRows(), saved);
  ASSERT_EQ(database_->Exec(L"drop trigger refuse;"), 1);
  list_->SaveTasks();
  const core::DbRows after = StoredRows();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0][4], L"50");
  EXPECT_EQ(after[1][4], L"60");
}

}  // namespace
}  // namespace transfer
