#include "client/core/net/curl_progress.h"

#include "client/core/progress.h"
#include "platform/thread.h"

namespace core {

int CurlTransferProgress(void* data, curl_off_t downloadTotal, curl_off_t downloadNow,
                         curl_off_t uploadTotal, curl_off_t uploadNow) {
  if (win::ThisThreadShouldStop()) return 1;
  auto* context = static_cast<TransferContext*>(data);
  if (!context || !context->progressCallback) return 0;
  return context->progressCallback(
      context->progressData, static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
      static_cast<double>(uploadTotal), static_cast<double>(uploadNow));
}

void SetTransferProgress(CURL* curl, TransferContext* context) {
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CurlTransferProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, context);
}

}  // namespace core
