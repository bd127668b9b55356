// The main window with the real statistics thread against the site emulator.
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>

#include "client/core/statistics.h"
#include "client/core/ui/tests/main_wnd_support.h"
#include "devsite/fixture/devsite.h"

namespace core {
namespace {

using DuiLib::testing::UiDriver;
using uitest::PumpUntil;

class MainWndSiteTest : public devsite::EmulatorTest, public uitest::MainWindowHarness {
 protected:
  void SetUp() override {
    devsite::EmulatorTest::SetUp();
    Start(Site().SiteIni());
  }
  void TearDown() override { Finish(); }
  // The codes the statistics server received, in order.
  std::vector<int> Pinged() {
    std::vector<int> codes;
    for (const std::string& line : Site().RecordLines("stats")) {
      Json::Value ping;
      if (Json::Reader().parse(line, ping)) codes.push_back(ping["code"].asInt());
    }
    return codes;
  }
};

// A configuration reply the client cannot read shows "请求异常" on the statistics thread,
// modal to the main window; codes posted meanwhile are sent after it, in their order.
TEST_F(MainWndSiteTest, TheConfigurationBoxIsModalToTheMainWindowAndKeepsTheCodes) {
  ASSERT_TRUE(Site().ServeFile("upload_api", "/vup/api/get_allowed_list.php",
                               R"({"result": "1", "picture_list": "jpg"})"));  // no video_list
  MainWndOptions options = Options();
  options.statisticsThread = StatisticsThread;
  std::atomic<bool> open{false}, posted{false};
  HWND owner = nullptr;
  bool ownerDisabled = false;
  std::wstring caption;
  uitest::OnWindowInit box([&](DuiLib::CPaintManagerUI& pm) {
    if (!pm.FindControl(L"cancle")) return;  // the message box, on the statistics thread
    const HWND hwnd = pm.GetPaintWindow();
    owner = win::GetWindow(hwnd, win::GW_OWNER);
    ownerDisabled = owner && !win::IsWindowEnabled(owner);
    caption = UiDriver(pm, false).Text(L"caption");
    open = true;
    for (int i = 0; i < 4000 && !posted; ++i) win::Sleep(5);  // the member clicks elsewhere
    UiDriver(pm, false).Click(L"ok");
  });
  Open(std::move(options));
  ASSERT_TRUE(PumpUntil([&] { return open.load(); }));
  window_->PostStatisticsCode(kStatHelpOpened);
  window_->PostStatisticsCode(kStatClearClicked);
  posted = true;
  EXPECT_EQ(Hwnd(), owner);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_EQ(kConfigErrorCaption, caption);
  ASSERT_TRUE(PumpUntil([&] { return Pinged().size() >= 4; }));
  const std::vector<int> expected = {OperatingSystemStatisticsCode(), kStatThreadStarted,
                                     kStatHelpOpened, kStatClearClicked};
  EXPECT_EQ(expected, Pinged());
  EXPECT_TRUE(win::IsWindowEnabled(Hwnd()));
}

}  // namespace
}  // namespace core
