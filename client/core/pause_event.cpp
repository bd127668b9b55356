#include "client/core/pause_event.h"

#include "platform/sync.h"
#include "platform/thread.h"

namespace core {

PauseEvent::PauseEvent()
    : pause_(win::CreateEvent(nullptr, win::TRUE, win::FALSE, nullptr)),
      run_(win::CreateEvent(nullptr, win::TRUE, win::TRUE, nullptr)) {}

PauseEvent::~PauseEvent() {
  if (pause_) win::CloseHandle(pause_);
  if (run_) win::CloseHandle(run_);
}

void PauseEvent::Set() {
  win::SetEvent(pause_);
  win::ResetEvent(run_);
}

void PauseEvent::Reset() {
  win::ResetEvent(pause_);
  win::SetEvent(run_);
}

bool PauseEvent::IsSet() const { return win::WaitForSingleObject(pause_, 0) == win::WAIT_OBJECT_0; }

bool PauseEvent::WaitWhileSet() const {
  while (IsSet()) {
    if (win::WaitForSingleObject(run_, kParkLookMs) == win::WAIT_STOPPED ||
        win::ThisThreadShouldStop()) {
      return false;
    }
  }
  return !win::ThisThreadShouldStop();
}

}  // namespace core
