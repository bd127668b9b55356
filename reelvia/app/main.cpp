// Reelvia: the FLV player. Started with a file to play, or with "register" to write the `.flv`
// association (reelvia/reelvia_app.h).
#include "platform/cmdline.h"
#include "reelvia/player/gtk/gtk_player.h"
#include "reelvia/player/player_control.h"
#include "reelvia/reelvia_app.h"
#include "windowkit/gtk/display.h"

namespace {

reelvia::CReelviaApp theApp;

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before GTK takes its own options out of the arguments.
  const std::wstring commandLine = win::ArgumentsOf(win::GetCommandLineW());
  if (DuiLib::SelectDisplayBackend(&argc, &argv) == DuiLib::DisplayBackend::kGtk) {
    reelvia::player::InstallGtkPlayer();
  } else {
    reelvia::player::InstallPlayer();
  }
  return theApp.Run(commandLine);
}
