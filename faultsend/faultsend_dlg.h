// CfaultsendDlg: the crash report dialog ("错误报告").
//
// It tells the member that the client crashed, offers a note (e-mail, QQ number, what they
// were doing) in the part below the buttons, which "提供更多信息" shows and hides, and counts 60
// seconds down. Controls by id:
//
//   1008 the seconds left          1003 check box: restart the client (checked at start)
//   1009 progress bar (0 to 100)   1000 "提供更多信息"  1001 "发送报告"  1002 "不发送"
//   1007 the group of the note     1004 e-mail  1005 QQ number  1006 description
//
// - Any button and the check box stop the countdown. When it reaches 0 with the check box set,
//   the client is restarted and the dialog ends as "不发送" does, unless an automatic restart
//   happened in the last 10 minutes (TakeAutomaticRestart); otherwise the dialog stays.
// - "发送报告": PackReport (the note and the packer started), the remote name (the archive's
//   file name), the upload on a worker thread (faultsend/upload.h), and, when the box is
//   checked, RestartClient at once. Both send buttons are disabled from then on. The worker
//   closes the dialog when it is done.
// - "不发送": restarts the client when the box is checked and ends the dialog (IDOK); the dump
//   stays where it is.
// - A close (the title bar, or the worker at its end) deletes the note, and the dump and the
//   archive when the upload completed (a failed one keeps them for another time); it waits up
//   to 4 s for the worker (a worker still busy then is asked to stop) and ends the dialog
//   (IDCANCEL).
#pragma once

#include <memory>
#include <string>

#include "faultsend/upload.h"
#include "windowkit/dialog.h"
#include "windowkit/label.h"

namespace faultsend {

class CfaultsendDlg : public DuiLib::CDialog {
 public:
  // `dumpPath`: the dump the client's crash handler wrote. The countdown starts at 60 and the
  // dialog collapsed (values of the process, set anew for each dialog).
  explicit CfaultsendDlg(const std::wstring& dumpPath, win::HWND parent = nullptr);
  ~CfaultsendDlg() override;

  // Takes the fields, writes the note and starts the packer; FALSE when the note cannot be
  // written or the packer cannot be started.
  win::BOOL PackReport();
  // Packs, names and starts the upload (UploadReportThread); see the top of this file.
  void SendReport();

  // The dialog's members, in the client's order.
  std::wstring m_dumpPath;
  std::wstring m_archivePath;
  std::wstring m_notePath;
  std::wstring m_remoteName;
  std::wstring m_email;
  std::wstring m_qq;
  std::wstring m_description;
  win::BOOL m_restart = win::TRUE;
  win::RECT m_collapsedRect{};
  win::RECT m_fullRect{};
  DuiLib::CControlUI* m_countdownLabel = nullptr;
  win::DWORD m_workerId = 0;
  win::HANDLE m_worker = nullptr;
  DuiLib::CProgressUI* m_progress = nullptr;

 protected:
  win::BOOL OnInitDialog() override;
  void DoDataExchange(DuiLib::CDataExchange* dx) override;
  win::BOOL OnCommand(win::WPARAM wParam, win::LPARAM lParam) override;
  void OnTimer(win::UINT_PTR id) override;
  void OnClose() override;
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

 private:
  void OnMoreInfo();
  void OnSend();
  void OnDontSend();
  void OnRestartCheck();
  void StopCountdown();
  // Keeps the window's place and width, with the full or the collapsed height.
  void ShowHeight(const win::RECT& shape);

  std::shared_ptr<UploadJob> job_;  // shared with the worker
  win::HANDLE packer_ = nullptr;    // started by PackReport, handed to the job
  bool sending_ = false;
};

}  // namespace faultsend
