// The exports of npdorvo.so, the browser plug-in; npdorvo.map keeps every other symbol inside
// the library.
#include "launchers/npdorvo/plugin.h"

extern "C" {

NPError NP_GetEntryPoints(NPPluginFuncs* functions) { return npdorvo::GetEntryPoints(functions); }
NPError NP_Initialize(NPNetscapeFuncs* browser) { return npdorvo::Initialize(browser); }
NPError NP_Shutdown() { return npdorvo::Shutdown(); }
const char* NP_GetMIMEDescription() { return npdorvo::GetMIMEDescription(); }

}  // extern "C"
