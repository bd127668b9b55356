// The exports of Navbridge.so, the object that pages create in the browser;
// launchers/common/com_server.map keeps every other symbol inside the library.
#include "launchers/common/com_exports.h"
#include "launchers/navbridge/script_callable.h"

LAUNCHERS_COM_SERVER_EXPORTS(navbridge)
