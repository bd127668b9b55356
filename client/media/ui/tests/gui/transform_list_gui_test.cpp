// The conversion tab on a real display (scripts/test runs it under Xvfb): a small clip added to
// the conversion list of the main window converts with the program folder's own Codec tools,
// and its row goes from "转换中" with a rising percent to "完成".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/setting_table.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "client/media/tests/conversion_test_support.h"
#include "client/media/ui/tests/transform_list_support.h"
#include "client/media/ui/transform_list.h"
#include "windowkit/gtk/tests/gui_support.h"

namespace media {
namespace {

using media_test::Narrow;

class TransformListOnDisplay : public ::testing::Test, public uitest::MainWindowHarness {
 protected:
  void SetUp() override {
    QIRO_NEED_DISPLAY();
    Start();
    program_ = std::make_unique<media_test::ProgramFolder>();  // the program folder from here on
    media_test::LinkRealTools(*program_);
  }
  void TearDown() override {
    window_.reset();
    Finish();
    program_.reset();
  }

  // The main window with the real conversion list, shown and drawn, its tab chosen.
  CVideoTransformList& OpenWindow() {
    Open(media_test::WithTransformList(Options(), database_.get(), &list_));
    EXPECT_TRUE(
        DuiLib::guitest::PumpUntil([this] { return window_->PaintManager().GetPaintCount() > 0; }));
    EXPECT_TRUE(Ui().Click(L"videotranform"));
    return *list_;
  }

  std::wstring RowText(const wchar_t* name) {
    DuiLib::CKitLock lock;
    DuiLib::CControlUI* row = list_->GetList()->GetItemAt(0);
    DuiLib::CControlUI* control =
        row ? window_->PaintManager().FindSubControlByName(row, name) : nullptr;
    return control ? control->GetText() : L"(none)";
  }

  std::unique_ptr<media_test::ProgramFolder> program_;
  media_test::ScopedLimits limits_{ToolTimeLimits{}};  // the client's own limits and paces
  media_test::ScopedBuiltInPresets presets_;
  CVideoTransformList* list_ = nullptr;
};

TEST_F(TransformListOnDisplay, ARowConvertsWithTheRealToolsFromItsRisingPercentToDone) {
  // Long enough for FFmpeg to report its progress a few times (twice a second).
  const std::string clip = program_->Path("clip.mp4");
  ASSERT_TRUE(media_test::MakeClip(clip, 10, "640x360", true));
  CVideoTransformList& list = OpenWindow();
  ASSERT_TRUE(core::SaveTransformDefaults(L"$fmp4", L"$uvga", 1, *database_));
  list.AddFilesFromDialog(program_->WidePath("clip.mp4") + L"|");
  ASSERT_EQ(list.GetCount(), 1);

  // The percents the row shows while it says "转换中", each change once.
  std::vector<int> percents;
  std::wstring status;
  const bool ended = DuiLib::guitest::PumpUntil(
      [&] {
        status = RowText(L"runningStatue");
        if (status == L"转换中") {
          const std::wstring text = RowText(L"progressValue");
          if (!text.empty() && text.back() == L'%') {
            const int percent = std::stoi(text);
            if (percents.empty() || percents.back() != percent) percents.push_back(percent);
          }
        }
        return status != L"转换中" && status != L"等待转换";
      },
      120000);
  ASSERT_TRUE(ended) << "the conversion took longer than 120 s";
  EXPECT_EQ(Narrow(status), "完成");

  int below100 = 0;
  for (std::size_t i = 0; i < percents.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(percents[i], percents[i - 1]) << "percent " << i;
    }
    below100 += percents[i] > 0 && percents[i] < 100;
  }
  EXPECT_GE(below100, 2) << "the row showed too few steps of its progress: "
                         << ::testing::PrintToString(percents);
  EXPECT_EQ(Narrow(RowText(L"progressValue")), "100%");

  // The chosen mp4 in the 640x480 box, written where the row says.
  const std::string output = Narrow(list.GetTask(0)->GetOutputPath());
  EXPECT_EQ(output, program_->Path("Kivotransform/clip.mp4"));
  EXPECT_EQ(media_test::MediaInfoOf(output, "General;%Format%"), "MPEG-4");
  EXPECT_EQ(media_test::MediaInfoOf(output, "Video;%Width%x%Height%"), "640x360");
}

}  // namespace
}  // namespace media
