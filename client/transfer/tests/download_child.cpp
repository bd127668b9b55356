// A download in a process of its own whose files may grow to a given size only, as on a full
// disk: transfer_download_child ADDRESS LOCAL_PATH MAX_FILE_BYTES. SIGXFSZ is ignored, so a
// write past the limit fails with EFBIG instead of ending the process. Prints "<code> <errno>"
// (DownloadFileResumable's answer and DownloadHandle::writeError). The retries' waits run on a
// manual clock.
#include <signal.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>

#include "client/transfer/http_download.h"
#include "platform/codepage.h"
#include "platform/sync.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::signal(SIGXFSZ, SIG_IGN);
  const rlim_t limit = std::strtoull(argv[3], nullptr, 10);
  const rlimit fileSize{limit, limit};
  if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 3;
  win::ManualClock clock;
  win::ScopedClock scoped(clock);
  core::TransferContext context;
  context.remotePath = win::Utf8ToWide(argv[1]);
  context.localPath = win::Utf8ToWide(argv[2]);
  transfer::DownloadHandle handle;
  const int code = transfer::DownloadFileResumable(&context, handle);
  std::printf("%d %d\n", code, handle.writeError);
  return 0;
}
