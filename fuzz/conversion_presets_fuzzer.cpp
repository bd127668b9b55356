// The conversion server's preset list (client/core/conversion_presets.h): the reply of
// get_climbl_convert_list, which comes over plain http. Its keys become file extensions and
// command values, its "a_channels" goes into FFmpeg's options and its retries hold the window,
// so whatever the reply holds, a taken list keeps only safe keys and channel counts, and the
// retries stay bounded. The input is a reply body; an object reply is also tried signed with
// the key, so that it gets past the signature check.
#include "client/core/conversion_presets.h"
#include "client/core/conversion_server.h"
#include "fuzz/fuzz_site.h"

namespace {

bool IsSafeKey(const std::wstring& key) {
  if (key.empty() || key.size() > 16) return false;
  for (wchar_t c : key) {
    const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                    (c >= L'0' && c <= L'9') || c == L'_' || c == L'-';
    if (!ok) return false;
  }
  return true;
}

void CheckReply(const std::string& body) {
  static core::LocalDb unopened;  // the store step fails quietly: nothing is written
  core::IServerConvert convert(unopened);
  constexpr int kUntouched = -7;
  int interval = kUntouched;
  const int answer = convert.TakePresetReply(body, &interval);
  FUZZ_CHECK(answer >= -1 && answer <= core::kMaxConversionRetries);
  FUZZ_CHECK(interval == kUntouched ||
             (interval >= 0 && interval <= core::kMaxConversionRetryGapMs));
  FUZZ_CHECK((answer == 0) == !convert.presets.empty());
  for (const auto& [container, sizes] : convert.presets) {
    FUZZ_CHECK(IsSafeKey(container));
    for (const auto& [size, preset] : sizes) {
      FUZZ_CHECK(IsSafeKey(size));
      FUZZ_CHECK(preset.formatKey == container && preset.sizeKey == size);
      FUZZ_CHECK(preset.a_channels.size() == 1 && preset.a_channels[0] >= L'1' &&
                 preset.a_channels[0] <= L'8');
    }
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
  return 0;
}
