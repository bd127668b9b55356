// CPaintManagerUI: one window's control tree, its notifications and its message handling.
//
// Set-up, once per process: SetInstance, SetResourcePath (the folder of the skin) and
// SetResourceZip (the skin archive inside it, e.g. "qiroRes.ui"); layouts and images are then
// read from that archive (or, without one, from files under the resource path). A window then
// Init's its paint manager with its handle, builds a layout with CDialogBuilder, installs the
// root with AttachDialog and registers its receivers with AddNotifier. The window procedure
// hands every message to MessageHandler, which lays out and paints (WM_PAINT), turns mouse and
// key messages into control events ("click", "selectchanged", "itemclick", "setfocus", ...)
// and sends "windowinit" (sender: the root) at the first paint after AttachDialog.
//
// Notifications (SendNotify) are synchronous: before SendNotify returns, every receiver runs,
// in the order of registration, on the caller's thread; a worker that sends runs the
// receivers itself. Receivers may be added and removed from any thread, also while sends run:
// a receiver added during a send gets the sends that start after it was added; RemoveNotifier
// returns only when no call of that receiver is running on another thread, so a receiver may
// be destroyed once RemoveNotifier returned (a receiver may also remove itself while it runs).
// Do not hold a lock in RemoveNotifier that the receiver takes in Notify (a CKitLock
// included).
//
// Controls removed from a tree that has a paint manager are destroyed later, on the window's
// thread after the message being handled (so a click handler may remove the row it came
// from), or at the latest with the paint manager.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/message.h"
#include "platform/window.h"
#include "windowkit/backend.h"
#include "windowkit/kit_types.h"

namespace DuiLib {

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
  ~CPaintManagerUI();

  // ---- process-wide set-up ----
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  // The folder of the running program, with a trailing '/'.
  static std::wstring GetInstancePath();
  // The skin folder; a trailing '/' is added when missing.
  static void SetResourcePath(const std::wstring& path);
  static std::wstring GetResourcePath();
  // The skin archive's file name inside the resource path; empty reads plain files.
  static void SetResourceZip(const std::wstring& zipName);
  static std::wstring GetResourceZip();
  // Reads a skin file (a layout or an image) by its name inside the skin ('/' or '\'
  // separated, compared without case inside the archive). False with a reason when missing.
  static bool LoadResource(const std::wstring& name, std::string& bytes,
                           std::wstring* error = nullptr);
  // Runs the calling thread's message loop until its quit message.
  static void MessageLoop();
  // Offers a queued message to the pre-message filters of the paint managers whose window is
  // the message's window or one of its parents; true when one of them handled it (the loop
  // then neither translates nor dispatches it). Also moves the focus on Tab.
  static bool TranslateMessage(const win::MSG* msg);

  // Calls `observer` on the window's thread each time a paint manager has sent "windowinit"
  // and laid the tree out (for test drivers that act on windows as they appear); null stops.
  static void SetWindowInitObserver(std::function<void(CPaintManagerUI&)> observer);

  // The paint manager Init'ed with this window, or null.
  static CPaintManagerUI* FromWindow(HWND hwnd);

  // ---- the window ----
  void Init(HWND hwnd);
  HWND GetPaintWindow() const;
  win::HDC GetPaintDC() const;
  POINT GetMousePos() const;
  SIZE GetClientSize() const;
  SIZE GetInitSize() const;
  // The window's first size from the layout; resizes the window while no root is attached.
  void SetInitSize(int cx, int cy);
  // Margins of the sizing edges, from the window's border inwards.
  RECT GetSizeBox() const;
  void SetSizeBox(const RECT& box);
  // The caption strip: left, right and bottom are insets from the left edge, the right edge
  // and the top edge; top is its top.
  RECT GetCaptionRect() const;
  void SetCaptionRect(const RECT& caption);
  SIZE GetRoundCorner() const;
  void SetRoundCorner(int cx, int cy);
  SIZE GetMinInfo() const;
  void SetMinInfo(int cx, int cy);
  SIZE GetMaxInfo() const;
  void SetMaxInfo(int cx, int cy);

  // ---- fonts and default attributes of the skin ----
  void AddFont(int id, const TFontInfo& font, bool isDefault = false);
  // The font of an id; the default font for an unknown id (or -1).
  TFontInfo GetFont(int id) const;
  TFontInfo GetDefaultFont() const;
  void AddDefaultAttributeList(const std::wstring& controlTag, const std::wstring& list);
  std::wstring GetDefaultAttributeList(const std::wstring& controlTag) const;

  // ---- the control tree ----
  // Installs the root, which the paint manager owns from then on (the previous tree is
  // destroyed later); false for null. "windowinit" follows at the next paint.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const;
  // Forgets a subtree: its names, focus, capture, hover, option groups and timers.
  void ReapObjects(CControlUI* control);
  // The first-registered control of that name still in the tree, or null.
  CControlUI* FindControl(const std::wstring& name) const;
  // The innermost visible, mouse-enabled control at a client point, or null.
  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindSubControlByName(CControlUI* parent, const std::wstring& name) const;
  CControlUI* FindSubControlByPoint(CControlUI* parent, POINT pt) const;
  // The index-th control (in tree order) of a class name (e.g. "ButtonUI"), or null.
  CControlUI* FindSubControlByClass(CControlUI* parent, const std::wstring& className,
                                    int index = 0) const;

  // ---- focus ----
  CControlUI* GetFocus() const;
  // Moves the keyboard focus: "killfocus" goes to the control that loses it, then "setfocus"
  // to the one that gets it (a visible, enabled control of this tree; null only removes it).
  void SetFocus(CControlUI* control);
  // Tab: the next (or previous) visible, enabled tab stop; false when there is none.
  bool SetNextTabControl(bool forward = true);

  // ---- option groups ----
  bool AddOptionGroup(const std::wstring& group, CControlUI* option);
  std::vector<CControlUI*> GetOptionGroup(const std::wstring& group) const;
  void RemoveOptionGroup(const std::wstring& group, CControlUI* option);

  // ---- notifications ----
  // False when the receiver is null or already registered.
  bool AddNotifier(INotifyUI* notifier);
  // False when it was not registered. See the top of this file for running calls.
  bool RemoveNotifier(INotifyUI* notifier);
  // Fills in the time stamp and the mouse position and calls every receiver (synchronous;
  // `async` is accepted and the call is synchronous all the same).
  void SendNotify(TNotifyUI& msg, bool async = false);
  void SendNotify(CControlUI* sender, const std::wstring& type, WPARAM wParam = 0,
                  LPARAM lParam = 0, bool async = false);

  // ---- message filters ----
  bool AddPreMessageFilter(IMessageFilterUI* filter);
  bool RemovePreMessageFilter(IMessageFilterUI* filter);
  bool AddMessageFilter(IMessageFilterUI* filter);
  bool RemoveMessageFilter(IMessageFilterUI* filter);
  // The pre-message filters, then the kit's own key handling (Tab).
  bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // The kit's handling of a window message: true when it handled it (lRes is the answer).
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

  // ---- control timers (UIEVENT_TIMER to the control) ----
  bool SetTimer(CControlUI* control, UINT timerId, UINT elapse);
  bool KillTimer(CControlUI* control, UINT timerId);
  void KillTimer(CControlUI* control);

  // ---- layout and painting ----
  // Asks for a repaint of part of the window.
  void Invalidate(const RECT& rc);
  // Asks for a new layout at the next paint.
  void NeedUpdate();
  bool IsUpdateNeeded() const;
  // Lays the tree out in the window's client area now, when a layout is due.
  void DoLayout();
  // How many times the window was painted (WM_PAINT handled).
  unsigned GetPaintCount() const;

  // ---- used by the controls ----
  void RegisterControl(CControlUI* control);
  void UnregisterControl(CControlUI* control);
  void RenameControl(CControlUI* control, const std::wstring& oldName);
  // Drops the focus without notifications (the control is being hidden or destroyed).
  void DropFocus(CControlUI* control);
  // Destroys a removed control later (see the top of this file).
  void AddDelayedCleanup(CControlUI* control);

 private:
  struct NotifierEntry;
  struct TimerEntry {
    CControlUI* control;
    UINT localId;
    UINT_PTR windowId;
  };

  bool RunFilters(std::vector<IMessageFilterUI*> CPaintManagerUI::*list, UINT uMsg, WPARAM wParam,
                  LPARAM lParam, LRESULT& lRes);
  void DeliverEvent(CControlUI* control, int type, POINT pt, WPARAM wParam, LPARAM lParam,
                    wchar_t key = 0);
  void FlushDelayedCleanup();
  void Paint();
  bool IsOwnControl(CControlUI* control) const;

  std::atomic<HWND> hwnd_{nullptr};
  // Guarded by the kit lock.
  win::HDC dc_ = nullptr;
  CControlUI* root_ = nullptr;
  CControlUI* focus_ = nullptr;
  CControlUI* eventClick_ = nullptr;
  CControlUI* eventKey_ = nullptr;
  CControlUI* hover_ = nullptr;
  POINT mouse_{};
  SIZE initSize_{};
  RECT sizeBox_{};
  RECT caption_{};
  SIZE roundCorner_{};
  SIZE minInfo_{};
  SIZE maxInfo_{};
  bool updateNeeded_ = false;
  bool firstLayout_ = true;
  SIZE lastLayoutSize_{-1, -1};
  unsigned paintCount_ = 0;
  int handlerDepth_ = 0;
  std::unordered_map<std::wstring, std::vector<CControlUI*>> names_;
  std::map<std::wstring, std::vector<CControlUI*>> optionGroups_;
  std::map<int, TFontInfo> fonts_;
  TFontInfo defaultFont_;
  std::map<std::wstring, std::wstring> defaultAttributes_;
  std::vector<TimerEntry> timers_;
  UINT_PTR nextTimerId_ = 0x1000;
  std::vector<CControlUI*> delayedCleanup_;

  // Receivers and filters, guarded by listMutex_.
  mutable std::mutex listMutex_;
  std::condition_variable listChanged_;
  std::vector<std::shared_ptr<NotifierEntry>> notifiers_;
  std::vector<IMessageFilterUI*> preMessageFilters_;
  std::vector<IMessageFilterUI*> messageFilters_;
};

}  // namespace DuiLib
