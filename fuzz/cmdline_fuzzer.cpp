// Command texts split by the CommandLineToArgvW rules and rebuilt (platform/cmdline.h): the
// text of a page's kivoqiro: address arrives here. Splitting a rebuilt text gives the same
// arguments back, and the C and C++ forms of the split agree.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/cmdline.h"
#include "platform/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The system gives a command text as bytes; up to a zero, as a C text ends.
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  const std::wstring text = win::detail::FromUtf8(bytes.substr(0, bytes.find('\0')));

  const std::vector<std::wstring> argv = win::SplitCommandLine(text);
  if (!text.empty()) {
    int count = -1;
    win::LPWSTR* block = win::CommandLineToArgvW(text.c_str(), &count);
    FUZZ_CHECK(block != nullptr);
    if (block) {
      // A blank text gives one empty program name here and no arguments in the C++ form.
      const bool blank = argv.empty();
      FUZZ_CHECK(count == (blank ? 1 : static_cast<int>(argv.size())));
      for (int i = 0; i < count && !blank; ++i) FUZZ_CHECK(argv[i] == block[i]);
      FUZZ_CHECK(block[count] == nullptr);
      win::LocalFree(block);
    }
  }
  if (!argv.empty()) {
    FUZZ_CHECK(win::SplitCommandLine(win::BuildCommandLine(argv)) == argv);
  }

  // Parameter texts (no program name): each argument quoted and joined splits back.
  const std::vector<std::wstring> arguments = win::SplitArguments(text);
  std::wstring joined;
  for (const std::wstring& argument : arguments) {
    FUZZ_CHECK(win::SplitArguments(win::QuoteArgument(argument)) ==
               std::vector<std::wstring>{argument});
    joined += (joined.empty() ? L"" : L" ") + win::QuoteArgument(argument);
  }
  FUZZ_CHECK(win::SplitArguments(joined) == arguments);
  return 0;
}
