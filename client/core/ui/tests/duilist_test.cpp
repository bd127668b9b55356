// The list base: rows and their tasks, the common row drawing, progress texts, the clear
// button, the notifier's lifetime and rows drawn from a worker.
#include "client/core/ui/duilist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/core/task_worker.h"
#include "client/core/ui/duiwnd.h"
#include "windowkit/testing/test_driver.h"

namespace core {
namespace {

using DuiLib::testing::UiDriver;

struct FakeTask {
  std::atomic<int> state{kTaskIdle};
  std::wstring message = L"网络错误";
};

const wchar_t kRowLayout[] =
    LR"(
<ListContainerElement height="40">
  <HorizontalLayout>
    <Label name="title" mouse="false"/>
    <Container width="120">
      <Progress name="ProcessNormal" value="0"/>
      <Progress name="ProcessError" value="0" visible="false"/>
    </Container>
    <Label name="progressValue" width="40" text="0%"/>
    <Label name="time" width="40"/>
    <Label name="updateSpeed" width="50"/>
    <Label name="runningStatue" width="20"/>
    <Button name="start" width="20"/>
    <Button name="pause" width="20"/>
    <Button name="deleteitem" width="20"/>
  </HorizontalLayout>
</ListContainerElement>)";

const wchar_t kWindowLayout[] =
    LR"(
<Window size="600,300">
  <VerticalLayout>
    <Button name="clear" height="24"/>
    <List name="tasks"/>
  </VerticalLayout>
</Window>)";

class ListWnd : public uibase::CDUIWnd {
 public:
  ~ListWnd() override {
    if (win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  }
  LRESULT OnCreate(UINT, WPARAM, LPARAM, bool&) override {
    return BuildOwnLayout(kWindowLayout, false) ? 0 : -1;
  }
};

class TestList : public IListContorlUI<FakeTask> {
 public:
  explicit TestList(DuiLib::CPaintManagerUI* owner) : IListContorlUI(owner) {
    delete m_RowBuilder.Create(kRowLayout);  // parses the row layout once; rows come from it
  }
  std::wstring GetListName() const override { return L"tasks"; }
  void Notify(DuiLib::TNotifyUI&) override { ++notified; }
  DuiLib::CControlUI* AddRow(FakeTask* task) {
    DuiLib::CControlUI* row = m_RowBuilder.Create();
    if (!row || !m_pList->Add(row)) return nullptr;
    SetItemData(m_pList->GetCount() - 1, task);
    return row;
  }
  std::atomic<int> notified{0};
};

class ListBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, wnd_.Create(nullptr, L"list", win::WS_OVERLAPPEDWINDOW, 0));
    wnd_.ShowWindow();
    UiDriver::Pump();
    list_.BindList(static_cast<DuiLib::CListUI*>(
        wnd_.PaintManager().FindControl(L"tasks")->GetInterface(L"List")));
    row_ = list_.AddRow(&task_);
    ASSERT_NE(nullptr, row_);
  }
  DuiLib::CControlUI* Cell(const wchar_t* name) {
    return wnd_.PaintManager().FindSubControlByName(row_, name);
  }
  int Value(const wchar_t* name) {
    return static_cast<DuiLib::CProgressUI*>(Cell(name)->GetInterface(L"Progress"))->GetValue();
  }
  void SetValue(const wchar_t* name, int value) {
    static_cast<DuiLib::CProgressUI*>(Cell(name)->GetInterface(L"Progress"))->SetValue(value);
  }

  ListWnd wnd_;
  TestList list_{&wnd_.PaintManager()};
  FakeTask task_;
  DuiLib::CControlUI* row_ = nullptr;
};

TEST_F(ListBase, SpeedTextsByUnitAndTheFinishedRow) {
  const struct {
    std::int64_t speed;
    const wchar_t* text;
  } speeds[] = {{0, L"0K/s"},          {1023, L"0K/s"},        {1024, L"1K/s"},
                {1048575, L"1023K/s"}, {1048576, L"1M/s"},     {5000000, L"4M/s"},
                {1LL << 30, L"1G/s"},  {5000000000LL, L"4G/s"}};
  for (const auto& s : speeds) {
    uibase::FillRowProgress(&list_, &task_, L"37%", L"01:02", s.speed);
    EXPECT_EQ(s.text, Cell(L"updateSpeed")->GetText()) << s.speed;
  }
  EXPECT_EQ(L"37%", Cell(L"progressValue")->GetText());
  EXPECT_EQ(L"01:02", Cell(L"time")->GetText());
  // A negative speed and an empty percent leave their texts as they are.
  uibase::FillRowProgress(&list_, &task_, L"", L"00:09", -1);
  EXPECT_EQ(L"4G/s", Cell(L"updateSpeed")->GetText());
  EXPECT_EQ(L"37%", Cell(L"progressValue")->GetText());
  EXPECT_EQ(L"00:09", Cell(L"time")->GetText());
  // At 100% the speed shows "--K/s" whatever was measured.
  uibase::FillRowProgress(&list_, &task_, L"100%", L"--:--", 123456789);
  EXPECT_EQ(L"--K/s", Cell(L"updateSpeed")->GetText());
  // A task without a row changes nothing.
  FakeTask other;
  uibase::FillRowProgress(&list_, &other, L"1%", L"x", 1);
  EXPECT_EQ(L"100%", Cell(L"progressValue")->GetText());
}

TEST_F(ListBase, RowStatusForEveryState) {
  const struct {
    int state;
    const wchar_t* tip;
    bool normalBar, startShown, startEnabled, pauseShown, pauseEnabled, deleteEnabled;
  } rows[] = {
      {kTaskIdle, L"暂停", false, true, true, false, true, true},
      {kTaskWaiting, L"任务等待中", false, false, true, true, true, false},
      {kTaskRunning, L"正在执行任务", true, false, true, true, true, false},
      {kTaskPaused, L"暂停", false, true, true, false, true, true},
      {kTaskFailed, L"网络错误", false, true, true, false, true, true},
      {kTaskFailedNoRetry, L"网络错误", false, true, true, false, true, true},
      {kTaskFinished, L"完成", true, false, false, true, false, true},
      {42, L"暂停", false, true, true, false, true, true},
  };
  for (const auto& r : rows) {
    SetValue(L"ProcessNormal", 37);
    task_.state = r.state;
    list_.RenderRowStatus(&task_);
    const int expectedValue = r.state == kTaskFinished ? 100 : 37;
    EXPECT_EQ(r.tip, Cell(L"runningStatue")->GetToolTip()) << r.state;
    EXPECT_EQ(r.normalBar, Cell(L"ProcessNormal")->IsVisible()) << r.state;
    EXPECT_EQ(!r.normalBar, Cell(L"ProcessError")->IsVisible()) << r.state;
    EXPECT_EQ(expectedValue, Value(L"ProcessNormal")) << r.state;
    EXPECT_EQ(expectedValue, Value(L"ProcessError")) << r.state;
    EXPECT_EQ(r.startShown, Cell(L"start")->IsVisible()) << r.state;
    EXPECT_EQ(r.startEnabled, Cell(L"start")->IsEnabled()) << r.state;
    EXPECT_EQ(r.pauseShown, Cell(L"pause")->IsVisible()) << r.state;
    EXPECT_EQ(r.pauseEnabled, Cell(L"pause")->IsEnabled()) << r.state;
    EXPECT_EQ(r.deleteEnabled, Cell(L"deleteitem")->IsEnabled()) << r.state;
  }
}

TEST_F(ListBase, FailedRowKeepsItsPercentAndFinishedShowsTheEnd) {
  uibase::FillRowProgress(&list_, &task_, L"42%", L"03:00", 4096);
  task_.state = kTaskFailed;
  list_.RenderRowStatus(&task_);
  EXPECT_EQ(L"42%", Cell(L"progressValue")->GetText());
  EXPECT_EQ(L"00:00", Cell(L"time")->GetText());
  EXPECT_EQ(L"0K/s", Cell(L"updateSpeed")->GetText());

  task_.state = kTaskFinished;
  list_.RenderRowStatus(&task_);
  EXPECT_EQ(L"100%", Cell(L"progressValue")->GetText());
  EXPECT_EQ(L"--:--", Cell(L"time")->GetText());
  EXPECT_EQ(L"--K/s", Cell(L"updateSpeed")->GetText());

  list_.RenderRowStatus(nullptr);  // nothing for a null task
  FakeTask rowless;
  rowless.state = kTaskRunning;
  list_.RenderRowStatus(&rowless);
  EXPECT_EQ(L"完成", Cell(L"runningStatue")->GetToolTip());
}

TEST_F(ListBase, RowsByIndexTaskAndControl) {
  FakeTask other;
  EXPECT_EQ(-1, list_.IndexOfData(&other));
  EXPECT_EQ(nullptr, list_.GetItemByData(&other));
  DuiLib::CControlUI* second = list_.AddRow(&task_);
  EXPECT_EQ(1, list_.IndexOfData(&task_));  // the later of two rows holding the task
  EXPECT_EQ(second, list_.GetItemByData(&task_));
  EXPECT_EQ(2, list_.GetCount());
  EXPECT_FALSE(list_.SetItemData(-1, &other));
  EXPECT_FALSE(list_.SetItemData(2, &other));
  EXPECT_TRUE(list_.SetItemData(1, &other));
  EXPECT_EQ(&other, list_.GetTask(1));
  EXPECT_EQ(nullptr, list_.GetItemData(5));
  EXPECT_EQ(row_, list_.FindRowElement(Cell(L"deleteitem")));
  EXPECT_EQ(row_, list_.FindRowElement(row_));
  EXPECT_EQ(nullptr, list_.FindRowElement(wnd_.PaintManager().FindControl(L"clear")));
  EXPECT_EQ(nullptr, list_.FindRowElement(nullptr));
  EXPECT_TRUE(list_.RemoveItem(second));
  EXPECT_EQ(1, list_.GetCount());
  EXPECT_FALSE(list_.RemoveItem(nullptr));
}

TEST_F(ListBase, UnboundOrRemovedListAnswersEmptyValues) {
  TestList unbound(nullptr);
  EXPECT_EQ(0, unbound.GetCount());
  EXPECT_EQ(-1, unbound.IndexOfData(&task_));
  EXPECT_FALSE(unbound.SetItemData(0, &task_));
  EXPECT_EQ(nullptr, unbound.GetItemData(0));
  EXPECT_EQ(nullptr, unbound.GetItemByData(&task_));
  uibase::FillRowProgress(&unbound, &task_, L"1%", L"", 1);
  unbound.UpdateClearButton();

  // The list control leaves the window: the controller no longer uses it.
  DuiLib::CControlUI* control = wnd_.PaintManager().FindControl(L"tasks");
  static_cast<DuiLib::CContainerUI*>(control->GetParent()->GetInterface(L"Container"))
      ->Remove(control);
  UiDriver::Pump();
  EXPECT_FALSE(list_.IsListUsable());
  EXPECT_EQ(0, list_.GetCount());
  EXPECT_EQ(-1, list_.IndexOfData(&task_));
}

TEST_F(ListBase, ClearButtonFollowsFinishedRows) {
  DuiLib::CControlUI* clear = wnd_.PaintManager().FindControl(L"clear");
  task_.state = kTaskRunning;
  list_.UpdateClearButton();
  EXPECT_FALSE(clear->IsEnabled());
  FakeTask done;
  done.state = kTaskFinished;
  list_.AddRow(&done);
  list_.UpdateClearButton();
  EXPECT_TRUE(clear->IsEnabled());
}

TEST_F(ListBase, DestroyedListReceivesNoNotification) {
  auto* extra = new TestList(&wnd_.PaintManager());
  wnd_.PaintManager().SendNotify(nullptr, L"statistics", 3);
  EXPECT_EQ(1, extra->notified);
  delete extra;
  // The next notification goes to the others only (a call into the deleted list would be a
  // use after free, which the sanitizer builds report).
  const int before = list_.notified;
  wnd_.PaintManager().SendNotify(nullptr, L"statistics", 3);
  EXPECT_EQ(before + 1, list_.notified);
}

TEST_F(ListBase, RowsDrawnFromAWorkerAreNeverSeenHalfDone) {
  task_.state = kTaskPaused;
  list_.RenderRowStatus(&task_);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    int i = 0;
    while (!stop) {
      task_.state = (i++ % 2) ? kTaskRunning : kTaskPaused;
      list_.RenderRowStatus(&task_);
      uibase::FillRowProgress(&list_, &task_, std::to_wstring(i % 100) + L"%", L"00:01", i);
    }
  });
  int torn = 0;
  for (int n = 0; n < 20000; ++n) {
    DuiLib::CKitLock hold;
    const bool normal = Cell(L"ProcessNormal")->IsVisible();
    const bool error = Cell(L"ProcessError")->IsVisible();
    const bool start = Cell(L"start")->IsVisible();
    const bool pause = Cell(L"pause")->IsVisible();
    // Running: the normal bar and pause; paused: the error bar and start.
    if (normal == error || start == pause || normal != pause) ++torn;
  }
  // Rows removed while the worker draws them are drawn whole or not at all.
  for (int n = 0; n < 200; ++n) {
    DuiLib::CControlUI* row = list_.AddRow(&task_);
    list_.RemoveItem(row);
    UiDriver::Pump();
  }
  stop = true;
  worker.join();
  EXPECT_EQ(0, torn);
}

// A task whose worker keeps reporting to the list until it is stopped, and counts its end.
struct ReportingTask {
  std::atomic<int> state{kTaskRunning};
  std::wstring message;
  TaskWorker worker;
  DuiLib::CPaintManagerUI* owner = nullptr;
  std::atomic<int>* freed = nullptr;
  std::atomic<bool> stuck{false};  // its worker ignores a stop (a StopWorker that times out)

  ~ReportingTask() { ++*freed; }
  bool StopWorker() { return !stuck && worker.Stop(); }
  static win::DWORD Body(void* p) {
    auto* task = static_cast<ReportingTask*>(p);
    while (win::CheckPoint()) {
      task->owner->SendNotify(nullptr, L"updateprogress", 0,
                              reinterpret_cast<DuiLib::LPARAM>(task));
    }
    return 0;
  }
};

class ReportingList : public IListContorlUI<ReportingTask> {
 public:
  explicit ReportingList(DuiLib::CPaintManagerUI* owner) : IListContorlUI(owner) {
    delete m_RowBuilder.Create(kRowLayout);
  }
  ~ReportingList() override { RemoveAll(); }
  using IListContorlUI::DeleteTasks;
  void Add(ReportingTask* task) {
    AdoptTask(task);
    DuiLib::CControlUI* row = m_RowBuilder.Create();
    ASSERT_TRUE(row && m_pList->Add(row));
    SetItemData(m_pList->GetCount() - 1, task);
  }
  // A handler as the lists have them: it acts only on a task of its rows, and takes the row
  // lock (which the thread deleting the tasks holds only while it removes their rows).
  void Notify(DuiLib::TNotifyUI& msg) override {
    auto* task = reinterpret_cast<ReportingTask*>(msg.lParam);
    ScopedLock hold(m_RowLock);
    if (msg.sType != L"updateprogress" || IndexOfData(task) < 0) return;
    ++task->state;  // the task is alive here
    uibase::FillRowProgress(this, task, L"1%", L"00:01", 1);
    ++reports;
  }
  int RemoveAll(std::vector<ReportingTask*>* forgotten = nullptr) {
    return DeleteTasks(OwnedTasks(), [forgotten](ReportingTask* task) {
      if (forgotten) forgotten->push_back(task);
    });
  }
  std::atomic<int> reports{0};
};

// Deleting tasks whose workers notify the list: rows go under the row lock, workers are
// joined outside it, and only then are the tasks freed (the sanitizer builds would report a
// use after free or a race otherwise).
TEST_F(ListBase, DeletedTasksAreFreedOnlyAfterTheirWorkersEnded) {
  ReportingList list(&wnd_.PaintManager());
  list.BindList(list_.GetList());
  std::atomic<int> freed{0};
  std::vector<ReportingTask*> tasks;
  for (int i = 0; i < 4; ++i) {
    auto* task = new ReportingTask;
    task->owner = &wnd_.PaintManager();
    task->freed = &freed;
    list.Add(task);
    ASSERT_TRUE(task->worker.Start(&ReportingTask::Body, task));
    tasks.push_back(task);
  }
  while (list.reports < 100) std::this_thread::yield();
  std::vector<ReportingTask*> forgotten, released;
  // What the list keeps for a task goes once its worker has ended, before the task.
  const auto release = [&](ReportingTask* t) {
    EXPECT_FALSE(t->worker.Alive());
    released.push_back(t);
  };
  EXPECT_EQ(list.DeleteTasks(
                {tasks[0], tasks[2]}, [&](ReportingTask* t) { forgotten.push_back(t); }, release),
            2);
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(forgotten, (std::vector<ReportingTask*>{tasks[0], tasks[2]}));
  EXPECT_EQ(released, forgotten);
  EXPECT_EQ(list.OwnedTasks(), (std::vector<ReportingTask*>{tasks[1], tasks[3]}));
  EXPECT_EQ(list.GetCount(), 3);               // the fixture's row and two of these
  EXPECT_EQ(list.DeleteTasks({tasks[0]}), 0);  // not owned any more: nothing happens

  // A worker that does not end in time keeps its task allocated, and what the list keeps for it.
  tasks[3]->stuck = true;
  released.clear();
  EXPECT_EQ(list.DeleteTasks({tasks[1], tasks[3]}, nullptr, release), 1);
  EXPECT_EQ(released, std::vector<ReportingTask*>{tasks[1]});
  EXPECT_EQ(freed, 3);
  EXPECT_TRUE(list.OwnedTasks().empty());
  EXPECT_TRUE(tasks[3]->worker.Stop());
  delete tasks[3];
  EXPECT_EQ(freed, 4);
}

}  // namespace
}  // namespace core
