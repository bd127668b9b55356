// The exports of Verbkit.so, the file manager's context-menu extension;
// launchers/common/com_server.map keeps every other symbol inside the library.
#include "launchers/common/com_exports.h"
#include "launchers/verbkit/verbkit.h"

LAUNCHERS_COM_SERVER_EXPORTS(verbkit)
