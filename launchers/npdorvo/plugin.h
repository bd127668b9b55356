// npdorvo: the plug-in for the browsers that load NPAPI plug-ins. A page embeds it with its
// MIME type and scripts its object: IsInstall tells whether the client's scheme kivoqiro is
// registered, and CallQiro hands a kivoqiro: address (or a web address) to the shell, which
// starts the client or reaches the running one. It draws nothing, takes no streams and keeps
// no state besides the browser's table and two method identifiers.
//
// Only pages of the site may hand the client an address: the page's address, asked of the
// browser as the window object's location.href, must be http or https on the site's domain
// or a host below it (launchers/common/site.h). From any other page (or when the browser does
// not tell the address) a kivoqiro: address is refused: the call answers false, which the page
// sees as a script error; a web address still opens in the browser.
//
// The library npdorvo.so exports the four entry points (exports.cpp); this static library holds
// the logic, which tests drive in-process with the browser of launchers/testing.
#pragma once

#include "launchers/npdorvo/npapi.h"

namespace npdorvo {

inline constexpr const char* kMimeType = "application/x-kivoqiroplugin";
inline constexpr const char* kPluginName = "npdorvos";
inline constexpr const char* kPluginDescription = "plugin for not IE";

// The entry points (exports.cpp hands them out as NP_GetEntryPoints, NP_Initialize,
// NP_Shutdown and NP_GetMIMEDescription).
NPError GetEntryPoints(NPPluginFuncs* functions);
NPError Initialize(NPNetscapeFuncs* browser);
NPError Shutdown();
const char* GetMIMEDescription();

// The plug-in functions of the table.
NPError NPP_New(NPMIMEType type, NPP instance, std::uint16_t mode, std::int16_t argc, char* argn[],
                char* argv[], NPSavedData* saved);
NPError NPP_Destroy(NPP instance, NPSavedData** save);
NPError NPP_SetWindow(NPP instance, NPWindow* window);
NPError NPP_NewStream(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable,
                      std::uint16_t* streamType);
NPError NPP_DestroyStream(NPP instance, NPStream* stream, NPReason reason);
std::int16_t NPP_HandleEvent(NPP instance, void* event);
NPError NPP_GetValue(NPP instance, NPPVariable variable, void* value);

// One instance's private data: it fetches the two method identifiers when made.
class PluginInstance {
 public:
  explicit PluginInstance(NPP instance);
  virtual ~PluginInstance() = default;
  NPP Instance() const { return instance_; }

 private:
  NPP instance_;
};

// The scripting object: the interface's object header and the instance it belongs to.
struct ScriptablePluginObject : NPObject {
  NPP instance;
};

// Whether the client's scheme has an open command in the registry.
bool SchemeIsRegistered();

}  // namespace npdorvo
