// The client's command-line vocabulary and the hand-over of a command line between instances.
//
// Command lines reach the running client from its own start, from the file manager's menu,
// from web pages through the kivoqiro: scheme and from the updater. One parser reads them all.
// The keys are case-sensitive and searched anywhere in the text, so a scheme prefix or the
// program path in front of them does not matter; only the first key found in this order acts:
//
//   "UpFile=" video paths separated by "|"   offered to the video upload list
//   "play="   the address of a play page      a download of that page (only for an address)
//   "picurl=" photo paths separated by "|"   offered to the photo upload list
//   "disable_by_updater"                      the main window is disabled
//
// A value runs from the end of its key's first occurrence to the next "&" or the end of the
// text; nothing else is removed, so quotes and blanks in that stretch stay. Lists drop empty
// pieces. A photo list with any piece acts, but a piece that is exactly "/" offers no path:
// "picurl=/" alone opens the photo list with nothing to add (the member then picks photos).
//
// "disable_by_updater" may come from anything that can start the client (a web page can open
// a kivoqiro: address), so it is obeyed only while the updater runs: while its marker event
// exists.
//
// A second instance hands its command line to the first in one WM_COPYDATA of 4,096 bytes:
// 2,048 UTF-16 units, zero-filled, holding the text and its terminating zero. A text that does
// not fit is not handed over (a cut text would name a wrong file). The receiver reads at most
// cbData bytes and stops at the first zero unit, whatever the sender put there.
//
// A file name need not be valid UTF-8 (a GBK name from an old archive): each byte that is not
// part of UTF-8 is held as the escape U+DC80 + byte (platform/utf8.h). Escapes cross as the
// lone UTF-16 surrogates they are and arrive as the same escapes, so PathToOs gives the first
// instance the very bytes the second was given. Other lone surrogates become U+FFFD.
#pragma once

#include <string>
#include <vector>

#include "client/core/instance_markers.h"
#include "client/core/statistics.h"
#include "platform/message.h"

namespace core {

// What a command line asks for.
struct CommandLineRequest {
  enum Kind { kNothing, kUploadVideos, kDownload, kUploadPhotos, kDisableByUpdater };
  Kind kind = kNothing;
  // kUploadVideos, kUploadPhotos: every path followed by "|"; kDownload: the address.
  std::wstring value;
};

// Reads the text by the rules above. `updaterRunning` answers whether the updater's marker
// exists; it is asked only when the text names "disable_by_updater" and no earlier key acted.
CommandLineRequest ParseCommandLine(const std::wstring& text, bool (*updaterRunning)());

// True while a live process holds the updater's marker event.
bool UpdaterIsRunning();

// What the main window does for each request (see CMainWnd::HandleCommandLine).
class ICommandLineTarget {
 public:
  virtual void UploadVideos(const std::wstring& paths) = 0;
  virtual void Download(const std::wstring& address) = 0;
  virtual void UploadPhotos(const std::wstring& paths) = 0;
  virtual void DisableByUpdater() = 0;
  virtual void PostStatistics(int code) = 0;
  virtual ~ICommandLineTarget() = default;
};

// Parses the text and carries the request out on `target`; answers 1 in every case. A request
// that acts is described on the debug output ("qiro: command line: upload videos a|b|").
int HandleCommandLine(const std::wstring& text, ICommandLineTarget& target,
                      bool (*updaterRunning)() = UpdaterIsRunning);

// ---- the hand-over ----

constexpr win::DWORD kCopyDataBytes = 4096;
constexpr size_t kCopyDataUnits = kCopyDataBytes / 2;

// The zero-filled 4,096-byte buffer (UTF-16LE) holding the text and its zero; empty when the
// text needs more than 2,047 units.
std::vector<char> BuildCopyDataBuffer(const std::wstring& text);
// The text of a received WM_COPYDATA: at most cbData bytes of UTF-16LE up to the first zero
// unit; "" for a missing structure or data.
std::wstring ReadCopyDataText(const win::COPYDATASTRUCT* data);

// A later instance's part (the marker exists): finds the first instance's window, brings it to
// the front and sends it `commandLine`, returning once its handler returned. False when there
// was no window or nothing was sent; the caller ends with 1 either way.
bool ForwardToFirstInstance(const std::wstring& commandLine);

}  // namespace core
