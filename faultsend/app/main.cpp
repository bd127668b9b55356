// faultsend: the crash reporter. The client's crash handler starts it with the dump's path;
// it shows the crash report dialog and ends with it (faultsend/faultsend_app.h).
#include <curl/curl.h>

#include "faultsend/faultsend_app.h"
#include "windowkit/gtk/display.h"

namespace {

faultsend::CfaultsendApp theApp;

}  // namespace

int main(int argc, char** argv) {
  DuiLib::SelectDisplayBackend(&argc, &argv);
  curl_global_init(CURL_GLOBAL_ALL);
  const int code = theApp.Run(argc, argv);
  curl_global_cleanup();
  return code;
}
