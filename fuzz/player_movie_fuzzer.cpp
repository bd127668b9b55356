// What the FLV player's control reads: the movie files it loads (ReadSwf) and the requests its
// container sends (ParseExternalCall), and the window's requests (MakeExternalRequest), whose
// argument is a file's path. Input: the bytes of a movie file, also read as a request's text;
// its first line is also the argument of a request the window makes.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"
#include "reelvia/player/external_call.h"
#include "reelvia/player/swf.h"
#include "reelvia/shockwave_flash.h"

namespace {

void CheckMovie(const std::string& bytes) {
  reelvia::player::SwfMovie movie;
  movie.frameCount = -1;
  if (reelvia::player::ReadSwf(bytes, &movie)) {
    FUZZ_CHECK(movie.version > 0 && movie.frameCount >= 0);
    FUZZ_CHECK(movie.hasBackground || movie.background == 0);
    FUZZ_CHECK(movie.background <= 0xFFFFFF);
  } else {
    FUZZ_CHECK(movie.frameCount == -1);  // a refused file leaves the movie as it was
  }
}

void CheckRequest(const std::string& bytes) {
  reelvia::player::ExternalCall call;
  call.name = L"untouched";
  if (reelvia::player::ParseExternalCall(win::detail::FromUtf8(bytes), &call)) {
    FUZZ_CHECK(!call.name.empty());
  } else {
    FUZZ_CHECK(call.name == L"untouched" && call.arguments.empty());
  }
}

// A file's full path (what the window plays) reaches the movie as it stands, whatever
// characters it holds (control characters aside, which XML does not carry).
void CheckRoundTrip(const std::string& line) {
  const std::wstring path = L"/" + win::detail::FromUtf8(line);
  for (wchar_t c : path) {
    if (c < 0x20) return;
  }
  reelvia::player::ExternalCall call;
  FUZZ_CHECK(reelvia::player::ParseExternalCall(
      reelvia::MakeExternalRequest(L"c2s_playMovie", path), &call));
  FUZZ_CHECK(call.name == L"c2s_playMovie");
  FUZZ_CHECK(call.arguments == std::vector<std::wstring>{path});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  CheckMovie(bytes);
  CheckRequest(bytes);
  CheckRoundTrip(qiro_fuzz::FirstLineAndRest(bytes).first);
  return 0;
}
