// A second process for the tests of named events.
//
//   named_peer FOLDER hold NAME      creates the event, prints "ready", then waits for its end
//                                    (stdin closed, or killed)
//   named_peer FOLDER set NAME       opens the event and sets it
//   named_peer FOLDER wait NAME MS   opens the event and waits for it at most MS milliseconds
//
// Exit codes: 0 done (for wait: signalled), 1 wait timed out, 2 the event does not exist,
// 3 anything else.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/handle.h"
#include "platform/named.h"
#include "platform/sync.h"

namespace {

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 3;
  win::SetPrivateRuntimeFolder(argv[1]);
  const std::string command = argv[2];
  const std::wstring name = Widen(argv[3]);

  if (command == "hold") {
    win::HANDLE event = win::CreateEvent(nullptr, win::TRUE, win::FALSE, name.c_str());
    if (!event) return 3;
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    win::CloseHandle(event);
    return 0;
  }

  win::HANDLE event = win::OpenEvent(win::EVENT_ALL_ACCESS, win::FALSE, name.c_str());
  if (!event) return 2;
  int code = 3;
  if (command == "set") {
    code = win::SetEvent(event) ? 0 : 3;
  } else if (command == "wait" && argc >= 5) {
    const win::DWORD result =
        win::WaitForSingleObject(event, static_cast<win::DWORD>(std::atoi(argv[4])));
    code = result == win::WAIT_OBJECT_0 ? 0 : result == win::WAIT_TIMEOUT ? 1 : 3;
  }
  win::CloseHandle(event);
  return code;
}
