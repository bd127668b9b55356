#include "client/media/media_info.h"

#include <vector>

#include "client/core/app_dir.h"
#include "client/core/text.h"
#include "client/media/number_text.h"
#include "client/media/tool_runner.h"
#include "client/media/tool_time_limits.h"
#include "platform/handle.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace media {

const wchar_t kAudioTemplate[] =
    L"Audio;%StreamKindID%:%BitRate%:%Channel(s)%:%SamplingRate%:%Format%:%Duration%:end";
const wchar_t kVideoTemplate[] =
    L"Video;%Width%:%Height%:%BitRate%:%FrameRate_Nominal%:%FrameRate_Original%:%FrameRate%:"
    L"%Format%:%Duration%:%PixelAspectRatio%:%ScanType%:%BitRate_Nominal%:%BitRate_Maximum%:"
    L"%BitRate_Minimum%:%Width_Original%:%Height_Original%:end";
const wchar_t kGeneralTemplate[] = L"General;%OverallBitRate%:%Duration%:%VideoCount%:end";

namespace {

std::vector<std::wstring> Pieces(const std::wstring& answer) {
  std::vector<std::wstring> pieces;
  core::SplitWide(pieces, answer, L":");
  return pieces;
}

std::wstring KbitText(const std::wstring& piece) {
  return DefaultNumberText(static_cast<double>(LeadingInteger(piece)) / 1000.0);
}

// The text before a first "/" without its last character ("2 / 1" gives "2").
std::wstring BeforeSlash(const std::wstring& piece) {
  const std::size_t slash = piece.find(L'/');
  if (slash == std::wstring::npos) return piece;
  return slash == 0 ? std::wstring() : piece.substr(0, slash - 1);
}

const std::wstring& FirstNonEmpty(const std::vector<std::wstring>& pieces,
                                  std::initializer_list<std::size_t> indexes) {
  static const std::wstring kEmpty;
  for (std::size_t i : indexes) {
    if (i < pieces.size() && !pieces[i].empty()) return pieces[i];
  }
  return kEmpty;
}

// Piece `larger` when its integer value exceeds piece `base`'s, else piece `base`.
std::wstring LargerOf(const std::vector<std::wstring>& pieces, std::size_t base,
                      std::size_t larger) {
  const std::wstring candidate = larger < pieces.size() ? pieces[larger] : std::wstring();
  return LeadingInteger(candidate) > LeadingInteger(pieces[base]) ? candidate : pieces[base];
}

}  // namespace

bool ParseAudioAnswer(const std::wstring& answer, MediaAudioInfo& target) {
  const std::vector<std::wstring> p = Pieces(answer);
  if (p.size() <= 5) return false;
  MediaAudioInfo info;
  info.bitRate = KbitText(p[1]);
  info.channels = BeforeSlash(p[2]);
  info.samplingRate = BeforeSlash(p[3]);
  info.format = p[4];
  info.duration = p[5];
  info.valid = true;
  target = info;
  return true;
}

bool ParseVideoAnswer(const std::wstring& answer, MediaVideoInfo& target) {
  const std::vector<std::wstring> p = Pieces(answer);
  if (p.size() <= 13) return false;
  MediaVideoInfo info;
  info.width = LargerOf(p, 0, 13);
  info.height = LargerOf(p, 1, 14);
  const std::wstring& bitRate = FirstNonEmpty(p, {2, 10, 11, 12});
  info.bitRate = LeadingInteger(bitRate) == 0 ? std::wstring() : KbitText(bitRate);
  info.frameRate = FixedText(static_cast<double>(LeadingInteger(FirstNonEmpty(p, {3, 4, 5}))), 1);
  info.format = p[6];
  info.duration = p[7];
  info.pixelAspectRatio = p[8];
  info.scanType = p[9];
  info.valid = true;
  target = info;
  return true;
}

bool ParseGeneralAnswer(const std::wstring& answer, MediaGeneralInfo& target) {
  const std::vector<std::wstring> p = Pieces(answer);
  if (p.size() <= 2) return false;
  MediaGeneralInfo info;
  info.overallBitRate = KbitText(p[0]);
  info.duration = p[1];
  info.videoCount = p[2];
  info.valid = true;
  target = info;
  return true;
}

// ---- MediaInfo ----

MediaInfo::~MediaInfo() { EndRecordedTool(); }

bool MediaInfo::EndRecordedTool() {
  win::CritSecLock hold(toolLock_);
  if (toolProcess_) win::TerminateProcess(toolProcess_, 1);
  if (toolThread_) win::TerminateThread(toolThread_, 1);
  return toolProcess_ != nullptr;
}

ToolCommand MediaInfo::QueryCommand(const wchar_t* queryTemplate) const {
  ToolCommand command;
  command.AddProgram(core::GetAppDir() + L"Codec/MediaInfo.exe")
      .AddOptions(std::wstring(L" --Inform=") + queryTemplate + L" ")
      .AddQuotedPath(filePath);
  return command;
}

bool MediaInfo::RunQuery(const wchar_t* queryTemplate) {
  answer.clear();
  PipedRunOptions options;
  options.observer = [this](win::HANDLE process, win::HANDLE thread) {
    win::CritSecLock hold(toolLock_);
    toolProcess_ = process;
    toolThread_ = thread;
  };
  return RunPipedProcess(this, QueryCommand(queryTemplate), ReadMediaInfoPipe, options) ==
         kPipedRanToEnd;
}

int MediaInfo::QueryAudio(MediaAudioInfo& info) {
  return RunQuery(kAudioTemplate) && ParseAudio(info) ? 1 : 0;
}

int MediaInfo::QueryVideo(MediaVideoInfo& info) {
  return RunQuery(kVideoTemplate) && ParseVideo(info) ? 1 : 0;
}

int MediaInfo::QueryGeneral(MediaGeneralInfo& info) {
  return RunQuery(kGeneralTemplate) && ParseGeneral(info) ? 1 : 0;
}

win::DWORD ReadMediaInfoPipe(void* parameter) {
  auto* args = static_cast<PipedReaderArgs*>(parameter);
  if (!args || !args->owner || !args->outputRead) return 0;
  auto* owner = static_cast<MediaInfo*>(args->owner);
  HANDLE output = args->outputRead;
  args->outputRead = nullptr;
  struct CloseOnExit {
    HANDLE& handle;
    ~CloseOnExit() { CloseHandleAndClear(handle); }
  } closeOnExit{output};

  const ToolTimeLimits limits = CurrentToolTimeLimits();
  const win::ULONGLONG start = ReaderNowMs();
  win::ULONGLONG measured = start;
  std::string collected;
  for (;;) {
    if (ReadToolOutput(output, collected) > 0) {
      if (collected.find("end") != std::string::npos) {
        owner->answer = DecodeToolOutput(collected);
        return 1;
      }
      measured = ReaderNowMs();
      continue;
    }
    // Nothing came: no answer can come once the tool has gone and its output is drained.
    if (ToolOutputFinished(output, nullptr)) return 0;
    if (measured - start > limits.answerSilenceMs) return 0;
    measured = ReaderNowMs();
    if (!ReaderSleep(limits.pipeReaderPaceMs)) return 0;
  }
}

}  // namespace media
