// The progress callback of the client's libcurl transfers: every transfer ends on a stop of
// the thread that runs it, also while it only waits (to connect, for a greeting or for a
// reply), when no read or write callback of its own is called.
//
// libcurl calls the progress callback about once a second while a transfer waits and more
// often while data moves, so a stopped thread's transfer ends within about a second, where
// its reply time-out alone could take minutes.
#pragma once

#include <curl/curl.h>

namespace core {

struct TransferContext;

// libcurl's transfer-info callback (CURLOPT_XFERINFOFUNCTION). `data` is a TransferContext or
// null: 1 (the transfer ends with CURLE_ABORTED_BY_CALLBACK) once a stop was requested for
// the calling thread; otherwise the context's own progress callback decides, in its classic
// form (0, go on, without one).
int CurlTransferProgress(void* data, curl_off_t downloadTotal, curl_off_t downloadNow,
                         curl_off_t uploadTotal, curl_off_t uploadNow);

// Sets CurlTransferProgress on the handle with `context` (null: the stop check alone).
void SetTransferProgress(CURL* curl, TransferContext* context);

}  // namespace core
