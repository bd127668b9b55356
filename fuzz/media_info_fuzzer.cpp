// MediaInfo's answers (client/media/media_info.h) as ReadMediaInfoPipe and the parse rules
// receive them. MediaInfo reads a file the member picked, which anyone may have made: its
// answer is outside text, and it arrives in whatever reads the pipe gives.
//
// Input: a first line of read sizes (decimal numbers separated by anything else, used in
// turn; none means reads of 1024 bytes), then the tool's output. The output is written into a
// pipe in those pieces, each once the reader has taken the one before, so the reader sees
// exactly those reads. Checked: the reader stores an answer exactly when the bytes read so
// far (each read up to its first zero byte) hold "end", and then stores those bytes decoded;
// without "end" it ends once the output is closed, the answer untouched. Each parse rule,
// applied to the answer and to the whole output, fills its record as the header says, or
// fails and leaves it alone.
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <thread>
#include <tuple>

#include "client/media/media_info.h"
#include "client/media/tool_runner.h"
#include "client/media/tool_time_limits.h"
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "platform/handle.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kReadBytes = 1024;  // the most a reader takes in one read

std::vector<std::size_t> ReadSizes(const std::string& line) {
  std::vector<std::size_t> sizes;
  std::size_t value = 0;
  bool inNumber = false;
  for (char c : line + ' ') {
    if (c >= '0' && c <= '9') {
      value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(c - '0'), kReadBytes);
      inNumber = true;
    } else if (inNumber) {
      sizes.push_back(std::max<std::size_t>(value, 1));
      value = 0;
      inNumber = false;
    }
  }
  if (sizes.empty()) sizes.push_back(kReadBytes);
  return sizes;
}

std::vector<std::string> Pieces(const std::string& output, const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0, i = 0; at < output.size(); ++i) {
    const std::size_t size = sizes[i % sizes.size()];
    pieces.push_back(output.substr(at, size));
    at += size;
  }
  return pieces;
}

// ---- the parse rules, restated ----

std::vector<std::wstring> SplitAtColons(const std::wstring& answer) {
  return qiro_fuzz::Pieces(answer, L':');
}

std::wstring Piece(const std::vector<std::wstring>& pieces, std::size_t i) {
  return i < pieces.size() ? pieces[i] : std::wstring();
}

// The leading decimal digits; `exact` false when they are 10^18 or more (then 0 is answered).
unsigned long long LeadingDigits(const std::wstring& piece, bool* exact) {
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= L'0' && piece[digits] <= L'9') ++digits;
  std::size_t zeros = 0;
  while (zeros < digits && piece[zeros] == L'0') ++zeros;
  *exact = digits - zeros <= 18;
  if (digits == zeros || !*exact) return 0;
  return std::wcstoull(piece.substr(zeros, digits - zeros).c_str(), nullptr, 10);
}

// The kbit text of a piece: the stream's default form is printf's %g.
void CheckKbitText(const std::wstring& text, const std::wstring& piece) {
  bool exact = false;
  const unsigned long long value = LeadingDigits(piece, &exact);
  if (exact) {
    wchar_t expected[64];
    std::swprintf(expected, 64, L"%g", static_cast<double>(value) / 1000.0);
    FUZZ_CHECK(text == expected);
  } else {
    // Saturated, never wrapped round to a small or negative rate.
    FUZZ_CHECK(!text.empty() && text[0] >= L'1' && text[0] <= L'9' &&
               text.find(L"e+15") != std::wstring::npos);
  }
}

std::wstring IntegerOfFirstNonEmpty(const std::vector<std::wstring>& pieces,
                                    std::initializer_list<std::size_t> indexes) {
  for (std::size_t i : indexes) {
    if (!Piece(pieces, i).empty()) return pieces[i];
  }
  return std::wstring();
}

// "2 / 1" gives "2": before a first "/", less the character before it.
std::wstring BeforeSlash(const std::wstring& piece) {
  const std::size_t slash = piece.find(L'/');
  return slash == std::wstring::npos ? piece : piece.substr(0, slash == 0 ? 0 : slash - 1);
}

// Parses into a marked record: true when the answer had more than `needed` pieces, and then
// the whole record was assigned (valid set); otherwise the mark is left alone.
template <typename Record>
bool Parse(bool (*parse)(const std::wstring&, Record&), const std::wstring& answer,
           std::size_t needed, Record* record) {
  *record = Record();
  record->duration = L"untouched";
  const bool parsed = parse(answer, *record);
  FUZZ_CHECK(parsed == (SplitAtColons(answer).size() > needed));
  FUZZ_CHECK(parsed ? record->valid : !record->valid && record->duration == L"untouched");
  return parsed;
}

void CheckAudio(const std::wstring& answer) {
  const std::vector<std::wstring> p = SplitAtColons(answer);
  media::MediaAudioInfo audio;
  if (!Parse(media::ParseAudioAnswer, answer, 5, &audio)) {
    FUZZ_CHECK(audio.format.empty());
    return;
  }
  CheckKbitText(audio.bitRate, p[1]);
  FUZZ_CHECK(audio.channels == BeforeSlash(p[2]));
  FUZZ_CHECK(audio.samplingRate == BeforeSlash(p[3]));
  FUZZ_CHECK(audio.format == p[4] && audio.duration == p[5]);
}

void CheckVideo(const std::wstring& answer) {
  const std::vector<std::wstring> p = SplitAtColons(answer);
  media::MediaVideoInfo video;
  if (!Parse(media::ParseVideoAnswer, answer, 13, &video)) {
    FUZZ_CHECK(video.width.empty());
    return;
  }
  bool exact = false;
  const std::tuple<const std::wstring*, std::size_t, std::size_t> sizes[] = {
      {&video.width, 0, 13}, {&video.height, 1, 14}};
  for (const auto& [field, base, original] : sizes) {
    const unsigned long long larger = LeadingDigits(Piece(p, original), &exact);
    const bool originalExact = exact;
    const unsigned long long given = LeadingDigits(p[base], &exact);
    if (originalExact && exact) {
      FUZZ_CHECK(*field == (larger > given ? Piece(p, original) : p[base]));
    } else {
      FUZZ_CHECK(*field == Piece(p, original) || *field == p[base]);
    }
  }
  const std::wstring bitRate = IntegerOfFirstNonEmpty(p, {2, 10, 11, 12});
  if (LeadingDigits(bitRate, &exact) == 0 && exact) {
    FUZZ_CHECK(video.bitRate.empty());
  } else {
    CheckKbitText(video.bitRate, bitRate);
  }
  const unsigned long long frames = LeadingDigits(IntegerOfFirstNonEmpty(p, {3, 4, 5}), &exact);
  if (exact) {
    wchar_t expected[64];
    std::swprintf(expected, 64, L"%.1f", static_cast<double>(frames));
    FUZZ_CHECK(video.frameRate == expected);
  }
  FUZZ_CHECK(video.frameRate.size() >= 3 &&
             video.frameRate.compare(video.frameRate.size() - 2, 2, L".0") == 0);
  FUZZ_CHECK(video.format == p[6] && video.duration == p[7]);
  FUZZ_CHECK(video.pixelAspectRatio == p[8] && video.scanType == p[9]);
}

void CheckGeneral(const std::wstring& answer) {
  const std::vector<std::wstring> p = SplitAtColons(answer);
  media::MediaGeneralInfo general;
  if (!Parse(media::ParseGeneralAnswer, answer, 2, &general)) return;
  CheckKbitText(general.overallBitRate, p[0]);
  FUZZ_CHECK(general.duration == p[1] && general.videoCount == p[2]);
}

void CheckParseRules(const std::wstring& answer) {
  CheckAudio(answer);
  CheckVideo(answer);
  CheckGeneral(answer);
}

// ---- the reader ----

// Bytes waiting in the pipe (0 once it is empty).
win::DWORD Waiting(win::HANDLE readEnd) {
  win::DWORD waiting = 0;
  return win::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) ? waiting : 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  media::ToolTimeLimits limits;
  limits.pipeReaderPaceMs = 0;     // poll at once: the input is written as fast as it is read
  limits.answerSilenceMs = 60000;  // a reader that waits that long is a hang libFuzzer reports
  media::SetToolTimeLimitsForTesting(limits);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [sizeLine, output] = qiro_fuzz::FirstLineAndRest(qiro_fuzz::Bytes(data, size));
  const std::vector<std::string> pieces = Pieces(output, ReadSizes(sizeLine));

  // What the reader must have collected, and where it stops.
  std::string collected;
  bool answered = false;
  for (const std::string& piece : pieces) {
    collected += piece.c_str();
    if (collected.find("end") != std::string::npos) {
      answered = true;
      break;
    }
  }

  win::HANDLE readEnd = nullptr;
  win::HANDLE writeEnd = nullptr;
  if (!win::CreatePipe(&readEnd, &writeEnd, nullptr, 65536)) std::abort();
  // The reader closes its end when it finishes; this copy keeps the pipe readable for Waiting.
  win::HANDLE watchEnd = nullptr;
  if (!win::DuplicateHandle(win::GetCurrentProcess(), readEnd, win::GetCurrentProcess(), &watchEnd,
                            0, win::FALSE, 0)) {
    std::abort();
  }

  media::MediaInfo probe;
  probe.answer = L"untouched";
  media::PipedReaderArgs args;
  args.outputRead = readEnd;
  args.owner = &probe;
  std::atomic<bool> finished{false};
  win::DWORD result = 0;
  std::thread reader([&] {
    result = media::ReadMediaInfoPipe(&args);
    finished = true;
  });
  for (const std::string& piece : pieces) {
    if (finished) break;
    win::DWORD written = 0;
    if (!win::WriteFile(writeEnd, piece.data(), static_cast<win::DWORD>(piece.size()), &written,
                        nullptr)) {
      break;
    }
    while (!finished && Waiting(watchEnd) > 0) std::this_thread::yield();
  }
  win::CloseHandle(writeEnd);  // the tool has ended: the reader sees its output end
  reader.join();
  win::CloseHandle(watchEnd);

  FUZZ_CHECK(args.outputRead == nullptr);  // taken over (and closed) by the reader
  FUZZ_CHECK(result == (answered ? 1u : 0u));
  if (answered) {
    FUZZ_CHECK(probe.answer == win::Utf8ToWide(collected));
    FUZZ_CHECK(probe.answer.find(L'\0') == std::wstring::npos);
    CheckParseRules(probe.answer);
  } else {
    FUZZ_CHECK(probe.answer == L"untouched");
  }
  // The rules also take what a reader of another shape would have stored.
  CheckParseRules(win::Utf8ToWide(output.substr(0, output.find('\0'))));
  return 0;
}
