// updater: the program of the program folder that the client starts at every start. It offers
// a newer version of the update host, downloads and tests the package and runs it
// (updater/win_main.h).
#include <string>
#include <vector>

#include "platform/cmdline.h"
#include "platform/utf8.h"
#include "platform/window.h"
#include "updater/win_main.h"
#include "windowkit/gtk/display.h"

int main(int argc, char** argv) {
  DuiLib::SelectDisplayBackend(&argc, &argv);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(win::detail::FromUtf8(argv[i]));
  return updater::WinMain(nullptr, nullptr, win::BuildCommandLine(arguments), win::SW_SHOWNORMAL);
}
