// The conversion list on the real main window, headless, in a program folder and database of
// the test's own, with fake Codec tools whose FFmpeg holds each conversion until the test
// releases it: scheduling in row order, a listed path replaced, output names, the hand-over of
// a download, the rows after a restart, play, open, delete, and the preset dialog.
#include "client/media/ui/transform_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/core/file_helpers.h"
#include "client/core/setting_table.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "client/media/tests/conversion_test_support.h"
#include "client/media/ui/tests/transform_list_support.h"
#include "client/media/ui/transform_select_dlg.h"
#include "platform/shell_ui.h"

namespace media {
namespace {

using media_test::Narrow;
using media_test::ProgramFolder;
using uitest::BoxAnswers;
using uitest::PumpUntil;

// Limits of the fake tools: a held conversion prints nothing for as long as a test holds it.
ToolTimeLimits HoldingLimits() {
  ToolTimeLimits limits = media_test::FastLimits();
  limits.ffmpegIdleMs = 120000;
  limits.ffmpegStallMs = 120000;
  return limits;
}

class TransformListTest : public ::testing::Test, public uitest::MainWindowHarness {
 protected:
  void SetUp() override {
    Start();
    program_ = std::make_unique<ProgramFolder>();  // the program folder from here on
    media_test::WriteFakeMediaInfo(*program_);
    media_test::WriteFakeFFmpeg(*program_);
    media_test::WriteFakeMp4Box(*program_);
    // FFmpeg records its process, waits for "<its output>.go" (or "go.all"), then converts.
    qiro_test::WriteFile(program_->Path("ffmpeg.mode"),
                         "echo $$ > \"$last.pid\"; while [ ! -e \"$last.go\" ] && [ ! -e '" +
                             program_->Path("go.all") +
                             "' ]; do sleep 0.02; done; head -c 300000 /dev/zero > \"$last\"; "
                             "printf 'frame=  50 fps=0.0 q=28.0 size=     293kB "
                             "time=00:00:02.00 bitrate= 230.0kbits/s speed=2x    \\n' >&2; exit 0");
  }
  void TearDown() override {
    ReleaseAll();
    window_.reset();
    Finish();
    program_.reset();
  }

  // The main window with the real conversion list, its tab shown.
  CVideoTransformList& OpenWindow() {
    Open(media_test::WithTransformList(Options(), database_.get(), &list_));
    EXPECT_TRUE(Ui().Click(L"videotranform"));
    return *list_;
  }
  void CloseWindow() {
    window_.reset();
    list_ = nullptr;
  }
  // The stored choice mp4 / vga, used without asking.
  void StoreDefaults(int useDefaults = 1) {
    ASSERT_TRUE(core::SaveTransformDefaults(L"$fmp4", L"$uvga", useDefaults, *database_));
  }
  // A source video in the program folder.
  std::wstring Source(const std::string& name) {
    qiro_test::WriteFile(program_->Path(name), std::string(100000, 'x'));
    return program_->WidePath(name);
  }
  std::wstring OutputFolder() const { return program_->WidePath("Kivotransform"); }

  VTransformData* Task(int index) const { return list_ ? list_->GetTask(index) : nullptr; }
  std::vector<int> States() const {
    std::vector<int> states;
    for (int i = 0; i < list_->GetCount(); ++i) states.push_back(Task(i)->state);
    return states;
  }
  DuiLib::CControlUI* Cell(int index, const wchar_t* name) {
    DuiLib::CControlUI* row = list_->GetList()->GetItemAt(index);
    return row ? window_->PaintManager().FindSubControlByName(row, name) : nullptr;
  }
  std::wstring Status(int index) { return Cell(index, L"runningStatue")->GetText(); }
  void ClickCell(int index, const wchar_t* name) {
    DuiLib::CControlUI* control = Cell(index, name);
    ASSERT_NE(control, nullptr) << Narrow(name);
    window_->PaintManager().SendNotify(control, DuiLib::DUI_MSGTYPE_CLICK);
    DuiLib::testing::UiDriver::Pump();
  }
  void DoubleClickRow(int index) {
    window_->PaintManager().SendNotify(list_->GetList()->GetItemAt(index),
                                       DuiLib::DUI_MSGTYPE_ITEMACTIVATE);
    DuiLib::testing::UiDriver::Pump();
  }

  // The FFmpeg of a task's conversion: its process once it holds, and its release.
  std::string TempOf(int index) const { return Narrow(Task(index)->GetOutputPath()) + ".temp"; }
  int HeldPid(int index) const { return media_test::AwaitPid(TempOf(index) + ".pid"); }
  void Release(int index) { qiro_test::WriteFile(TempOf(index) + ".go", "go"); }
  void ReleaseAll() {
    if (program_) qiro_test::WriteFile(program_->Path("go.all"), "go");
  }
  bool StatesBecome(const std::vector<int>& states) {
    return PumpUntil([&] { return States() == states; });
  }
  int StoredRows() {
    core::DbRows rows;
    database_->Query(L"select * from v_transform", rows);
    return static_cast<int>(rows.size());
  }

  std::unique_ptr<ProgramFolder> program_;
  media_test::ScopedLimits limits_{HoldingLimits()};
  media_test::ScopedBuiltInPresets presets_;
  CVideoTransformList* list_ = nullptr;
};

TEST_F(TransformListTest, OneTaskRunsAtATimeAndTheWaitingStartInRowOrder) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults();
  list.AddFilesFromDialog(Source("a.mp4") + L"|" + Source("b.avi") + L"|" + Source("c.mkv") + L"|");
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(States(), (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(Status(0), L"转换中");
  EXPECT_EQ(Status(1), L"等待转换");
  EXPECT_FALSE(list.IsIdle());
  EXPECT_EQ(Task(0)->GetOutputPath(), OutputFolder() + L"/a.mp4");
  HeldPid(0);

  // A pause lets the next row start; a continue waits behind it.
  ClickCell(0, L"pause");
  EXPECT_EQ(States(), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Status(0), L"暂停");
  EXPECT_TRUE(Cell(0, L"continue")->IsVisible());
  ClickCell(0, L"continue");
  EXPECT_EQ(States(), (std::vector<int>{1, 2, 1}));

  // The first row starts next, although it was queued after the third.
  HeldPid(1);
  Release(1);
  ASSERT_TRUE(StatesBecome({2, 6, 1}));
  // The worker's report sets the state, then draws the row: the text follows at once.
  EXPECT_TRUE(PumpUntil([&] { return Status(1) == L"完成"; })) << Narrow(Status(1));
  EXPECT_TRUE(std::filesystem::is_regular_file(Narrow(Task(1)->GetOutputPath())));
  ReleaseAll();
  ASSERT_TRUE(StatesBecome({6, 6, 6}));
  EXPECT_TRUE(list.IsIdle());
  EXPECT_TRUE(Ui().IsEnabled(L"clear"));
  const std::vector<int> codes = uitest::StatisticsRecord::Instance().Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), core::kStatConversionsAddedOther), codes.end());

  list.ClearFinished();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(StoredRows(), 0);
}

TEST_F(TransformListTest, TheAddDialogOffersTheVideoFilesAndItsCancelAddsNothing) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults();
  win::ScriptOpenFileAnswer({});
  list.AddFilesFromDialog(L"");
  EXPECT_EQ(list.GetCount(), 0);
  const auto dialogs = win::ShellDialogLog();
  ASSERT_FALSE(dialogs.empty());
  const std::vector<std::pair<std::wstring, std::wstring>> filter{
      {L"视频文件",
       L"*.f4v;*.flv;*.wmv;*.asf;*.asx;*.rm;*.rmvb;*.m2ts;*.mpg;*.mpeg;*.mpe;*.dvix;*.dat;*.vob;"
       L"*.dv;*.3gp;*.3g2;*.mod;*.mov;*.avi;*.mkv;*.mp4;*.m4v;*.ram;*.ts;*.mts;*.ps;*.tp"}};
  EXPECT_EQ(dialogs.back().filters, filter);
}

TEST_F(TransformListTest, AListedPathIsReplacedOnlyWhenTheMemberSaysSo) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults();
  const std::wstring clip = Source("a.mp4");
  list.AddFilesFromDialog(clip + L"|");
  const int firstTool = HeldPid(0);
  {
    BoxAnswers boxes({L"cancle"});
    list.AddFilesFromDialog(clip + L"|");
    EXPECT_EQ(boxes.Seen(),
              std::vector<std::wstring>{L"提示|" + clip + L"视频已处于转换列表，是否要重新转换？"});
  }
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  EXPECT_FALSE(media_test::HasEnded(firstTool));

  std::filesystem::remove(TempOf(0) + ".pid");
  {
    BoxAnswers boxes({L"ok"});
    list.AddFilesFromDialog(clip + L"|");
  }
  ASSERT_EQ(list.GetCount(), 1);
  // The old conversion's tool is gone; the new task converts into the same name.
  EXPECT_TRUE(media_test::Eventually([&] { return media_test::HasEnded(firstTool); }));
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  EXPECT_EQ(Task(0)->GetOutputPath(), OutputFolder() + L"/a.mp4");
  EXPECT_NE(HeldPid(0), firstTool);
  EXPECT_EQ(StoredRows(), 1);
}

TEST_F(TransformListTest, OutputNamesOverwriteNothing) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults();
  const std::wstring out = OutputFolder();
  std::filesystem::create_directories(Narrow(out));
  const std::wstring source = Source("clip.mp4");
  // A conversion's scratch file left behind when the program ended takes no name.
  qiro_test::WriteFile(Narrow(out) + "/clip.mp4.temp", "cut off");
  struct Case {
    std::wstring folder;
    wchar_t separator;
    std::wstring expected;
  } cases[] = {
      {out, L'/', out + L"/clip.mp4"},
      {out + L"/", L'/', out + L"/clip.mp4"},
      {out, L'\\', out + L"/clip.mp4"},         // a download's join
      {out + L"/", L'\\', out + L"/clip.mp4"},  // no doubled separator either
      {out + L"//", L'/', out + L"/clip.mp4"},
      // The source itself, in its own folder with the target's extension.
      {program_->WidePath(""), L'/', program_->WidePath("clip(1).mp4")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.ChooseOutputPath(c.folder, source, L"$fmp4", c.separator), c.expected)
        << Narrow(c.folder);
  }
  // An existing file, then the next free number.
  qiro_test::WriteFile(Narrow(out) + "/clip.mp4", "member's own");
  qiro_test::WriteFile(Narrow(out) + "/clip(1).mp4", "member's own");
  EXPECT_EQ(list.ChooseOutputPath(out, source, L"$fmp4", L'/'), out + L"/clip(2).mp4");
  EXPECT_EQ(list.ChooseOutputPath(out, source, L"$f3gp", L'/'), out + L"/clip.3gp");

  // Another row's output (not written yet): a dialog add and a download's hand-over of a
  // source of the same title both take the next name.
  std::filesystem::create_directories(program_->Path("one"));
  std::filesystem::create_directories(program_->Path("two"));
  list.AddFilesFromDialog(Source("one/clip.mp4") + L"|");
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Task(0)->GetOutputPath(), out + L"/clip(2).mp4");
  const std::wstring downloaded = Source("two/clip.mp4");
  window_->PaintManager().SendNotify(nullptr, L"wm_transform_add_trans_task", 0,
                                     reinterpret_cast<win::LPARAM>(downloaded.c_str()));
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Task(1)->GetOutputPath(), out + L"/clip(3).mp4");
  EXPECT_EQ(qiro_test::ReadFile(Narrow(out) + "/clip.mp4"), "member's own");
}

TEST_F(TransformListTest, ADownloadHandedOverIsAskedAboutWhenListedAndShowsTheTab) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults();
  ASSERT_TRUE(Ui().Click(L"videodownload"));
  const std::wstring file = Source("video.flv");
  auto handOver = [&] {
    window_->PaintManager().SendNotify(nullptr, L"wm_transform_add_trans_task", 0,
                                       reinterpret_cast<win::LPARAM>(file.c_str()));
    DuiLib::testing::UiDriver::Pump();
  };
  handOver();
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_TRUE(Ui().IsSelected(L"videotranform"));
  EXPECT_TRUE(Ui().IsShown(L"videotransform_list"));
  EXPECT_EQ(Task(0)->GetOutputPath(), OutputFolder() + L"/video.mp4");
  {
    BoxAnswers boxes({L"cancle"});
    handOver();
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"提示|视频已经转存，是否要重新转换？"});
  }
  EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(TransformListTest, RowsComeBackAfterARestartInTheirOrderAndNoneStarts) {
  OpenWindow();
  CloseWindow();  // the table exists now
  const std::wstring a = Source("a.mp4"), b = Source("b.mp4");
  const std::wstring out = OutputFolder() + L"/";
  auto row = [&](int id, const std::wstring& path, int phase) {
    ASSERT_EQ(database_->Exec(L"insert into v_transform values(" + std::to_wstring(id) + L"," +
                              core::SqlQuoted(path) + L",''," + std::to_wstring(phase) + L"," +
                              core::SqlQuoted(out + core::GetFileName(path)) + L",'$fmp4|$uvga');"),
              1);
  };
  // Stored out of id order: the ids give the order.
  row(7, b, kPhaseConverted);
  row(3, a, kPhaseReady);
  row(9, program_->WidePath("gone.mp4"), kPhaseNew);
  row(11, a, kPhaseConverted);  // a second row of one path

  CVideoTransformList& list = OpenWindow();
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Task(0)->GetSourcePath(), a);
  EXPECT_EQ(Task(1)->GetSourcePath(), b);
  EXPECT_EQ(States(), (std::vector<int>{core::kTaskIdle, core::kTaskFinished}));
  EXPECT_EQ(Status(0), L"暂停");
  EXPECT_EQ(Status(1), L"完成");
  EXPECT_TRUE(list.IsIdle());
  EXPECT_EQ(StoredRows(), 4);  // the missing file's row stays
  EXPECT_FALSE(std::filesystem::exists(Narrow(out) + "a.mp4.temp.pid"));  // nothing started
}

// A table of an older client gains the index at start. A save writes what the rows hold: a
// row missing from the table is inserted, a changed one updated, a deleted one stays gone, a
// quote in a path kept; the next start restores the same rows. A save refused at one row
// leaves the table as the last save left it, and the next save writes every row it changed.
TEST_F(TransformListTest, SavesStoreTheRowsWholeAndAFailedSaveNothing) {
  ASSERT_EQ(database_->Exec(kCreateTransformTableSql), 1);
  const std::wstring a = Source("it's.mp4"), b = Source("b.mp4"), c = Source("c.mp4"),
                     d = Source("d.mp4");
  const std::wstring out = OutputFolder() + L"/";
  auto stored = [&](const std::wstring& path, int phase) {
    const std::wstring name = core::GetFileName(path);
    return core::DbRow{path, name, std::to_wstring(phase), out + name, L"$fmp4|$uvga"};
  };
  for (const core::DbRow& row : {stored(a, kPhaseReady), stored(b, kPhaseReady),
                                 stored(c, kPhaseConverted), stored(d, kPhaseConverted)}) {
    ASSERT_EQ(
        database_->Exec(L"insert into v_transform(localpath,filename,laststate,convertpath,"
                        L"format) values(" +
                        core::SqlQuoted(row[0]) + L"," + core::SqlQuoted(row[1]) + L"," + row[2] +
                        L"," + core::SqlQuoted(row[3]) + L"," + core::SqlQuoted(row[4]) + L");"),
        1);
  }
  auto rows = [&] {
    core::DbRows found;
    EXPECT_EQ(database_->Query(L"select localpath,filename,laststate,convertpath,format from "
                               L"v_transform order by id",
                               found),
              1);
    return found;
  };
  OpenWindow();
  EXPECT_EQ(IndexesOf(L"v_transform"), (core::DbRows{{L"v_transform_localpath"}}));
  ASSERT_EQ(list_->GetCount(), 4);

  ASSERT_EQ(
      database_->Exec(L"delete from v_transform where localpath=" + core::SqlQuoted(d) + L";"), 1);
  Task(1)->phase = kPhaseFailed;
  ClickCell(2, L"deleteitem");  // finished: no question
  ASSERT_EQ(list_->GetCount(), 3);
  list_->SaveTasks();
  list_->SaveTasks();  // nothing changed: the same table
  const core::DbRows saved = {stored(a, kPhaseReady), stored(b, kPhaseFailed),
                              stored(d, kPhaseConverted)};
  EXPECT_EQ(rows(), saved);
  CloseWindow();
  OpenWindow();
  ASSERT_EQ(list_->GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Task(i)->GetSourcePath(), saved[i][0]);

  ASSERT_EQ(database_->Exec(L"create trigger refuse before update on v_transform when "
                            L"new.localpath=" +
                            core::SqlQuoted(b) + L" begin select raise(abort,'no'); end;"),
            1);
  Task(0)->phase = kPhaseFailed;
  Task(1)->phase = kPhaseReady;
  list_->SaveTasks();
  EXPECT_EQ(rows(), saved);
  ASSERT_EQ(database_->Exec(L"drop trigger refuse;"), 1);
  list_->SaveTasks();
  EXPECT_EQ(rows(), (core::DbRows{stored(a, kPhaseFailed), stored(b, kPhaseReady),
                                  stored(d, kPhaseConverted)}));
}

TEST_F(TransformListTest, PlayOpenAndDeleteAFinishedOrPausedRow) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults();
  // A finished row whose output holds a blank: the player gets it as one argument.
  list.AddFilesFromDialog(Source("my clip.mp4") + L"|");
  ReleaseAll();
  ASSERT_TRUE(StatesBecome({6}));
  const std::wstring output = Task(0)->GetOutputPath();
  {
    BoxAnswers boxes({L"ok"});
    DoubleClickRow(0);
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"提示|抱歉，安装目录下未找到Reelvia.exe"});
  }
  const std::string args = program_->Path("Reelvia.args");
  program_->WriteTool("../Reelvia", "printf '%s\\0' \"$@\" > '" + args + "'");
  DoubleClickRow(0);
  ASSERT_TRUE(media_test::Eventually([&] { return std::filesystem::exists(args); }));
  EXPECT_EQ(qiro_test::ReadFile(args), Narrow(output) + std::string(1, '\0'));

  // The output gone: "progressop" offers a new conversion, OK queues it.
  std::filesystem::remove(Narrow(output));
  std::filesystem::remove(program_->Path("go.all"));
  {
    BoxAnswers boxes({L"ok"});
    ClickCell(0, L"progressop");
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"提示|抱歉，未找到相关文件,是否重新转换?"});
  }
  EXPECT_EQ(Task(0)->state, core::kTaskRunning);
  const int tool = HeldPid(0);

  // A paused row: deleting asks, and its halted tool ends with it.
  ClickCell(0, L"pause");
  {
    BoxAnswers boxes({L"ok"});
    ClickCell(0, L"deleteitem");
    EXPECT_EQ(boxes.Seen(), std::vector<std::wstring>{L"提示|确定删除转换任务吗？"});
  }
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(media_test::Eventually([&] { return media_test::HasEnded(tool); }));
  EXPECT_TRUE(Ui().IsShown(L"vtransform_empty"));

  // A finished row goes without a question.
  list.AddFilesFromDialog(Source("b.mp4") + L"|");
  ReleaseAll();
  ASSERT_TRUE(StatesBecome({6}));
  {
    BoxAnswers boxes({});
    ClickCell(0, L"deleteitem");
    EXPECT_TRUE(boxes.Seen().empty());
  }
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(StoredRows(), 0);
}

// ---- the preset dialog ----

// Acts on the preset dialog when it appears (and only on it).
class PresetDialogAct {
 public:
  explicit PresetDialogAct(std::function<void(DuiLib::testing::UiDriver&)> act)
      : shown_([this, act](DuiLib::CPaintManagerUI& manager) {
          if (!manager.FindControl(L"fomat_select")) return;
          ++shown;
          DuiLib::testing::UiDriver ui(manager, false);
          formats = ComboTexts(manager, L"fomat_select");
          act(ui);
          sizes = ComboTexts(manager, L"size_select");
        }) {}
  static std::vector<std::wstring> ComboTexts(DuiLib::CPaintManagerUI& manager,
                                              const wchar_t* name) {
    std::vector<std::wstring> texts;
    auto* combo = static_cast<DuiLib::CComboUI*>(manager.FindControl(name));
    for (int i = 0; combo && i < combo->GetCount(); ++i) {
      texts.push_back(combo->GetItemAt(i)->GetText() + L"=" + combo->GetItemAt(i)->GetName());
    }
    return texts;
  }
  int shown = 0;
  std::vector<std::wstring> formats;
  std::vector<std::wstring> sizes;

 private:
  DuiLib::testing::WhenWindowShown shown_;
};

TEST_F(TransformListTest, ThePresetDialogOffersTheBuiltInPresetsAndGivesTheChoice) {
  CVideoTransformList& list = OpenWindow();
  PresetDialogAct dialog([](DuiLib::testing::UiDriver& ui) {
    EXPECT_TRUE(ui.PickComboItem(L"fomat_select", L"mp4"));
    EXPECT_TRUE(ui.PickComboItem(L"size_select", L"640x480"));
    EXPECT_TRUE(ui.Click(L"ok_s"));
  });
  list.AddFilesFromDialog(Source("a.avi") + L"|");
  EXPECT_EQ(dialog.shown, 1);
  EXPECT_EQ(dialog.formats, (std::vector<std::wstring>{L"3gp=3gp", L"mp4=mp4"}));
  EXPECT_EQ(dialog.sizes,
            (std::vector<std::wstring>{L"208x176=small", L"320x240=qvga", L"480x320=hvga",
                                       L"640x480=vga", L"800x480=wvga"}));
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(Task(0)->paramList, L"$fmp4|$uvga");
  EXPECT_EQ(Task(0)->GetOutputPath(), OutputFolder() + L"/a.mp4");
  std::wstring folder, format, size;
  int useDefaults = -1;
  ASSERT_TRUE(core::LoadTransformDefaults(&folder, &format, &size, &useDefaults, *database_));
  EXPECT_EQ(format + L"|" + size, L"$fmp4|$uvga");
  EXPECT_EQ(useDefaults, 0);
}

TEST_F(TransformListTest, ThePresetDialogClosedAnswers2AndAddsNothing) {
  CVideoTransformList& list = OpenWindow();
  for (bool altF4 : {false, true}) {
    auto close = [altF4](DuiLib::testing::UiDriver& ui) {
      if (altF4) {
        EXPECT_TRUE(ui.PressKey(win::VK_F4, DuiLib::testing::kAlt));
      } else {
        EXPECT_TRUE(ui.Click(L"close"));
      }
    };
    {
      CTransformSelectDlg direct(database_.get());
      PresetDialogAct dialog(close);
      EXPECT_EQ(direct.DoModal(Hwnd()), 2) << altF4;
    }
    PresetDialogAct dialog(close);
    list.AddFilesFromDialog(Source("a.avi") + L"|");
    EXPECT_EQ(dialog.shown, 1) << altF4;
    EXPECT_EQ(list.GetCount(), 0) << altF4;
  }
}

TEST_F(TransformListTest, ThePresetDialogShowsTheStoredChoiceAndRemembersOnlyWhenTicked) {
  CVideoTransformList& list = OpenWindow();
  StoreDefaults(0);
  {
    // The stored mp4 / vga is chosen; ticking the box remembers it.
    PresetDialogAct dialog([](DuiLib::testing::UiDriver& ui) {
      EXPECT_EQ(ui.Text(L"fomat_select"), L"mp4");
      EXPECT_EQ(ui.Text(L"size_select"), L"640x480");
      EXPECT_TRUE(ui.Click(L"default_select1"));
      EXPECT_TRUE(ui.Click(L"ok_s"));
    });
    list.AddFilesFromDialog(Source("a.avi") + L"|");
    EXPECT_EQ(dialog.shown, 1);
  }
  ReleaseAll();
  PresetDialogAct again([](DuiLib::testing::UiDriver& ui) { ui.Click(L"close"); });
  list.AddFilesFromDialog(Source("b.avi") + L"|");
  EXPECT_EQ(again.shown, 0);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(Task(1)->paramList, L"$fmp4|$uvga");
}

}  // namespace
}  // namespace media
