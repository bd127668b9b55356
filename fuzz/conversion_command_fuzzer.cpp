// The conversion server's command for one file (client/media/transform_task.h): the reply of
// get_climbl_convert_cmd, which comes over plain http and whose two texts become FFmpeg's and
// MP4Box's arguments. Whatever the reply holds, a command is taken only when both texts pass
// their checks, FFmpeg's never names another input, and the retries stay bounded. The input is
// a reply body; an object reply is also tried signed with the key.
#include "client/core/conversion_server.h"
#include "client/media/conversion_commands.h"
#include "client/media/transform_task.h"
#include "fuzz/fuzz_site.h"
#include "platform/cmdline.h"

namespace {

void CheckReply(const std::string& body) {
  std::wstring trans = L"untouched";
  std::wstring normalize = L"untouched";
  constexpr int kUntouched = -7;
  int interval = kUntouched;
  const int answer = media::TakeConvertCommandReply(body, &trans, &normalize, &interval);
  FUZZ_CHECK(answer >= -1 && answer <= core::kMaxConversionRetries);
  FUZZ_CHECK(interval == kUntouched ||
             (interval >= 0 && interval <= core::kMaxConversionRetryGapMs));
  if (answer != 0) {
    FUZZ_CHECK(trans == L"untouched" && normalize == L"untouched");
    return;
  }
  FUZZ_CHECK(media::AcceptServerFFmpegOptions(trans));
  FUZZ_CHECK(media::AcceptServerMp4BoxOptions(normalize));
  for (const std::wstring& word : win::SplitArguments(trans)) FUZZ_CHECK(word != L"-i");
  for (const std::wstring& word : win::SplitArguments(normalize)) {
    FUZZ_CHECK(!word.empty() && word[0] == L'-');
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qiro_fuzz::UseFuzzSiteIni();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  qiro_fuzz::CheckAsSentAndResigned(bytes, CheckReply);
  // The options alone, as a server text.
  media::AcceptServerFFmpegOptions(win::detail::FromUtf8(bytes));
  return 0;
}
