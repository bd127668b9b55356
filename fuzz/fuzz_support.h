// What every fuzz target shares: libFuzzer's entry points, the check of a property, and the
// helpers that turn an input's bytes into what a parser takes.
//
// A target is one source file defining LLVMFuzzerTestOneInput (and, when it needs set-up,
// LLVMFuzzerInitialize). It must not throw, leak or crash for any input, and it states the
// properties the parser promises with FUZZ_CHECK. Under libFuzzer a failed check aborts, so the
// input is kept as a crash; in the replay test it is a test failure naming the input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional: set-up before the first input (a target that needs none does not define it).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace qiro_fuzz {

// Reports a property that does not hold (check_abort.cpp under libFuzzer, replay_test.cpp in
// the replay test, which then goes on with the next input).
void CheckFailed(const char* condition, const char* file, int line);

inline std::string Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at its first line feed: the part before it (without the line feed) and the rest.
// Targets that take two texts read them so, which keeps their seed files readable.
inline std::pair<std::string, std::string> FirstLineAndRest(const std::string& bytes) {
  const std::size_t end = bytes.find('\n');
  if (end == std::string::npos) return {bytes, std::string()};
  return {bytes.substr(0, end), bytes.substr(end + 1)};
}

// The lines of a text (split at line feeds, a carriage return before one dropped).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The pieces of a text between its separators, empty ones included (a text without one is
// one piece). Targets split so by themselves rather than through the helpers they check.
inline std::vector<std::wstring> Pieces(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> pieces(1);
  for (wchar_t c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// A private folder of this process for targets whose parser reads files, removed at exit. It
// lies in memory (/dev/shm) where that is possible: such a target writes a file per input.
inline const std::string& TempFolder() {
  // Never destroyed: the removal at exit runs after the static objects are gone.
  static const std::string* const folder = [] {
    const bool shm = access("/dev/shm", W_OK) == 0;
    const char* tmp = std::getenv("TMPDIR");
    auto* pattern = new std::string(std::string(shm           ? "/dev/shm"
                                                : tmp && *tmp ? tmp
                                                              : "/tmp") +
                                    "/qiro-fuzz-XXXXXX");
    if (!mkdtemp(pattern->data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return pattern;
  }();
  return *folder;
}

}  // namespace qiro_fuzz

#define FUZZ_CHECK(condition)                                   \
  do {                                                          \
    if (!(condition)) {                                         \
      ::qiro_fuzz::CheckFailed(#condition, __FILE__, __LINE__); \
    }                                                           \
  } while (0)
