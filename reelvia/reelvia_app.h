// CReelviaApp: the FLV player's program object.
//
// The command line is the text after the program's name, exactly as the program was started
// with it (win::ArgumentsOf(win::GetCommandLineW())):
//   - "register" (exactly so; "REGISTER" is a file name) writes the association
//     (association.h) and ends without a window;
//   - anything else writes the association too, and is the file to play (empty: none) in the
//     player's window (reelvia_dlg.h), which runs until it is closed. A text that begins with
//     a double quote loses it, and its last character when that is a double quote too, so
//     "a  b.flv" in quotes and a path with blanks left unquoted both name the file.
#pragma once

#include <string>

#include "windowkit/dialog.h"

namespace reelvia {

class CReelviaApp : public DuiLib::CWinApp {
 public:
  // Always FALSE: the program ends when the dialog ends.
  win::BOOL InitInstance() override;
  // The association for the running program's own path.
  static void RegisterFlvAssociation();
};

// The file a command line names (see above); "" for none.
std::wstring FilePathOf(const std::wstring& commandLine);

}  // namespace reelvia
