// The crash report dialog without a server: the program's argument, the collapsed and the
// full dialog, the countdown, and "不发送".
#include "faultsend/faultsend_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "client/core/app_dir.h"
#include "faultsend/faultsend_app.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/tests/temp_folder.h"
#include "windowkit/testing/test_driver.h"

namespace faultsend {
namespace {

using DuiLib::testing::UiDriver;
using DuiLib::testing::WhenWindowShown;
using std::chrono::milliseconds;

// The dialog with its ticks counted and what the countdown showed when it closed.
class CountedDialog : public CfaultsendDlg {
 public:
  using CfaultsendDlg::CfaultsendDlg;
  std::atomic<int> ticks{0};
  std::wstring labelAtClose;

 protected:
  void OnTimer(win::UINT_PTR id) override {
    CfaultsendDlg::OnTimer(id);
    ++ticks;
  }
  void OnClose() override {
    labelAtClose = GetDlgItemText(1008);
    CfaultsendDlg::OnClose();
  }
};

class FaultsendDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.Path("app"));
    std::filesystem::create_directories(folder_.Path("temp"));
    core::SetAppDirForTesting(folder_.WidePath("app"));
    core::SetTempDirForTesting(folder_.WidePath("temp"));
    std::ofstream(folder_.Path("temp/2013_1_31_9_5_7.dmp")) << "QDMP";
  }
  void TearDown() override {
    core::SetTempDirForTesting(L"");
    core::SetAppDirForTesting(L"");
  }
  std::wstring Dump() const { return folder_.WidePath("temp/2013_1_31_9_5_7.dmp"); }
  bool DumpStays() const {
    return std::filesystem::exists(folder_.Path("temp/2013_1_31_9_5_7.dmp"));
  }

  // The restarts of the client the shell was asked for.
  int Restarts() const {
    int n = 0;
    for (const auto& e : shell_.Executions()) {
      EXPECT_EQ(e.verb, L"open");
      EXPECT_EQ(e.file, folder_.WidePath("app") + L"/qiro.exe");
      EXPECT_EQ(e.parameters, L"crashreport");
      EXPECT_EQ(e.show, win::SW_SHOW);
      ++n;
    }
    return n;
  }

  // Lets the countdown run out: the clock goes on one second at a time, each once the last
  // tick was handled (ticks that nobody waited for would merge into one). Then closes the
  // dialog if it is still there.
  std::thread RunCountdown(CountedDialog& dialog, std::atomic<win::HWND>& window) {
    return std::thread([this, &dialog, &window] {
      const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!window && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(milliseconds(1));
      for (int seen = 0; seen < 60 && std::chrono::steady_clock::now() < bound;) {
        clock_.Advance(milliseconds(1000));
        while (dialog.ticks == seen && std::chrono::steady_clock::now() < bound) {
          std::this_thread::sleep_for(milliseconds(1));
        }
        seen = dialog.ticks;
      }
      win::PostMessage(window, win::WM_CLOSE, 0, 0);
    });
  }

  TempFolder folder_;
  win::ShellRecorder shell_;
  win::ManualClock clock_;
  win::ScopedClock scoped_{clock_};
};

TEST_F(FaultsendDialogTest, OnlyAnExistingDmpFileOpensTheDialog) {
  std::filesystem::create_directories(folder_.Path("temp/folder.dmp"));
  std::ofstream(folder_.Path("temp/upper.DMP")) << "x";
  std::ofstream(folder_.Path("temp/nodot")) << "x";
  std::ofstream(folder_.Path("temp/with blank.dmp")) << "x";
  struct Case {
    std::vector<std::string> args;
    bool dialog;
  };
  const std::string temp = folder_.Path("temp/");
  const Case cases[] = {
      {{}, false},
      {{temp + "missing.dmp"}, false},
      {{temp + "folder.dmp"}, false},
      {{temp + "upper.DMP"}, false},  // the extension is compared exactly
      {{temp + "nodot"}, false},
      {{temp + "2013_1_31_9_5_7.dmp"}, true},
      {{temp + "with", "blank.dmp"}, true},  // the arguments are the command line, joined
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    int shown = 0;
    std::wstring title;
    std::wstring className;
    WhenWindowShown when([&](DuiLib::CPaintManagerUI& pm) {
      ++shown;
      wchar_t text[64] = {};
      win::GetWindowText(pm.GetPaintWindow(), text, 64);
      title = text;
      win::GetClassName(pm.GetPaintWindow(), text, 64);
      className = text;
      win::PostMessage(pm.GetPaintWindow(), win::WM_CLOSE, 0, 0);
    });
    std::vector<std::string> args{"faultsend"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    CfaultsendApp app;
    EXPECT_EQ(app.Run(static_cast<int>(args.size()), argv.data()), 0);
    EXPECT_EQ(shown, c.dialog ? 1 : 0);
    if (c.dialog) {
      EXPECT_EQ(title, L"错误报告");
      EXPECT_EQ(className, L"#32770");
    }
  }
  EXPECT_EQ(Restarts(), 0);
  EXPECT_TRUE(DumpStays());  // a close without a completed upload keeps it
}

TEST_F(FaultsendDialogTest, MoreInformationShowsAndHidesTheNoteAndStopsTheCountdown) {
  CountedDialog dialog(Dump());
  win::RECT collapsed{}, full{}, again{}, group{};
  std::wstring label;
  bool checked = false;
  WhenWindowShown when([&](DuiLib::CPaintManagerUI& pm) {
    UiDriver ui(pm);
    label = ui.Text(L"1008");
    checked = ui.IsSelected(L"1003");
    dialog.GetWindowRect(&collapsed);
    dialog.GetDlgItemWindowRect(1007, &group);
    ui.Click(L"1000");
    dialog.GetWindowRect(&full);
    clock_.Advance(milliseconds(3000));  // the countdown no longer runs
    UiDriver::Pump();
    ui.Click(L"1000");
    dialog.GetWindowRect(&again);
    win::PostMessage(pm.GetPaintWindow(), win::WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(dialog.DoModal(), win::IDCANCEL);
  EXPECT_EQ(label, L"60");
  EXPECT_TRUE(checked);
  EXPECT_EQ(collapsed.bottom, group.top);  // the collapsed dialog ends at the note's group
  EXPECT_EQ(full.bottom - full.top, 408);
  EXPECT_EQ(full.left, collapsed.left);
  EXPECT_EQ(full.top, collapsed.top);
  EXPECT_EQ(full.right, collapsed.right);
  EXPECT_EQ(again.bottom, collapsed.bottom);
  EXPECT_EQ(dialog.ticks, 0);
  EXPECT_EQ(dialog.labelAtClose, L"60");
  EXPECT_EQ(Restarts(), 0);
}

TEST_F(FaultsendDialogTest, AtZeroTheCheckedBoxRestartsTheClientAtMostOnceInTenMinutes) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    CountedDialog dialog(Dump());
    std::atomic<win::HWND> window{nullptr};
    WhenWindowShown when([&](DuiLib::CPaintManagerUI& pm) { window = pm.GetPaintWindow(); });
    std::thread countdown = RunCountdown(dialog, window);
    const win::INT_PTR answer = dialog.DoModal();
    countdown.join();
    EXPECT_EQ(dialog.ticks, 60);
    if (run == 0) {
      EXPECT_EQ(answer, win::IDOK);  // as "不发送"
      EXPECT_EQ(Restarts(), 1);
    } else {
      // A restart within the last 10 minutes: the dialog stays at 0 until it is closed.
      EXPECT_EQ(answer, win::IDCANCEL);
      EXPECT_EQ(dialog.labelAtClose, L"0");
      EXPECT_EQ(Restarts(), 1);
    }
    EXPECT_TRUE(DumpStays());
  }
}

TEST_F(FaultsendDialogTest, AtZeroWithoutTheBoxTheDialogStays) {
  CountedDialog dialog(Dump());
  std::atomic<win::HWND> window{nullptr};
  WhenWindowShown when([&](DuiLib::CPaintManagerUI& pm) {
    UiDriver ui(pm);
    ui.Click(L"1003");         // unchecked; the click stops the countdown too
    dialog.SetTimer(0, 1000);  // let it run again, to see what it does at 0
    window = pm.GetPaintWindow();
  });
  std::thread countdown = RunCountdown(dialog, window);
  EXPECT_EQ(dialog.DoModal(), win::IDCANCEL);
  countdown.join();
  EXPECT_EQ(dialog.labelAtClose, L"0");
  EXPECT_EQ(Restarts(), 0);
}

TEST_F(FaultsendDialogTest, DontSendRestartsTheClientWhenCheckedAndKeepsTheDump) {
  for (bool restart : {true, false}) {
    SCOPED_TRACE(restart);
    CfaultsendDlg dialog(Dump());
    WhenWindowShown when([&](DuiLib::CPaintManagerUI& pm) {
      UiDriver ui(pm);
      if (!restart) ui.Click(L"1003");
      ui.Click(L"1002");
    });
    EXPECT_EQ(dialog.DoModal(), win::IDOK);
    EXPECT_EQ(dialog.m_restart, restart ? win::TRUE : win::FALSE);
    EXPECT_TRUE(DumpStays());
  }
  EXPECT_EQ(Restarts(), 1);
}

}  // namespace
}  // namespace faultsend
