// The player control as its container uses it: the movie loads, the requests reach the movie,
// the movie's buttons raise their commands, the look comes from the skin movie.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/tests/temp_folder.h"
#include "platform/utf8.h"
#include "reelvia/player/player_control.h"
#include "reelvia/player/swf.h"
#include "reelvia/player/tests/clips.h"
#include "windowkit/uilib.h"

namespace reelvia::player {
namespace {

// The container's end of the events: "command argument" per FSCommand.
class Commands : public DuiLib::CDispatchObject {
 public:
  win::HRESULT Invoke(win::DISPID member, win::REFIID, win::LCID, win::WORD, win::DISPPARAMS* params,
                 win::VARIANT*, win::EXCEPINFO*, win::UINT*) override {
    if (member != kDispFSCommand || params->cArgs != 2) return win::DISP_E_MEMBERNOTFOUND;
    seen.push_back(std::wstring(params->rgvarg[1].bstrVal) + L" " + params->rgvarg[0].bstrVal);
    return win::S_OK;
  }
  std::vector<std::wstring> seen;
};

class PlayerControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaybackOutput fast;
    fast.realTime = false;
    InstallPlayer(fast);
    DuiLib::CDialogBuilder builder;
    root_ = builder.Create(std::wstring(L"<ActiveX name=\"1000\" clsid=\"") + kPlayerClassId +
                           L"\"/>");
    ASSERT_NE(root_, nullptr);
    host_ = static_cast<DuiLib::CActiveXUI*>(root_->GetInterface(L"ActiveX"));
    ASSERT_EQ(host_->GetControl(win::IID_IDispatch, reinterpret_cast<void**>(&control_)),
              win::S_OK);
    commands_ = new Commands;
    host_->SetEventSink(commands_);
  }
  void TearDown() override {
    if (control_) control_->Release();
    if (commands_) commands_->Release();
    delete root_;
    DuiLib::SetControlFactory(kPlayerClassId, nullptr);
  }

  CPlayerControl* Player() { return static_cast<CPlayerControl*>(control_); }

  win::HRESULT LoadMovie(const std::wstring& path) {
    win::VARIANT args[2];
    win::VariantInit(&args[0]);
    win::VariantInit(&args[1]);
    args[1].vt = win::VT_I4;
    args[1].lVal = 0;
    args[0].vt = win::VT_BSTR;
    args[0].bstrVal = win::SysAllocString(path.c_str());
    win::DISPPARAMS params{args, nullptr, 2, 0};
    const win::HRESULT hr = control_->Invoke(kDispLoadMovie, win::IID_NULL, 0, win::DISPATCH_METHOD,
                                        &params, nullptr, nullptr, nullptr);
    win::VariantClear(&args[0]);
    return hr;
  }

  // The answer's text, or "failed".
  std::wstring Call(const std::wstring& name, const std::wstring& argument = L"") {
    const std::wstring request = L"<invoke name=\"" + name +
                                 L"\" returntype=\"xml\"><arguments><string>" + argument +
                                 L"</string></arguments></invoke>";
    win::VARIANT arg;
    win::VariantInit(&arg);
    arg.vt = win::VT_BSTR;
    arg.bstrVal = win::SysAllocString(request.c_str());
    win::DISPPARAMS params{&arg, nullptr, 1, 0};
    win::VARIANT result;
    win::VariantInit(&result);
    const win::HRESULT hr = control_->Invoke(kDispCallFunction, win::IID_NULL, 0,
                                        win::DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    win::VariantClear(&arg);
    std::wstring answer = L"failed";
    if (win::SUCCEEDED(hr) && result.vt == win::VT_BSTR) answer = result.bstrVal;
    win::VariantClear(&result);
    return answer;
  }

  void WriteMovies(bool withSkin) {
    std::ofstream(folder_.Path("player.swf"), std::ios::binary) << MakeSwf(0x000000);
    if (withSkin) {
      std::ofstream(folder_.Path("site_2010_qiro.swf"), std::ios::binary) << MakeSwf(0x2B5C9E);
    }
  }

  TempFolder folder_;
  DuiLib::CControlUI* root_ = nullptr;
  DuiLib::CActiveXUI* host_ = nullptr;
  win::IDispatch* control_ = nullptr;
  Commands* commands_ = nullptr;
};

TEST_F(PlayerControlTest, RequestsReachTheMovieAndItsButtonsRaiseTheirCommands) {
  WriteMovies(true);
  ASSERT_EQ(LoadMovie(folder_.WidePath("player.swf")), win::S_OK);
  MovieState state = Player()->State();
  EXPECT_TRUE(state.loaded);
  EXPECT_EQ(state.background, 0x2B5C9Eu);  // the skin movie's look
  ASSERT_TRUE(reelvia::testing::MakeClip(reelvia::testing::Clip::kFlv1Mp3,
                                         folder_.Path("a & b.flv")));

  EXPECT_EQ(Call(L"c2s_stopMovie"), L"<undefined/>");
  EXPECT_EQ(Call(L"c2s_playMovie", folder_.WidePath("a &amp; b.flv")), L"<undefined/>");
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
  EXPECT_EQ(commands_->seen, (std::vector<std::wstring>{L"fullScreen ", L"normalScreen ",
                                                        L"fullScreen ", L"openFile test"}));

  EXPECT_EQ(Call(L"c2s_unknown"), L"failed");
  EXPECT_EQ(Call(L"c2s_playMovie", folder_.WidePath("missing.flv")), L"<undefined/>");
  ASSERT_TRUE(Player()->GetPlayback().WaitUntilDone(60000));
  EXPECT_EQ(Player()->State().message, L"找不到文件");
  EXPECT_EQ(Call(L"c2s_stopMovie"), L"<undefined/>");
  EXPECT_EQ(Player()->State().playback.state, PlayState::kIdle);
  EXPECT_EQ(Player()->State().message, L"");
}

TEST_F(PlayerControlTest, AMovieThatIsNoSwfLoadsNothingAndPlaysNothing) {
  std::ofstream(folder_.Path("player.swf")) << "<html>not a movie</html>";
  ASSERT_EQ(LoadMovie(folder_.WidePath("player.swf")), win::S_OK);
  EXPECT_FALSE(Player()->State().loaded);
  EXPECT_EQ(Call(L"c2s_playMovie", folder_.WidePath("player.swf")), L"failed");
  Player()->PressOpen();
  EXPECT_TRUE(commands_->seen.empty());
  EXPECT_EQ(Player()->State().playback.state, PlayState::kIdle);

  // Without the skin movie the movie keeps its own look.
  WriteMovies(false);
  ASSERT_EQ(LoadMovie(folder_.WidePath("player.swf")), win::S_OK);
  EXPECT_TRUE(Player()->State().loaded);
  EXPECT_EQ(Player()->State().background, 0u);

  win::DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(control_->Invoke(kDispLoadMovie, win::IID_NULL, 0, win::DISPATCH_METHOD, &none,
                             nullptr, nullptr, nullptr),
            win::DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(control_->Invoke(0x42, win::IID_NULL, 0, win::DISPATCH_METHOD, &none, nullptr,
                             nullptr, nullptr),
            win::DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace reelvia::player
