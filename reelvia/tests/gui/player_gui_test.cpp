// The player on a real display (scripts/test runs it under Xvfb): a frame of a file shows in
// the window (build/screenshots/reelvia_player.png), then full screen takes the title bar and
// the menu away and Escape brings them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/core/app_dir.h"
#include "platform/utf8.h"
#include "reelvia/player/gtk/gtk_player.h"
#include "reelvia/player/player_control.h"
#include "reelvia/player/swf.h"
#include "reelvia/player/tests/clips.h"
#include "reelvia/reelvia_dlg.h"
#include "windowkit/gtk/gtk_internal.h"
#include "windowkit/gtk/tests/gui_support.h"
#include "windowkit/testing/test_driver.h"

// Last: GLib's TRUE and FALSE macros would stand in for the layer's own names above.
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace reelvia {
namespace {

using DuiLib::guitest::PumpFor;
using DuiLib::guitest::PumpUntil;
using DuiLib::guitest::TempDir;

constexpr win::UINT kScriptMessage = win::WM_APP + 7;

class ScriptedDialog : public CReelviaDlg {
 public:
  ScriptedDialog(std::wstring path, std::function<void(ScriptedDialog&)> script)
      : CReelviaDlg(std::move(path)), script_(std::move(script)) {}

 protected:
  win::BOOL OnInitDialog() override {
    CReelviaDlg::OnInitDialog();
    PostMessage(kScriptMessage);
    return TRUE;
  }
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message == kScriptMessage) {
      script_(*this);
      EndDialog(win::IDOK);
      return 0;
    }
    return CReelviaDlg::WindowProc(message, wParam, lParam);
  }

 private:
  std::function<void(ScriptedDialog&)> script_;
};

const player::CPlayerControl* Player(CReelviaDlg& d) {
  win::IDispatch* control = nullptr;
  auto* host =
      static_cast<DuiLib::CActiveXUI*>(d.GetDlgItem(kFlashControlId)->GetInterface(L"ActiveX"));
  if (host->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control)) != win::S_OK) {
    return nullptr;
  }
  control->Release();  // the host keeps it
  return static_cast<player::CPlayerControl*>(control);
}

std::uint32_t PixelAt(GdkPixbuf* picture, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                    x * gdk_pixbuf_get_n_channels(picture);
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

TEST(PlayerOnScreen, ShowsAFrameOfTheFileThenGoesFullScreenAndBack) {
  QIRO_NEED_DISPLAY();
  player::InstallGtkPlayer();
  const std::string temp = TempDir() + "/player-tmp";
  std::filesystem::create_directories(temp);
  core::SetTempDirForTesting(win::detail::FromUtf8(temp));
  ASSERT_TRUE(testing::MakeClip(testing::Clip::kFlv1Mp3, temp + "/clip.flv"));

  ScriptedDialog dialog(win::detail::FromUtf8(temp + "/clip.flv"), [&](ScriptedDialog& d) {
    const win::HWND hwnd = d.GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return win::IsWindowVisible(hwnd) != 0; }));
    const player::CPlayerControl* control = Player(d);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return control->State().playback.videoFrames >= 10; }));
    PumpFor(300);

    // A pixel in the middle of the picture is the clip's, not the movie's background.
    std::ifstream skinFile(temp + "/site_2010_qiro.swf", std::ios::binary);
    player::SwfMovie skin;
    ASSERT_TRUE(player::ReadSwf(
        std::string((std::istreambuf_iterator<char>(skinFile)), std::istreambuf_iterator<char>()),
        &skin));
    std::filesystem::create_directories(QIRO_BINARY_DIR "/screenshots");
    const std::string shot = QIRO_BINARY_DIR "/screenshots/reelvia_player.png";
    ASSERT_TRUE(DuiLib::SaveScreenshot(hwnd, shot));
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), nullptr);
    ASSERT_NE(picture, nullptr);
    win::RECT window{};
    win::GetWindowRect(hwnd, &window);
    win::POINT middle{0, 0};
    win::ClientToScreen(hwnd, &middle);
    const win::RECT pos = d.GetDlgItem(kFlashControlId)->GetPos();
    const int x = middle.x - window.left + (pos.left + pos.right) / 2;
    const int y = middle.y - window.top + (pos.top + pos.bottom) / 3;  // above the buttons
    ASSERT_LT(x, gdk_pixbuf_get_width(picture));
    ASSERT_LT(y, gdk_pixbuf_get_height(picture));
    EXPECT_NE(PixelAt(picture, x, y), skin.background);
    g_object_unref(picture);

    std::shared_ptr<DuiLib::gtkui::Mirror> mirror = DuiLib::gtkui::FindMirror(hwnd);
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(mirror->decorated);
    DuiLib::testing::UiDriver ui(d.PaintManager(), false);
    ASSERT_TRUE(ui.ChooseMenuItem(kMenuFullScreen));
    EXPECT_TRUE(PumpUntil([&] { return !mirror->decorated; }));
    win::RECT full{};
    win::GetWindowRect(hwnd, &full);
    EXPECT_EQ(full.right - full.left, win::GetSystemMetrics(win::SM_CXSCREEN) + 2);
    ASSERT_TRUE(ui.PressKey(win::VK_ESCAPE));
    EXPECT_TRUE(PumpUntil([&] { return mirror->decorated; }));
    EXPECT_NE(win::GetMenu(hwnd), nullptr);
    PumpFor(200);
  });
  EXPECT_EQ(dialog.DoModal(), win::IDOK);
  core::SetTempDirForTesting(L"");
}

}  // namespace
}  // namespace reelvia
