// CReelviaDlg: the player's window ("FLV 播放器"), a dialog over the window kit
// (windowkit/dialog.h) that hosts the movie player control (CShockwaveFlash, control 1000)
// over its whole client area, under its menu.
//
// How it runs: OnInitDialog sets the icon and the menu, accepts dropped files, writes the two
// movies of the program (player.swf and site_2010_qiro.swf) into the temporary folder, loads
// the player movie into the control and keeps the window hidden. Timer 0 (1000 ms) fits the
// control to the client area, takes the first-show placement and shows the window; with a
// file to play it starts timer 1 (800 ms), which plays it (PlayFile): about 1.8 s after the
// start, when the movie is ready.
//
// Menu 144:
//   文件  32787 打开文件 (OpenFileDialog), ---, 32776 退出 (ends the dialog)
//   显示  32780 全屏显示 (full screen, and "c2s_fullScreen" to the movie), 32797 原始大小 (the
//         first-show placement again), 32796 双倍大小 (twice the first-show size, centred),
//         ---, 32782 前端显示 (top-most on and off, the item checked to match)
//   功能  32790 上传本视频到<brand> (greyed until a file plays; opens the upload page),
//         32799 关联FLV文件 (writes the association), 32791 <brand>首页 (opens the home page)
// The two pages open as the browser's program "IEXPLORE.EXE" with their address does
// (platform/shell.h): the member host's /my/index.php?action=upload&do=qiroupload, and
// core::SiteConfig::HomePageUrl(); <brand> is site.ini's [site] brand.
//
// Keys: Escape leaves full screen (and asks the movie for "c2s_normalScreen"); it never closes
// the window. Return does nothing, Tab is swallowed. The close of the title bar (SC_CLOSE, or
// WM_CLOSE from the desktop's title bar) ends the dialog. The movie's FSCommand events:
// "fullScreen" and "normalScreen" switch full screen, "openFile" with "test" opens the file
// dialog; the rest is ignored.
//
// Full screen takes the thick and the dialog frame out of the style (on a display the title
// bar goes with them), puts the window at (-1, -1) with the screen's size plus 2 pixels each
// way, the control exactly over the screen, removes the menu and asks the movie for
// "c2s_showNormalBtn"; leaving it puts the frames, the placement and the menu back and asks for
// "c2s_showFullBtn".
#pragma once

#include <string>

#include "platform/window.h"
#include "reelvia/shockwave_flash.h"
#include "windowkit/dialog.h"

namespace reelvia {

// The program's resources: the icon, the menu and the two movies (of type "FLV_PLAYER").
constexpr win::WORD kIconResource = 152;
constexpr win::WORD kMenuResource = 144;
constexpr win::WORD kPlayerMovieResource = 158;
constexpr win::WORD kSkinMovieResource = 159;
inline constexpr const wchar_t* kMovieResourceType = L"FLV_PLAYER";

constexpr int kFlashControlId = 1000;
constexpr win::UINT kMenuOpen = 32787;
constexpr win::UINT kMenuExit = 32776;
constexpr win::UINT kMenuFullScreen = 32780;
constexpr win::UINT kMenuOriginalSize = 32797;
constexpr win::UINT kMenuDoubleSize = 32796;
constexpr win::UINT kMenuTopmost = 32782;
constexpr win::UINT kMenuUpload = 32790;
constexpr win::UINT kMenuAssociate = 32799;
constexpr win::UINT kMenuHomePage = 32791;

constexpr win::UINT_PTR kShowTimer = 0;
constexpr win::UINT kShowDelayMs = 1000;
constexpr win::UINT_PTR kPlayTimer = 1;
constexpr win::UINT kPlayDelayMs = 800;

// The window's title while nothing plays, and its start before a file's name.
inline constexpr const wchar_t* kTitle = L"FLV 播放器";
inline constexpr const wchar_t* kPlayingTitle = L"FLV 播放器 --- ";

// The smallest size the window can be dragged to.
constexpr int kMinTrackWidth = 516;
constexpr int kMinTrackHeight = 477;

// The temporary folder and the name ("" when the private temporary folder is refused).
std::wstring GetTempFilePath(const std::wstring& name);
// Writes the resource's bytes to the file (created anew) when the file does not exist or
// `overwrite` is set; false when the resource is missing or the write fails.
bool ExtractResourceToFile(win::WORD id, const wchar_t* type, const std::wstring& path,
                           bool overwrite);
// The text after the last '.' of the file name; "" when it has none.
std::wstring GetFileExtension(const std::wstring& path);
// The file name: the text after the last separator, the whole text when there is none.
std::wstring GetFileName(const std::wstring& path);

class CReelviaDlg : public DuiLib::CDialog {
 public:
  // `filePath`: the file to play once the window shows (empty: none).
  explicit CReelviaDlg(std::wstring filePath, win::HWND parent = nullptr);
  ~CReelviaDlg() override;

  void PlayFile(const std::wstring& path);
  void SetFullScreen(bool on);
  void OpenFileDialog();

  // The members, in the client's order.
  win::HICON m_hIcon = nullptr;
  win::HMENU m_menu = nullptr;
  CShockwaveFlash m_flash;
  std::wstring m_playerMoviePath;
  std::wstring m_skinMoviePath;
  win::WINDOWPLACEMENT m_firstShowPlacement;
  win::WINDOWPLACEMENT m_fullScreenPlacement;
  bool m_fullScreen = false;
  bool m_topMost = false;
  std::wstring m_filePath;

 protected:
  win::BOOL OnInitDialog() override;
  win::BOOL OnCommand(win::WPARAM wParam, win::LPARAM lParam) override;
  void OnOK() override;
  void OnCancel() override;
  void OnTimer(win::UINT_PTR id) override;
  win::BOOL PreTranslateMessage(win::MSG* msg) override;
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

  void OnFSCommand(const std::wstring& command, const std::wstring& argument);
  void OnDropFiles(win::HDROP drop);
  void OnMenuOriginalSize();
  void OnMenuDoubleSize();
  void OnMenuTopmost();
  void OnMenuUpload();
  void OnMenuHomePage();

 private:
  // The control over the client area (or over `rect`, client coordinates).
  void FitFlashToClient();
  void MoveFlash(const win::RECT& rect);
  void Request(const std::wstring& function, const std::wstring& argument = L"");
};

}  // namespace reelvia
