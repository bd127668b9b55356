// Under libFuzzer a property that does not hold ends the run: libFuzzer keeps the input as a
// crash and prints its stack.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_support.h"

namespace qiro_fuzz {

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace qiro_fuzz
