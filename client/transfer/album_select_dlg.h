// CAlbumSelectDlg: the small modal window in which the member chooses the album that receives
// the photos being added, or creates a new album first ("album_selectdlg.xml").
//
//   CAlbumSelectDlg dialog(&mainWindowManager);
//   dialog.StartAlbumListThread();                  // before the window exists
//   dialog.Create(nullptr, L"album_select", WS_OVERLAPPEDWINDOW, 0);
//   dialog.CenterWindow();
//   if (dialog.ShowModal() == 1 && dialog.SelectedAlbumId() != 0) ...
//
// Page one ("pad_one") offers the combo "album_select" with the member's albums and the buttons
// "select_ok" (modal result 1, the chosen album), "close" (2, as Alt+F4) and "create_album"
// (page two, statistics 28). Page two ("pad_two") asks for a name, a description, the
// visibility ("access_rigth"; its item 1 asks for a password in "hlayout_password") and who may
// comment ("comment_rigth"); "create_ok" sends it (then page one, the list fetched again and
// statistics 31), "create_cancel" goes back. The window is 310 x 270, and 306 high while the
// password row shows.
//
// The albums come from the album host's "/album/api/albumsList.php" (the member's cookies) on a
// thread of the dialog's own. That thread shares only an AlbumListState with the dialog: it
// puts the parsed albums there and posts a message to the dialog's window, which fills the
// combo on its own thread ("windowinit" fills it too, when the list came first). The dialog's
// end marks the state closed: a thread still waiting for its reply then drops what it gets and
// touches nothing of the dialog, and the destructor never waits for the network. A new album is
// created with a GBK form POST to "/album/api/createAlbum.php" on the user-interface thread
// (within [http] ui_exchange_timeout_ms).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/ui/duiwnd.h"
#include "platform/wintypes.h"

namespace transfer {

struct AlbumEntry {
  int id = 0;
  std::wstring name;
};

// The album list reply: the root element's child elements are the albums, each with its id
// (first child element) and name (the element after it), both URL-encoded UTF-8 whose
// non-ASCII characters are three bytes long (core::DecodeUrlUtf8ToCString). An album is taken
// when both decode and the name, trimmed, is not empty. An empty text answers false and leaves
// `albums` alone; otherwise `albums` is replaced and the answer is true.
bool ParseAlbumList(const std::wstring& text, std::vector<AlbumEntry>& albums);

// What the dialog and its album-list thread share.
struct AlbumListState {
  std::mutex lock;
  std::vector<AlbumEntry> albums;
  bool arrived = false;        // a list came (and replaced albums)
  bool closed = false;         // the dialog is gone: the thread drops what it gets
  win::HWND window = nullptr;  // the dialog's window once it exists
  int generation = 0;          // of the latest thread; an older one's list is dropped
};

// The window's sizes.
constexpr int kAlbumDialogWidth = 310;
constexpr int kAlbumDialogHeight = 270;
constexpr int kAlbumDialogPasswordHeight = 306;
// Posted by the album-list thread when its list is in the state.
constexpr win::UINT kAlbumListArrived = win::WM_USER + 101;

class CAlbumSelectDlg : public uibase::CDUIWnd {
 public:
  // `mainManager`: where the dialog's statistics go (the main window's paint manager; null for
  // none).
  explicit CAlbumSelectDlg(DuiLib::CPaintManagerUI* mainManager = nullptr);
  // Lets go of the album-list thread without waiting for it, then the window goes.
  ~CAlbumSelectDlg() override;

  core::LRESULT OnCreate(core::UINT uMsg, core::WPARAM wParam, core::LPARAM lParam,
                         bool& bHandled) override;
  core::LRESULT HandleCustomMessage(core::UINT uMsg, core::WPARAM wParam, core::LPARAM lParam,
                                    bool& bHandled) override;
  void OnFinalMessage(core::HWND hwnd) override;
  void Notify(DuiLib::TNotifyUI& msg) override;

  // Starts the album-list thread (a running one is let go of: its list will be dropped).
  void StartAlbumListThread();
  // The creation request; true when the album was created.
  bool CreateAlbum();
  // 0: the album page; 1: the creation page.
  void ShowCreatePage(int page);
  // The albums of the state into the combo, the first one selected; nothing without albums.
  void FillAlbumCombo();

  std::int64_t SelectedAlbumId() const { return selectedAlbumId_; }
  std::vector<AlbumEntry> Albums();

 private:
  DuiLib::CControlUI* Find(const wchar_t* name);
  bool PasswordChosen();
  void SetHeight(int height);
  void ApplyComboBorder();
  void SendStatistics(int code);

  DuiLib::CPaintManagerUI* mainManager_;
  std::shared_ptr<AlbumListState> state_;
  win::HANDLE listThread_ = nullptr;
  std::int64_t selectedAlbumId_ = 0;
};

// The album-list threads that have not ended yet (tests wait for them).
int RunningAlbumListThreads();

}  // namespace transfer
