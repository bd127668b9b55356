// Helpers of the photo tests: photos made by Debian's GraphicsMagick, the entries of a tar, and
// a runner in place of the photo tools that records what each run was given.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/media/tool_runner.h"
#include "client/transfer/photo_prepare.h"
#include "platform/tests/child_process.h"
#include "platform/tests/test_support.h"
#include "platform/utf8.h"

namespace transfer::testing {

// A photo of width x height at `path` (the format by its extension), made by gm from
// `pattern` (a gradient, which packs small; "plasma:fractal" packs large).
inline bool MakePhoto(const std::string& path, int width, int height,
                      const std::string& pattern = "gradient:#2060c0-#e0a030") {
  TestChild gm({"/usr/bin/gm", "convert", "-size",
                std::to_string(width) + "x" + std::to_string(height), pattern, path});
  return gm.Started() && gm.Finish() == 0;
}

struct TarEntry {
  std::string name;
  std::string bytes;
};

// The entries of a ustar archive, in their order (empty for a file that is none).
inline std::vector<TarEntry> TarEntries(const std::string& archive) {
  std::vector<TarEntry> entries;
  for (std::size_t at = 0; at + 512 <= archive.size();) {
    const char* header = archive.data() + at;
    if (header[0] == '\0') break;
    TarEntry entry;
    entry.name.assign(header, strnlen(header, 100));
    const std::size_t size = std::strtoull(std::string(header + 124, 12).c_str(), nullptr, 8);
    if (at + 512 + size > archive.size()) break;
    entry.bytes = archive.substr(at + 512, size);
    entries.push_back(entry);
    at += 512 + (size + 511) / 512 * 512;
  }
  return entries;
}

inline std::vector<std::string> EntryNames(const std::vector<TarEntry>& entries) {
  std::vector<std::string> names;
  for (const TarEntry& entry : entries) names.push_back(entry.name);
  return names;
}

inline std::string Narrow(const std::wstring& text) { return win::detail::ToUtf8(text); }

// Stands in for the photo tools while it lives: every run's argument vector is kept; identify
// answers `size`, convert writes its destination (unless `convertWrites` is false), 7za writes
// a 2,048-byte archive (unless `tarBytes` says otherwise) and exits with `tarExit`.
class RecordingRunner {
 public:
  RecordingRunner() {
    previous_ = SetPhotoToolRunnerForTesting(
        [this](const media::ToolCommand& command, win::LPTHREAD_START_ROUTINE, void* owner,
               win::DWORD* exitCode) { return Run(command, owner, exitCode); });
  }
  ~RecordingRunner() { SetPhotoToolRunnerForTesting(std::move(previous_)); }
  RecordingRunner(const RecordingRunner&) = delete;
  RecordingRunner& operator=(const RecordingRunner&) = delete;

  std::vector<std::vector<std::wstring>> Runs() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return runs_;
  }

  std::string size = "100x100 ";
  bool convertWrites = true;
  std::size_t tarBytes = 2048;
  win::DWORD tarExit = 0;

 private:
  int Run(const media::ToolCommand& command, void* owner, win::DWORD* exitCode) {
    const std::vector<std::wstring>& argv = command.Arguments();
    {
      std::lock_guard<std::mutex> hold(mutex_);
      runs_.push_back(argv);
    }
    if (argv.size() > 1 && argv[1] == L"identify" && owner) {
      auto* answer = static_cast<ToolAnswer*>(owner);
      std::strncpy(answer->text.data(), size.c_str(), kToolAnswerBytes);
    } else if (argv.size() > 1 && argv[1] == L"convert" && convertWrites) {
      qiro_test::WriteFile(Narrow(argv.back()), "sized copy");
    } else if (argv.size() > 4 && argv[1] == L"a") {
      if (tarBytes) qiro_test::WriteFile(Narrow(argv[4]), std::string(tarBytes, 't'));
      if (exitCode) *exitCode = tarExit;
    }
    return media::kPipedRanToEnd;
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<std::wstring>> runs_;
  PhotoToolRunner previous_;
};

}  // namespace transfer::testing
