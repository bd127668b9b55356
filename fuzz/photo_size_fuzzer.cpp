// GraphicsMagick's size answer (client/transfer/photo_prepare.h): what `gm identify -format
// "%wx%h "` printed for a photo, which any file's header decides. The input is the tool's
// output; the parser gets what the reader keeps of it, the first 32 bytes up to a zero byte.
#include <string>

#include "client/transfer/photo_prepare.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string answer = qiro_fuzz::Bytes(data, size).substr(0, transfer::kToolAnswerBytes);
  answer = answer.substr(0, answer.find('\0'));
  int width = -1;
  int height = -1;
  const bool sized = transfer::ParsePhotoSize(answer, width, height);
  FUZZ_CHECK(sized == (width > 0 && height > 0));
  const std::string first = answer.substr(0, answer.find(' '));
  if (first.find('x') == std::string::npos) {
    FUZZ_CHECK(width == -1 && height == -1);  // nothing is written without an "x"
  } else {
    FUZZ_CHECK(width >= 0 && height >= 0);
  }
  return 0;
}
