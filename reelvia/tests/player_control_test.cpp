// The player control as the player's window uses it, through its wrapper (CShockwaveFlash):
// the movie loads, the requests reach the movie, the movie's buttons raise their commands, the
// look comes from the skin movie.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "reelvia/player/player_control.h"
#include "reelvia/player/swf.h"
#include "reelvia/player/tests/clips.h"
#include "reelvia/shockwave_flash.h"
#include "windowkit/uilib.h"

namespace reelvia::player {
namespace {

class PlayerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaybackOutput fast;
    fast.realTime = false;
    InstallPlayer(fast);
    DuiLib::CDialogBuilder builder;
    root_ =
        builder.Create(std::wstring(L"<ActiveX name=\"1000\" clsid=\"") + kPlayerClassId + L"\"/>");
    ASSERT_NE(root_, nullptr);
    auto* host = static_cast<DuiLib::CActiveXUI*>(root_->GetInterface(L"ActiveX"));
    ASSERT_TRUE(
        flash_.Create(host, [this](const std::wstring& command, const std::wstring& argument) {
          commands_.push_back(command + L" " + argument);
        }));
    ASSERT_EQ(host->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control_)), win::S_OK);
  }
  void TearDown() override {
    if (control_) control_->Release();
    delete root_;
    DuiLib::SetControlFactory(kPlayerClassId, nullptr);
  }

  CPlayerControl* Player() { return static_cast<CPlayerControl*>(control_); }
  // The answer's text, "" when the call failed.
  std::wstring Call(const std::wstring& name, const std::wstring& argument = L"") {
    return flash_.CallFunction(MakeExternalRequest(name, argument));
  }
  void WriteMovies(bool withSkin) {
    std::ofstream(folder_.Path("player.swf"), std::ios::binary) << MakeSwf(0x000000);
    if (withSkin) {
      std::ofstream(folder_.Path("site_2010_qiro.swf"), std::ios::binary) << MakeSwf(0x2B5C9E);
    }
  }

  TempFolder folder_;
  DuiLib::CControlUI* root_ = nullptr;
  CShockwaveFlash flash_;
  win::IDispatch* control_ = nullptr;
  std::vector<std::wstring> commands_;
};

TEST_F(PlayerControlTest, RequestsReachTheMovieAndItsButtonsRaiseTheirCommands) {
  WriteMovies(true);
  ASSERT_EQ(flash_.LoadMovie(0, folder_.WidePath("player.swf")), win::S_OK);
  MovieState state = Player()->State();
  EXPECT_TRUE(state.loaded);
  EXPECT_EQ(state.background, 0x2B5C9Eu);  // the skin movie's look
  ASSERT_TRUE(
      reelvia::testing::MakeClip(reelvia::testing::Clip::kFlv1Mp3, folder_.Path("a & b.flv")));

  EXPECT_EQ(Call(L"c2s_stopMovie"), L"<undefined/>");
  EXPECT_EQ(Call(L"c2s_playMovie", folder_.WidePath("a & b.flv")), L"<undefined/>");
  ASSERT_TRUE(Player()->GetPlayback().WaitUntilDone(60000));
  state = Player()->State();
  EXPECT_EQ(state.playback.path, folder_.WidePath("a & b.flv"));
  EXPECT_EQ(state.playback.state, PlayState::kEnded);
  EXPECT_EQ(state.playback.videoFrames, 50u);
  EXPECT_EQ(state.message, L"");

  // The screen button offers what the container last asked for.
  Player()->PressScreenButton();
  EXPECT_EQ(Call(L"c2s_showNormalBtn"), L"<undefined/>");
  Player()->PressScreenButton();
  EXPECT_EQ(Call(L"c2s_fullScreen"), L"<undefined/>");
  EXPECT_TRUE(Player()->State().offersNormalScreen);
  EXPECT_EQ(Call(L"c2s_showFullBtn"), L"<undefined/>");
  Player()->PressScreenButton();
  Player()->PressOpen();
  EXPECT_EQ(commands_, (std::vector<std::wstring>{L"fullScreen ", L"normalScreen ", L"fullScreen ",
                                                  L"openFile test"}));

  EXPECT_EQ(Call(L"c2s_unknown"), L"");
  EXPECT_EQ(Call(L"c2s_playMovie", folder_.WidePath("missing.flv")), L"<undefined/>");
  ASSERT_TRUE(Player()->GetPlayback().WaitUntilDone(60000));
  EXPECT_EQ(Player()->State().message, L"找不到文件");
  EXPECT_EQ(Call(L"c2s_stopMovie"), L"<undefined/>");
  EXPECT_EQ(Player()->State().playback.state, PlayState::kIdle);
  EXPECT_EQ(Player()->State().message, L"");
}

TEST_F(PlayerControlTest, AMovieThatIsNoSwfLoadsNothingAndPlaysNothing) {
  std::ofstream(folder_.Path("player.swf")) << "<html>not a movie</html>";
  ASSERT_EQ(flash_.LoadMovie(0, folder_.WidePath("player.swf")), win::S_OK);
  EXPECT_FALSE(Player()->State().loaded);
  EXPECT_EQ(Call(L"c2s_playMovie", folder_.WidePath("player.swf")), L"");
  Player()->PressOpen();
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(Player()->State().playback.state, PlayState::kIdle);

  // Without the skin movie the movie keeps its own look.
  WriteMovies(false);
  ASSERT_EQ(flash_.LoadMovie(0, folder_.WidePath("player.swf")), win::S_OK);
  EXPECT_TRUE(Player()->State().loaded);
  EXPECT_EQ(Player()->State().background, 0u);

  win::DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(control_->Invoke(kDispLoadMovie, win::IID_NULL, 0, win::DISPATCH_METHOD, &none, nullptr,
                             nullptr, nullptr),
            win::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(control_->Invoke(0x42, win::IID_NULL, 0, win::DISPATCH_METHOD, &none, nullptr, nullptr,
                             nullptr),
            win::DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace reelvia::player
