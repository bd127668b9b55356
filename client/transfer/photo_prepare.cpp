#include "client/transfer/photo_prepare.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "client/core/app_dir.h"
#include "client/core/file_helpers.h"
#include "client/core/text.h"
#include "client/media/tool_runner.h"
#include "client/media/tool_time_limits.h"
#include "platform/thread.h"

namespace transfer {
namespace {

using media::ToolCommand;

// The file an empty tar is: its two zero end blocks.
constexpr std::int64_t kEmptyTarBytes = 1024;
constexpr int kMainSide = 800;
constexpr int kP2vWidth = 640;
constexpr int kP2vHeight = 480;
constexpr int kCoverSide = 140;
constexpr std::size_t kDigestDigits = 16;
constexpr const wchar_t* kCopyPrefixes[5] = {L"orgin_", L"", L"p2v_", L"cover_", L"thumb_"};

std::mutex& RunnerMutex() {
  static std::mutex mutex;
  return mutex;
}
PhotoToolRunner& RunnerSetting() {
  static PhotoToolRunner runner;
  return runner;
}

int RunRealTool(const ToolCommand& command, win::LPTHREAD_START_ROUTINE reader, void* owner,
                win::DWORD* exitCode) {
  media::PipedRunOptions options;
  options.exitCode = exitCode;
  return media::RunPipedProcess(owner, command, reader, options);
}

int RunTool(const ToolCommand& command, win::LPTHREAD_START_ROUTINE reader, void* owner,
            win::DWORD* exitCode) {
  PhotoToolRunner runner;
  {
    std::lock_guard<std::mutex> hold(RunnerMutex());
    runner = RunnerSetting();
  }
  return runner ? runner(command, reader, owner, exitCode)
                : RunRealTool(command, reader, owner, exitCode);
}

bool IsAbsolute(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

bool IsRegularFile(const std::wstring& path) {
  struct stat info {};
  return !path.empty() && ::stat(core::PathToOs(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void RemoveFile(const std::wstring& path) { std::remove(core::PathToOs(path).c_str()); }

// A tool of the program folder's Codec folder; "" when there is no program folder.
std::wstring CodecTool(const wchar_t* name) {
  const std::wstring folder = core::GetAppDir();
  return folder.empty() ? folder : folder + L"Codec/" + name;
}

std::wstring SizeText(int width, int height) {
  return std::to_wstring(width) + L"x" + std::to_wstring(height);
}

// The leading decimal digits as an int, saturated; 0 for none.
int LeadingNumber(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
  }
  return static_cast<int>(value);
}

bool EndsWithNoCase(const std::wstring& text, const wchar_t* tail) {
  const std::wstring end(tail);
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i) {
    if (static_cast<wchar_t>(std::towlower(text[text.size() - end.size() + i])) != end[i])
      return false;
  }
  return true;
}

// The source copied over the destination (a partial copy is removed).
bool CopyOver(const std::wstring& source, const std::wstring& destination) {
  if (!IsRegularFile(source)) return false;
  std::error_code error;
  std::filesystem::copy_file(core::PathToOs(source), core::PathToOs(destination),
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) RemoveFile(destination);
  return !error;
}

// A plain copy: an existing destination is taken as it is.
bool PlainCopy(const std::wstring& source, const std::wstring& destination) {
  return IsRegularFile(destination) || CopyOver(source, destination);
}

void Log(core::TaskLog* log, const wchar_t* line) {
  if (log) log->Print(L"%ls", line);
}

struct NameLocks {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::wstring> held;
};
NameLocks& Locks() {
  static NameLocks locks;
  return locks;
}

}  // namespace

bool IsToolPath(const std::wstring& path) { return IsAbsolute(path) && IsRegularFile(path); }

int GetImageType(const std::wstring& path) {
  if (EndsWithNoCase(path, L"wbmp")) return kImageWbmp;
  if (EndsWithNoCase(path, L"jpeg")) return kImageJpeg;
  struct Tail {
    const wchar_t* text;
    int type;
  };
  static const Tail kTails[] = {
      {L"bmp", kImageBmp}, {L"gif", kImageGif}, {L"jpg", kImageJpeg},     {L"png", kImagePng},
      {L"tga", kImageTga}, {L"pcx", kImagePcx}, {L"wmf", kImageMetafile}, {L"emf", kImageMetafile}};
  for (const Tail& tail : kTails) {
    if (EndsWithNoCase(path, tail.text)) return tail.type;
  }
  return kImageOther;
}

std::int64_t PhotoSizeLimitBytes(int sizeLimitMb) {
  return sizeLimitMb == 0 ? 20LL * 1048576 : static_cast<std::int64_t>(sizeLimitMb) * 1048576;
}

bool IsWithinSizeLimit(const std::wstring& path, int sizeLimitMb) {
  return core::GetFileSize64(path) < PhotoSizeLimitBytes(sizeLimitMb);
}

PhotoToolRunner SetPhotoToolRunnerForTesting(PhotoToolRunner runner) {
  std::lock_guard<std::mutex> hold(RunnerMutex());
  PhotoToolRunner previous = std::move(RunnerSetting());
  RunnerSetting() = std::move(runner);
  return previous;
}

win::DWORD ReadToolPipe(void* parameter) {
  auto* args = static_cast<media::PipedReaderArgs*>(parameter);
  if (!args) return 0;
  auto* answer = static_cast<ToolAnswer*>(args->owner);
  const win::HANDLE output = args->outputRead;
  const media::ToolTimeLimits limits = media::CurrentToolTimeLimits();
  std::string collected;
  std::string dropped;
  win::ULONGLONG lastOutput = media::ReaderNowMs();
  for (;;) {
    if (media::PeekToolOutput(output) > 0) {
      if (answer && collected.size() < kToolAnswerBytes) {
        media::ReadToolOutput(output, collected,
                              static_cast<win::DWORD>(kToolAnswerBytes - collected.size()));
      } else {
        media::ReadToolOutput(output, dropped, 65536);
        dropped.clear();
      }
      lastOutput = media::ReaderNowMs();
      continue;
    }
    if (media::ToolOutputFinished(output, nullptr)) break;
    if (media::ReaderNowMs() - lastOutput > limits.photoAnswerSilenceMs) break;
    if (!media::ReaderSleep(limits.pipeReaderPaceMs)) break;
  }
  if (!answer || collected.empty()) return 0;
  const std::size_t length = std::min(collected.size(), kToolAnswerBytes);
  std::copy_n(collected.data(), length, answer->text.data());
  answer->text[length] = '\0';
  return 1;
}

bool ParsePhotoSize(const std::string& answer, int& width, int& height) {
  const std::string first = answer.substr(0, answer.find(' '));
  const std::size_t x = first.find('x');
  if (x != std::string::npos) {
    width = LeadingNumber(first.substr(0, x));
    height = LeadingNumber(first.substr(x + 1));
  }
  return width > 0 && height > 0;
}

bool GetPhotoSize(const std::wstring& path, int& width, int& height) {
  const std::wstring gm = CodecTool(L"gm.exe");
  if (gm.empty() || !IsAbsolute(path)) return false;
  ToolCommand command;
  command.AddProgram(gm)
      .AddOptions(L" identify -format ")
      .AddQuotedPath(L"%wx%h ")
      .AddOptions(L" ")
      .AddQuotedPath(path);
  ToolAnswer answer;
  if (RunTool(command, &ReadToolPipe, &answer, nullptr) != media::kPipedRanToEnd) return false;
  return ParsePhotoSize(answer.text.data(), width, height);
}

bool ResizePhoto(const std::wstring& source, int width, int height, const std::wstring& destination,
                 const std::wstring& crop, bool withCrop) {
  const std::wstring gm = CodecTool(L"gm.exe");
  if (gm.empty() || !IsAbsolute(source) || !IsAbsolute(destination)) return false;
  const std::wstring size = SizeText(width, height);
  ToolCommand command;
  command.AddProgram(gm)
      .AddOptions(L" convert -size " + size + L" ")
      .AddQuotedPath(source)
      .AddOptions(L" -resize " + size + L" " + L" -colorspace rgb ");
  if (withCrop) command.AddOptions(L" -crop " + crop + L" ");
  command.AddQuotedPath(destination);
  return RunTool(command, &ReadToolPipe, nullptr, nullptr) == media::kPipedRanToEnd;
}

bool TarFiles(const std::vector<std::wstring>& files, const std::wstring& tarPath) {
  const std::wstring sevenZip = CodecTool(L"7za.exe");
  if (sevenZip.empty() || !IsAbsolute(tarPath) ||
      !std::all_of(files.begin(), files.end(), IsAbsolute)) {
    return false;
  }
  // "7za a" adds to an archive that is there: a part left by an earlier run goes first.
  const std::wstring part = tarPath + L".part";
  RemoveFile(part);
  ToolCommand command;
  command.AddProgram(sevenZip).AddOptions(L" a -ttar -spd ").AddQuotedPath(part).AddOptions(L" ");
  for (const std::wstring& file : files) command.AddOptions(L" ").AddQuotedPath(file);
  win::DWORD exitCode = 0xFFFFFFFF;
  const bool whole =
      RunTool(command, nullptr, nullptr, &exitCode) == media::kPipedRanToEnd &&
      (exitCode == 0 || exitCode == 1) && core::GetFileSize64(part) > kEmptyTarBytes &&
      std::rename(core::PathToOs(part).c_str(), core::PathToOs(tarPath).c_str()) == 0;
  if (!whole) RemoveFile(part);
  return whole;
}

std::wstring CoverCrop(int width, int height, int& boxWidth, int& boxHeight) {
  auto scaled = [](long long side, long long other) {
    return static_cast<int>(std::min<long long>(side * kCoverSide / std::max(other, 1LL), INT_MAX));
  };
  int x = 0;
  int y = 0;
  if (height <= width) {
    boxWidth = scaled(width, height);
    boxHeight = kCoverSide;
    x = (boxWidth - kCoverSide) / 2;
  } else {
    boxWidth = kCoverSide;
    boxHeight = scaled(height, width);
    y = (boxHeight - kCoverSide) / 2;
  }
  wchar_t text[96];
  std::swprintf(text, sizeof text / sizeof text[0], L"%dx%d+%d+%d -page %dx%d+0+0", kCoverSide,
                kCoverSide, x, y, kCoverSide, kCoverSide);
  return text;
}

PhotoPackageNames MakePackageNames(const std::wstring& tempDir, const std::wstring& memberId,
                                   const std::wstring& digestPrefix, int imageType) {
  const std::wstring stem = core::LogNamePart(memberId) + L"_" + digestPrefix + L"_sp";
  PhotoPackageNames names;
  names.base = stem + (imageType == kImageGif ? L".gif" : L".jpg");
  for (std::size_t i = 0; i < names.copies.size(); ++i) {
    names.copies[i] = tempDir + kCopyPrefixes[i] + names.base;
  }
  names.package = tempDir + stem + L".tar";
  return names;
}

std::wstring PhotoDigestPrefix(const std::wstring& path) {
  return core::GetFileMd5(path).substr(0, kDigestDigits);
}

bool PreparePackage(PhotoPreparation& job) {
  if (IsRegularFile(job.packagePath)) return true;
  if (!GetPhotoSize(job.photoPath, job.width, job.height)) {
    Log(job.log, L"Get Photo Width And Height Fail.\r\n");
    return false;
  }
  const std::wstring tempDir = core::GetTempDir();
  if (tempDir.empty()) {
    Log(job.log, L"No Temporary Folder.\r\n");
    return false;
  }
  job.imageType = GetImageType(job.photoPath);
  if (job.digestPrefix.empty()) job.digestPrefix = PhotoDigestPrefix(job.photoPath);
  const PhotoPackageNames names =
      MakePackageNames(tempDir, job.memberId, job.digestPrefix, job.imageType);
  const std::wstring& photo = job.photoPath;
  const std::wstring& main = names.copies[1];
  const std::wstring& p2v = names.copies[2];
  const int w = job.width;
  const int h = job.height;
  auto within = [&job](const std::wstring& path) {
    return IsWithinSizeLimit(path, job.sizeLimitMb);
  };
  // A copy from `source`: plain while the photo fits the box (and the source the limit),
  // else sized by gm; it goes into the package when it was made and is within the limit.
  std::vector<std::wstring> list;
  auto copy = [&](const std::wstring& source, const std::wstring& target, bool fits, int boxWidth,
                  int boxHeight, const std::wstring& crop) {
    const bool made = fits && within(source)
                          ? PlainCopy(source, target)
                          : ResizePhoto(source, boxWidth, boxHeight, target, crop, !crop.empty()) &&
                                within(target);
    if (made) list.push_back(target);
  };

  if (within(photo) && CopyOver(photo, names.copies[0])) list.push_back(names.copies[0]);
  copy(photo, main, w <= kMainSide && h <= kMainSide, kMainSide, kMainSide, L"");
  copy(main, p2v, w <= kP2vWidth && h <= kP2vHeight, kP2vWidth, kP2vHeight, L"");
  const bool tiny = w <= kCoverSide && h <= kCoverSide;
  int coverWidth = 0;
  int coverHeight = 0;
  const std::wstring crop = CoverCrop(w, h, coverWidth, coverHeight);
  copy(p2v, names.copies[3], tiny, coverWidth, coverHeight, crop);
  copy(p2v, names.copies[4], tiny, kCoverSide, kCoverSide, L"");

  job.packagePath = names.package;
  if (!TarFiles(list, names.package)) {
    Log(job.log, L"Tar File Fail.\r\n");
    RemoveFile(names.package);
    return false;
  }
  for (const std::wstring& copyPath : names.copies) RemoveFile(copyPath);
  return true;
}

bool PackageNameLock::Acquire(const std::wstring& name) {
  Release();
  NameLocks& locks = Locks();
  std::unique_lock<std::mutex> hold(locks.mutex);
  while (locks.held.count(name)) {
    if (win::ThisThreadShouldStop()) return false;
    locks.released.wait_for(hold, std::chrono::milliseconds(50));
  }
  locks.held.insert(name);
  name_ = name;
  return true;
}

void PackageNameLock::Release() {
  if (name_.empty()) return;
  NameLocks& locks = Locks();
  {
    std::lock_guard<std::mutex> hold(locks.mutex);
    locks.held.erase(name_);
  }
  name_.clear();
  locks.released.notify_all();
}

}  // namespace transfer
