// The player control: what the FLV player hosts in place of the movie player control of its
// class id, with our player movie inside, which plays files with GStreamer (playback.h).
//
// Calls (IDispatch::Invoke, as the control's wrapper makes them; arguments last first):
//   0x8E LoadMovie(layer, movie path): loads the movie. Only a SWF file loads (swf.h); then
//        its look comes from the skin movie "site_2010_qiro.swf" beside it (its background
//        colour, else the movie's own). Anything else loads nothing, and the movie, as it is
//        not there, answers no request.
//   0xC6 CallFunction(request) -> answer: an ExternalInterface request (external_call.h) to
//        the movie, answered "<undefined/>":
//          c2s_playMovie(path)   stops what plays and plays the file
//          c2s_stopMovie         stops
//          c2s_fullScreen, c2s_showNormalBtn    the screen button offers the normal screen
//          c2s_normalScreen, c2s_showFullBtn    it offers the full screen
//        E_FAIL when no movie is loaded, for a request that is not one, and for a function
//        the movie does not have.
// Events, raised at the host's event site as 0x96 FSCommand(command, argument):
//   the screen button sends "fullScreen" or "normalScreen" (the one it offers), the open
//   button "openFile" with "test".
//
// The movie's controls are play/pause, the position (a seek), the time, the volume, the
// screen button and the open button; a view draws them with the picture (the GTK view,
// gtk/gtk_player.h), and the Press* calls are what a click on them does. Headless there is
// no view: the same movie plays into fakesinks and counts what it decodes. What went wrong
// with a file shows as the movie's message ("找不到文件", "无法播放此文件", "文件不完整",
// "播放出错").
//
// The control lives on its host's thread: every call, the view and the events happen there;
// what the playback reports from its own thread comes back through a message-only window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window.h"
#include "reelvia/player/playback.h"
#include "windowkit/activex.h"

namespace reelvia::player {

// The class id the control stands for, as layouts write it.
inline constexpr const wchar_t* kPlayerClassId = L"{D27CDB6E-AE6D-11CF-96B8-444553540000}";

constexpr win::DISPID kDispLoadMovie = 0x8E;
constexpr win::DISPID kDispCallFunction = 0xC6;
constexpr win::DISPID kDispFSCommand = 0x96;

// The skin movie's name beside the player movie.
inline constexpr const wchar_t* kSkinMovieName = L"site_2010_qiro.swf";

// What the movie shows.
struct MovieState {
  bool loaded = false;
  std::uint32_t background = 0;  // 0xRRGGBB
  bool offersNormalScreen = false;
  PlaybackStatus playback;
  std::wstring message;  // what went wrong with the file, or empty
  double volume = 1.0;
};

// Draws the movie; told on the control's thread whenever what it shows may have changed.
class MovieView {
 public:
  virtual ~MovieView() = default;
  virtual void Show(const MovieState& state) = 0;
};

class CPlayerControl final : public DuiLib::CDispatchObject {
 public:
  CPlayerControl(DuiLib::CActiveXUI* host, PlaybackOutput output);

  win::HRESULT Invoke(win::DISPID member, win::REFIID iid, win::LCID locale, win::WORD flags,
                      win::DISPPARAMS* params, win::VARIANT* result, win::EXCEPINFO* exception,
                      win::UINT* argError) override;

  // What a click on the movie's controls does.
  void PressPlayPause();
  void PressScreenButton();
  void PressOpen();
  void SeekTo(std::int64_t positionMs);
  void SetVolume(double volume);

  MovieState State() const;
  const Playback& GetPlayback() const { return *playback_; }
  // The view that draws the movie (null: none); it is shown the state at once.
  void SetView(std::unique_ptr<MovieView> view);

 private:
  ~CPlayerControl() override;
  void LoadMovie(const std::wstring& path);
  win::HRESULT Call(const std::wstring& request);
  void FireCommand(const std::wstring& command, const std::wstring& argument);
  void Refresh();
  static win::LRESULT NotifierProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam,
                                   win::LPARAM lParam);

  win::IDispatch* site_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<MovieView> view_;
  win::HWND notifier_ = nullptr;
  std::atomic<bool> refreshPosted_{false};
  bool loaded_ = false;
  std::uint32_t background_ = 0;
  bool offersNormalScreen_ = false;
  std::wstring path_;  // the file last asked for
};

// A factory for the kit (DuiLib::SetControlFactory) that makes controls playing into `output`.
DuiLib::ControlFactory MakePlayerFactory(PlaybackOutput output);
// Installs MakePlayerFactory(output) for kPlayerClassId.
void InstallPlayer(PlaybackOutput output = PlaybackOutput());

}  // namespace reelvia::player
