#include "client/core/net/curl_debug.h"

#include <strings.h>

#include <cstdio>
#include <mutex>

#include "client/core/app_dir.h"

namespace core {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}
CurlDebugSink& Sink() {
  static CurlDebugSink sink;
  return sink;
}

void Emit(curl_infotype type, const std::string& data);

// The masked form of one line (without its line end).
std::string MaskLine(const std::string& line) {
  static const char* const kPrefixes[] = {"Cookie:", "Set-Cookie:", "PASS "};
  for (const char* prefix : kPrefixes) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (line.size() >= n && strncasecmp(line.c_str(), prefix, n) == 0) {
      return line.substr(0, n) + (prefix[n - 1] == ' ' ? "***" : " ***");
    }
  }
  return line;
}

int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  // Bodies are not shown, as curl's own verbose output does not show them.
  if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
    return 0;
  }
  try {
    Emit(type, std::string(data, size));
  } catch (...) {  // nothing may be thrown through the library; the owner hears of it
    if (user) *static_cast<bool*>(user) = true;
  }
  return 0;
}

void Emit(curl_infotype type, const std::string& data) {
  static const char* const kMarks[] = {"* ", "< ", "> "};
  const std::string masked = MaskCurlSecrets(data);
  std::string text;
  size_t start = 0;
  while (start < masked.size()) {  // mark every line as curl's verbose output does
    size_t end = masked.find('\n', start);
    end = end == std::string::npos ? masked.size() : end + 1;
    text += kMarks[type];
    text.append(masked, start, end - start);
    start = end;
  }
  CurlDebugSink sink;
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    sink = Sink();
  }
  if (sink) {
    sink(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

bool VerboseWanted() {
  {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) return true;
  }
  return ReadDebugConfigInt(L"curlverbose", 0) == 1;
}

}  // namespace

void SetCurlDebugSink(CurlDebugSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  Sink() = std::move(sink);
}

void ConfigureCurlDebug(CURL* curl, bool* failed) {
  if (VerboseWanted()) {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, DebugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, failed);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  }
}

std::string MaskCurlSecrets(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    size_t lineEnd = end;
    if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    out += MaskLine(text.substr(start, lineEnd - start));
    out.append(text, lineEnd, (last ? end : end + 1) - lineEnd);
    start = last ? end : end + 1;
  }
  return out;
}

}  // namespace core
