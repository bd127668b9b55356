// Photo preparation: a photo becomes one package of sized copies before it is uploaded.
//
// GraphicsMagick (Codec/gm) reads the photo's width and height and writes up to five copies
// into the user's private temporary folder; 7-Zip (Codec/7za) packs the copies that came out
// right into one tar; the copies are then deleted. For a member M and a photo whose MD5 begins
// with the 16 hex digits D, the base name B is "M_D_sp.jpg" ("M_D_sp.gif" for a GIF), the
// copies are "orgin_B" (the photo itself), "B" (at most 800 x 800), "p2v_B" (640 x 480),
// "cover_B" (the centred 140 x 140 square) and "thumb_B" (140 x 140), and the package is
// "M_D_sp.tar". Every decision is taken on the photo's own size; a copy over the size limit,
// or one that fails, is left out without a message. Two tasks of the same member and contents
// share these names: their preparations, uploads and confirmations must not overlap (the
// upload task takes a lock per package name, PackageNameLock).
//
// Names never become options. Each tool is started from its argument vector through
// media::RunPipedProcess (client/media/tool_runner.h): a path is one argument whatever it
// holds (a name like `x" -write "y.png` stays a name), tool paths are the program folder's
// (absolute), and a path that is not absolute is refused before any tool runs (gm would read
// "-resize.jpg" as an option, 7za "@list" as a list file). 7za gets -spd, so a "*" in a name is
// not a wildcard. The member id enters the names through core::LogNamePart (no separators).
//
// Only whole packages: 7za writes "<package>.part" (a stale one is deleted first, since "7za a"
// adds to an archive that exists), and the part becomes the package only when 7za exited with
// 0 or 1 (1: a listed copy was missing) and the file holds more than the 1,024 bytes of an
// empty tar. A package that exists is therefore whole, and a retry reuses it.
//
// The tools' output is read by ReadToolPipe: the first 32 bytes are the answer, the rest is
// read and dropped until the tool's output ends, so no tool is killed by a closed pipe or held
// by a full one. The reader ends once the tool has gone and its output is drained; its 15 s
// limit of silence (media::ToolTimeLimits::photoAnswerSilenceMs, on real time) is for a tool
// that hangs.
//
// Everything runs on the upload task's worker thread; a stop of that thread ends a running
// tool (media::RunPipedProcess) and fails the step.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/core/task_log.h"
#include "client/media/tool_command.h"
#include "platform/thread.h"
#include "platform/wintypes.h"

namespace transfer {

// Image types, from the last characters of a path (without regard to case, no dot needed).
enum PhotoImageType : int {
  kImageOther = 0,
  kImageBmp = 1,
  kImageGif = 2,  // the only one that changes anything: ".gif" copies, "type=gif"
  kImageJpeg = 3,
  kImagePng = 4,
  kImageTga = 7,
  kImagePcx = 8,
  kImageWbmp = 9,
  kImageMetafile = 10,  // "wmf" or "emf"
};
int GetImageType(const std::wstring& path);

// A file the photo tools may be given: an absolute path of a regular file (a relative one
// could reach a tool as an option or a list file).
bool IsToolPath(const std::wstring& path);

// The largest file that goes into a package: sizeLimitMb MiB, 20 MiB for 0.
std::int64_t PhotoSizeLimitBytes(int sizeLimitMb);
// The file's size (0 when it does not exist) is below the limit (strictly, in 64 bits).
bool IsWithinSizeLimit(const std::wstring& path, int sizeLimitMb);

// ---- Tool runs ----

// How a photo tool runs: media::RunPipedProcess with `reader` and `owner`, the tool's exit
// code into `exitCode` when it ran to its end. Tests replace it (SetPhotoToolRunnerForTesting)
// with a runner that records the argument vectors.
using PhotoToolRunner =
    std::function<int(const media::ToolCommand& command, win::LPTHREAD_START_ROUTINE reader,
                      void* owner, win::DWORD* exitCode)>;
// Installs `runner` (empty: the real one) and answers the previous one.
PhotoToolRunner SetPhotoToolRunnerForTesting(PhotoToolRunner runner);

// The caller's answer buffer of ReadToolPipe: the first 32 bytes of the output, as text.
constexpr std::size_t kToolAnswerBytes = 32;
struct ToolAnswer {
  std::array<char, kToolAnswerBytes + 1> text{};
};

// The reader thread of the photo tools (parameter: media::PipedReaderArgs, whose owner is a
// ToolAnswer or null). Answers 1 when it put a non-empty answer into the buffer, else 0. It
// leaves the read end to the runner.
win::DWORD ReadToolPipe(void* args);

// gm identify's answer "W1xH1 W2xH2 ...": the first frame's size. The text is cut at its first
// blank; with an "x" in it, width is the number before the first "x" and height the number
// after it (leading digits only, 0 for none); without one nothing is written. True when both
// are above 0.
bool ParsePhotoSize(const std::string& answer, int& width, int& height);

// gm identify -format "%wx%h " of the photo; true when width and height are both above 0.
bool GetPhotoSize(const std::wstring& path, int& width, int& height);
// gm convert -size WxH <source> -resize WxH -colorspace rgb [-crop <crop>] <destination>;
// true when the run ran to its end (what the tool wrote is not looked at).
bool ResizePhoto(const std::wstring& source, int width, int height, const std::wstring& destination,
                 const std::wstring& crop, bool withCrop);
// 7za a -ttar -spd <tarPath>.part <files...>, renamed to tarPath when whole (above): true then.
bool TarFiles(const std::vector<std::wstring>& files, const std::wstring& tarPath);

// The cover's geometry for a photo of width x height: the box W x H in which its shorter side
// is 140, and the crop text "140x140+X+Y -page 140x140+0+0" of the centred square.
std::wstring CoverCrop(int width, int height, int& boxWidth, int& boxHeight);

// ---- The package ----

// The names of one photo's copies and package in `tempDir` (which ends in '/').
struct PhotoPackageNames {
  std::wstring base;                   // M_D_sp.jpg (or .gif)
  std::array<std::wstring, 5> copies;  // orgin_, main, p2v_, cover_, thumb_ (full paths)
  std::wstring package;                // tempDir + M_D_sp.tar
};
PhotoPackageNames MakePackageNames(const std::wstring& tempDir, const std::wstring& memberId,
                                   const std::wstring& digestPrefix, int imageType);
// The first 16 hex digits of the file's MD5; "" when it cannot be read.
std::wstring PhotoDigestPrefix(const std::wstring& path);

// What a preparation reads and writes (the upload task's fields).
struct PhotoPreparation {
  std::wstring photoPath;
  int sizeLimitMb = 0;
  std::wstring memberId;
  core::TaskLog* log = nullptr;  // gets the failure lines; may be null
  std::wstring digestPrefix;     // PhotoDigestPrefix of the photo; computed when empty
  // Written: the photo's size and type. packagePath: the package of an earlier run, reused
  // when it exists; the new package otherwise.
  int width = 0;
  int height = 0;
  int imageType = kImageOther;
  std::wstring packagePath;
};

// Makes (or reuses) the package; true when it exists at the end. Failures: the size cannot be
// read ("Get Photo Width And Height Fail.\r\n"), no private temporary folder ("No Temporary
// Folder.\r\n"), or the tar ("Tar File Fail.\r\n": a partial package is deleted, the copies
// stay).
bool PreparePackage(PhotoPreparation& job);

// A process-wide lock per package name, held by a task from its preparation to its
// confirmation. Acquire waits until the name is free or the calling thread is asked to stop
// (then it answers false, holding nothing).
class PackageNameLock {
 public:
  PackageNameLock() = default;
  ~PackageNameLock() { Release(); }
  PackageNameLock(const PackageNameLock&) = delete;
  PackageNameLock& operator=(const PackageNameLock&) = delete;

  bool Acquire(const std::wstring& name);
  void Release();
  bool Held() const { return !name_.empty(); }

 private:
  std::wstring name_;
};

}  // namespace transfer
