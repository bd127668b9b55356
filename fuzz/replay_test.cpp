// Replays a fuzz target over its committed seeds and over every input that once showed a
// fault, in the ordinary builds: the fault stays fixed without clang.
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace qiro_fuzz {
namespace {

// Ends the input whose check failed; the replay goes on with the next one.
struct CheckFailure {};

std::string g_input;  // the input being replayed, for the failure message

// The files directly in `folder` (not in found/, which holds what a fuzzing run found), sorted.
std::vector<std::filesystem::path> InputsIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzReplay, KeptInputsRunClean) {
  if (LLVMFuzzerInitialize) {
    int argc = 0;
    char** argv = nullptr;
    LLVMFuzzerInitialize(&argc, &argv);
  }
  std::vector<std::filesystem::path> inputs = InputsIn(QIRO_FUZZ_SEEDS);
  ASSERT_FALSE(inputs.empty()) << "no seeds in " << QIRO_FUZZ_SEEDS;
  const auto regressions = InputsIn(QIRO_FUZZ_REGRESSIONS);
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  for (const auto& path : inputs) {
    g_input = path.string();
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const CheckFailure&) {
      // reported by CheckFailed
    } catch (const std::exception& thrown) {
      ADD_FAILURE() << "threw: " << thrown.what() << "\n  input: " << g_input;
    }
  }
}

}  // namespace

void CheckFailed(const char* condition, const char* file, int line) {
  ADD_FAILURE_AT(file, line) << "check failed: " << condition << "\n  input: " << g_input;
  throw CheckFailure{};
}

}  // namespace qiro_fuzz
