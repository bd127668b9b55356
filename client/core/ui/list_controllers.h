// What the main window asks of the four task lists it owns.
//
// The main window holds one controller per list (video upload, video download, conversion,
// photo upload) and calls them through these interfaces: at start-up (bind the list control,
// restore the rows), every 2 s from its timer job (store the rows), on tab changes (empty view,
// clear button), on command lines and dropped files (add), on "clear" and logout, and before
// it exits (busy or idle), and from the statistics thread when the upload-server
// configuration arrives. The lists themselves implement them on top of IListContorlUI
// (client/core/ui/duilist.h). A missing controller (null) counts as an empty, idle list.
//
// Threads: SaveTasks runs on the timer job's thread, IsIdle also on workers' threads (the
// "shutdown" notification), the configuration setters on the statistics thread; every other
// call comes from the user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/core/server_config.h"
#include "windowkit/uilib.h"

namespace core {

class IListController {
 public:
  virtual ~IListController() = default;
  // Gives the list its control in the main window's layout (null: none found).
  virtual void BindList(DuiLib::CListUI* list) = 0;
  virtual int GetCount() const = 0;
  // Stores the rows in the database (on the timer job's thread): the rows changed since the
  // last committed save, in one transaction that a failure rolls back whole
  // (IListContorlUI::SaveRows).
  virtual void SaveTasks() = 0;
  // No task of the list is running or waiting.
  virtual bool IsIdle() = 0;
  // Shows the empty view (`empty`) or the list with its own toolbar controls.
  virtual void ShowEmptyView(bool empty) = 0;
  // Removes the finished rows.
  virtual void ClearFinished() = 0;
  virtual void UpdateClearButton() = 0;
};

// CVideoUploadList.
class IVideoUploadList : public virtual IListController {
 public:
  // Restores the rows at start-up.
  virtual void Init() = 0;
  // Restores the member's rows after a login.
  virtual void Reload() = 0;
  // Paths, each followed by "|".
  virtual void AddFiles(const std::wstring& paths) = 0;
  // Stops every task (logout).
  virtual void StopAll() = 0;
  // The upload-server configuration: the add dialog's filter and the speed-test time.
  virtual void SetFileFilter(const std::wstring& dialogFilter) = 0;
  virtual void SetSpeedTestSeconds(long long seconds) = 0;
};

// CVideoDownloadList.
class IVideoDownloadList : public virtual IListController {
 public:
  virtual void Init() = 0;
  virtual void AddByUrl(const std::wstring& address) = 0;
};

// CVideoTransformList.
class IVideoTransformList : public virtual IListController {
 public:
  virtual void Init() = 0;
  // Paths, each followed by "|" (as the add dialog gives them).
  virtual void AddFilesFromDialog(const std::wstring& paths) = 0;
};

// CPhotoUploadList.
class IPhotoUploadList : public virtual IListController {
 public:
  // Restores the member's rows (start-up and after a login).
  virtual void LoadTasks() = 0;
  // Paths separated by "|"; "" opens the photo picker instead. With `showList` the list (not
  // its empty view) is shown.
  virtual void AddPhotos(const std::wstring& paths, bool showList) = 0;
  virtual void StopAll() = 0;
  // The upload-server configuration: the photo server and the add dialog's filter.
  virtual void SetPhotoServer(const PhotoServer& server) = 0;
  virtual void SetFileFilter(const std::wstring& dialogFilter) = 0;
};

// The four controllers of one main window.
struct ListControllers {
  std::unique_ptr<IVideoUploadList> upload;
  std::unique_ptr<IVideoDownloadList> download;
  std::unique_ptr<IVideoTransformList> transform;
  std::unique_ptr<IPhotoUploadList> photo;
};

// Makes the controllers with the main window's paint manager, so that each registers itself
// as a receiver of the main window's notifications. An empty factory makes none.
using ListFactory = std::function<ListControllers(DuiLib::CPaintManagerUI& owner)>;

}  // namespace core
