// CfaultsendApp: the crash reporter's program object.
//
// InitInstance takes the command line (the arguments after the program's name, joined by
// blanks) as the dump's path. It must name an existing file whose text after the last "."
// is exactly "dmp"; otherwise the program ends at once, without a window. Then the dialog
// (faultsend_dlg.h) runs modally, and the program ends with it.
#pragma once

#include "windowkit/dialog.h"

namespace faultsend {

class CfaultsendApp : public DuiLib::CWinApp {
 public:
  win::BOOL InitInstance() override;
};

// Whether the command line names a dump the reporter takes (see above).
bool IsDumpArgument(const std::wstring& commandLine);

}  // namespace faultsend
