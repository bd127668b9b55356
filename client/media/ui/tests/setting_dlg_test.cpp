// The settings dialog over the real main window, headless, with the built-in presets: the
// stored row shown, what enables "apply_s", saving by apply and OK, discarding by close, the
// conversion page's format, size and check pair, and folders that do not exist or hold a quote.
#include "client/core/ui/setting_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client/core/ui/tests/main_wnd_support.h"
#include "client/media/tests/conversion_test_support.h"

namespace core {
namespace {

using DuiLib::testing::UiDriver;

class SettingDlgTest : public ::testing::Test, public uitest::MainWindowHarness {
 protected:
  void SetUp() override {
    Start();
    Open();  // its first start stores the default row
  }
  void TearDown() override {
    dialog_.reset();
    Finish();
  }

  // The dialog, shown without its own message loop so that the test can act between steps.
  UiDriver OpenDialog() {
    dialog_ = std::make_unique<CSettingDlg>(Hwnd(), database_.get());
    EXPECT_NE(dialog_->Create(Hwnd(), L"设置中心", 0x00CF0000, 0), nullptr);
    dialog_->ShowWindow();
    UiDriver::Pump();
    return UiDriver(dialog_->PaintManager());
  }
  bool DialogOpen() const { return dialog_ && win::IsWindow(dialog_->GetHWND()); }
  int Selected(UiDriver& ui, const wchar_t* combo) {
    return static_cast<DuiLib::CComboUI*>(ui.Find(combo))->GetCurSel();
  }
  SettingRecord Stored() {
    SettingRecord record;
    EXPECT_TRUE(LoadSettingRow(&record, *database_));
    return record;
  }

  media_test::ScopedBuiltInPresets presets_;
  std::unique_ptr<CSettingDlg> dialog_;
};

TEST_F(SettingDlgTest, TheFirstStartsRowIsShownAndOpeningPagesChangesNothing) {
  UiDriver ui = OpenDialog();
  EXPECT_EQ(Selected(ui, L"vu_task_select"), 0);
  EXPECT_EQ(ui.Text(L"vd_save_path"), GetAppDir() + kDownloadDirName);
  EXPECT_EQ(ui.Text(L"Qiroversion").rfind(L"版本：", 0), 0u);
  ASSERT_TRUE(ui.Click(L"video_download_s"));
  EXPECT_TRUE(ui.IsShown(L"video_download_setting"));
  EXPECT_FALSE(ui.IsShown(L"video_upload_setting"));
  EXPECT_EQ(Selected(ui, L"vd_task_select"), 2);
  ASSERT_TRUE(ui.Click(L"photo_upload_s"));
  EXPECT_EQ(Selected(ui, L"ph_task_combo"), 4);
  ASSERT_TRUE(ui.Click(L"video_transform_s"));
  EXPECT_EQ(ui.Text(L"vt_format_select"), L"3gp");
  EXPECT_EQ(ui.Text(L"vt_size_select"), L"208x176");
  EXPECT_TRUE(ui.IsShown(L"popup_trans_setting1"));
  ASSERT_TRUE(ui.Click(L"software_update_s"));
  EXPECT_FALSE(ui.IsShown(L"video_transform_setting"));
  // Neither the filling of the combos nor a page enabled "apply_s" or chose a format.
  EXPECT_FALSE(ui.IsEnabled(L"apply_s"));
  EXPECT_TRUE(dialog_->Record().vtfomat.empty());
  // Re-choosing the shown item changes nothing either.
  ASSERT_TRUE(ui.Click(L"video_upload_s"));
  ASSERT_TRUE(ui.PickComboItem(L"vu_task_select", 0));
  EXPECT_FALSE(ui.IsEnabled(L"apply_s"));
}

TEST_F(SettingDlgTest, ApplySavesAndDisablesItselfOkSavesAndClosesCloseDiscards) {
  uitest::StatisticsRecord::Instance().Clear();
  DuiLib::testing::NotificationRecorder told(window_->PaintManager());
  UiDriver ui = OpenDialog();
  ASSERT_TRUE(ui.PickComboItem(L"vu_task_select", 3));
  EXPECT_TRUE(ui.IsEnabled(L"apply_s"));
  ASSERT_TRUE(ui.Click(L"apply_s"));
  EXPECT_FALSE(ui.IsEnabled(L"apply_s"));
  EXPECT_EQ(Stored().vmaxupload, 3);
  EXPECT_TRUE(uitest::PumpUntil(
      [&] { return told.Joined().find(L"setting_changed") != std::wstring::npos; }));

  // "close" keeps what was stored.
  ASSERT_TRUE(ui.Click(L"video_download_s"));
  ASSERT_TRUE(ui.PickComboItem(L"vd_task_select", 0));
  ASSERT_TRUE(ui.Click(L"close"));
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(Stored().vmaxdownload, 2);

  UiDriver again = OpenDialog();
  EXPECT_EQ(Selected(again, L"vu_task_select"), 3);
  ASSERT_TRUE(again.Click(L"video_download_s"));
  ASSERT_TRUE(again.PickComboItem(L"vd_task_select", 1));
  ASSERT_TRUE(again.Click(L"ok_s"));
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(Stored().vmaxdownload, 1);
}

TEST_F(SettingDlgTest, TheConversionPageStoresFormatSizeAndTheCheckPair) {
  UiDriver ui = OpenDialog();
  ASSERT_TRUE(ui.Click(L"video_transform_s"));
  ASSERT_TRUE(ui.PickComboItem(L"vt_size_select", L"640x480"));
  EXPECT_EQ(dialog_->Record().vtsize, L"$uvga");
  // A format refills the sizes and chooses the first.
  ASSERT_TRUE(ui.PickComboItem(L"vt_format_select", L"mp4"));
  EXPECT_EQ(ui.Text(L"vt_size_select"), L"208x176");
  EXPECT_EQ(dialog_->Record().vtfomat, L"$fmp4");
  EXPECT_EQ(dialog_->Record().vtsize, L"$usmall");
  ASSERT_TRUE(ui.PickComboItem(L"vt_size_select", L"800x480"));
  ASSERT_TRUE(ui.Click(L"popup_trans_setting1"));
  EXPECT_TRUE(ui.IsShown(L"popup_trans_setting2"));
  ASSERT_TRUE(ui.Click(L"apply_s"));
  SettingRecord stored = Stored();
  EXPECT_EQ(stored.vtfomat + L"|" + stored.vtsize, L"$fmp4|$uwvga");
  EXPECT_EQ(stored.vtdefault, 1);

  // Opened again, the page shows the stored choice; unticking stores 0.
  ASSERT_TRUE(ui.Click(L"close"));
  UiDriver again = OpenDialog();
  ASSERT_TRUE(again.Click(L"video_transform_s"));
  EXPECT_EQ(again.Text(L"vt_format_select"), L"mp4");
  EXPECT_EQ(again.Text(L"vt_size_select"), L"800x480");
  EXPECT_TRUE(again.IsShown(L"popup_trans_setting2"));
  ASSERT_TRUE(again.Click(L"popup_trans_setting2"));
  ASSERT_TRUE(again.Click(L"ok_s"));
  EXPECT_EQ(Stored().vtdefault, 0);
  EXPECT_EQ(Stored().vtsize, L"$uwvga");
}

TEST_F(SettingDlgTest, AFolderThatDoesNotExistIsNotStoredOneWithAQuoteIs) {
  const std::string quoted = app_.Path("it's videos");
  std::filesystem::create_directories(quoted);
  const std::wstring before = Stored().vtsavepath;
  UiDriver ui = OpenDialog();
  ASSERT_TRUE(ui.Click(L"video_transform_s"));
  ui.Find(L"vt_save_path")->SetText(app_.WidePath("not there"));
  ASSERT_TRUE(ui.Click(L"video_download_s"));
  ui.Find(L"vd_save_path")->SetText(win::detail::FromUtf8(quoted));
  ASSERT_TRUE(ui.Click(L"ok_s"));
  const SettingRecord stored = Stored();
  EXPECT_EQ(stored.vtsavepath, before);
  EXPECT_EQ(stored.vdsavepath, win::detail::FromUtf8(quoted));
}

}  // namespace
}  // namespace core
