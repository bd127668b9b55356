#include "platform/cmdline.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/utf8.h"

namespace win {

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::size_t SkipBlanks(const std::wstring& text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// The end of the program name (the program rule) in a text.
std::size_t ProgramEnd(const std::wstring& text) {
  if (!text.empty() && text[0] == L'"') {
    const std::size_t close = text.find(L'"', 1);
    return close == std::wstring::npos ? text.size() : close + 1;
  }
  std::size_t i = 0;
  while (i < text.size() && !IsBlank(text[i])) ++i;
  return i;
}

// Reads one argument (argument rules) starting at a non-blank position; answers the position
// after it. `quotes` counts the unescaped quotes of the stretch: 0 outside a quoted stretch, 1
// inside, 2 right after the quote that closed one, where one more quote is a literal quote
// (so "" inside a stretch is one quote and ends it, and three quotes are one quote anywhere).
std::size_t ReadArgument(const std::wstring& text, std::size_t i, std::wstring* out) {
  int quotes = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const wchar_t c = text[i];
    if (IsBlank(c) && quotes != 1) break;
    if (c == L'"') {
      if (++quotes == 3) {
        *out += L'"';
        quotes = 0;
      }
      ++i;
      continue;
    }
    if (quotes == 2) quotes = 0;  // anything else after a closing quote stands outside
    if (c == L'\\') {
      std::size_t j = i;
      while (j < n && text[j] == L'\\') ++j;
      const std::size_t count = j - i;
      if (j < n && text[j] == L'"') {
        // 2n backslashes give n and the quote acts; 2n+1 give n and a literal quote.
        out->append(count / 2, L'\\');
        if (count % 2 == 1) {
          *out += L'"';
          ++j;
        }
      } else {
        out->append(count, L'\\');
      }
      i = j;
    } else {
      *out += c;
      ++i;
    }
  }
  return i;
}

void ReadRemainingArguments(const std::wstring& text, std::size_t i,
                            std::vector<std::wstring>* argv) {
  for (i = SkipBlanks(text, i); i < text.size(); i = SkipBlanks(text, i)) {
    std::wstring argument;
    i = ReadArgument(text, i, &argument);
    argv->push_back(std::move(argument));
  }
}

// The program rule: a quoted first argument ends at the next quote, a plain one at a blank.
std::vector<std::wstring> SplitWithProgram(const std::wstring& text) {
  const std::size_t end = ProgramEnd(text);
  const bool quoted = !text.empty() && text[0] == L'"';
  const bool closed = quoted && end > 1 && text[end - 1] == L'"';
  std::vector<std::wstring> argv{quoted ? text.substr(1, end - (closed ? 2 : 1))
                                        : text.substr(0, end)};
  ReadRemainingArguments(text, end, &argv);
  return argv;
}

bool NeedsQuotes(const std::wstring& s) {
  return s.empty() || s.find_first_of(L" \t\"") != std::wstring::npos;
}

std::wstring QuoteProgram(const std::wstring& path) {
  if (!path.empty() && path[0] != L'"' && path.find_first_of(L" \t") == std::wstring::npos) {
    return path;
  }
  return L"\"" + path + L"\"";
}

std::wstring ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? detail::FromUtf8(std::string(buffer, static_cast<std::size_t>(n))) : L"";
}

std::wstring OwnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::wstring> argv{ExecutablePath()};
  std::size_t start = raw.find('\0');  // argv[0] is replaced by the executable's full path
  while (start != std::string::npos && start + 1 < raw.size()) {
    const std::size_t end = raw.find('\0', start + 1);
    argv.push_back(detail::FromUtf8(raw.substr(start + 1, end - start - 1)));
    start = end;
  }
  // The text our starter gave, when it is the text of these very arguments (a variable
  // inherited from further up names other ones).
  if (const char* given = std::getenv(detail::kCommandLineVariable)) {
    const std::wstring text = detail::FromUtf8(given);
    std::vector<std::wstring> split = SplitCommandLine(text);
    if (!split.empty() &&
        std::equal(split.begin() + 1, split.end(), argv.begin() + 1, argv.end())) {
      return text;
    }
  }
  return BuildCommandLine(argv);
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& text) {
  if (SkipBlanks(text, 0) == text.size()) return {};
  return SplitWithProgram(text);
}

std::vector<std::wstring> SplitArguments(const std::wstring& text) {
  std::vector<std::wstring> argv;
  ReadRemainingArguments(text, 0, &argv);
  return argv;
}

std::wstring QuoteArgument(const std::wstring& argument) {
  if (!NeedsQuotes(argument)) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others stay single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // they now precede the closing quote
  out += L'"';
  return out;
}

std::wstring BuildCommandLine(const std::vector<std::wstring>& argv) {
  std::wstring text;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) text += L' ';
    text += i == 0 ? QuoteProgram(argv[i]) : QuoteArgument(argv[i]);
  }
  return text;
}

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!lpCmdLine || !pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::wstring text(lpCmdLine);
  const std::vector<std::wstring> argv =
      text.empty() ? std::vector<std::wstring>{ExecutablePath()} : SplitWithProgram(text);

  // One block: the pointer array, then the texts, so that one LocalFree releases it.
  std::size_t bytes = (argv.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : argv) bytes += (a.size() + 1) * sizeof(wchar_t);
  auto* block = static_cast<LPWSTR*>(std::malloc(bytes));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* cursor = reinterpret_cast<wchar_t*>(block + argv.size() + 1);
  for (std::size_t i = 0; i < argv.size(); ++i) {
    block[i] = cursor;
    std::memcpy(cursor, argv[i].c_str(), (argv[i].size() + 1) * sizeof(wchar_t));
    cursor += argv[i].size() + 1;
  }
  block[argv.size()] = nullptr;
  *pNumArgs = static_cast<int>(argv.size());
  return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

LPWSTR GetCommandLineW() {
  static std::wstring* text = new std::wstring(OwnCommandLine());  // lives to the end
  return text->data();
}

std::wstring ArgumentsOf(const std::wstring& commandLine) {
  return commandLine.substr(SkipBlanks(commandLine, ProgramEnd(commandLine)));
}

}  // namespace win
