#include "platform/cmdline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

#include "platform/utf8.h"

namespace {

using Argv = std::vector<std::wstring>;

struct SplitCase {
  const wchar_t* text;
  Argv argv;
};

// Microsoft's documented examples (after a program name), the program rule, and runs of
// backslashes and quotes at the start, inside and at the end of arguments.
const SplitCase kSplitCases[] = {
    {LR"(p "a b c" d e)", {L"p", L"a b c", L"d", L"e"}},
    {LR"(p "ab\"c" "\\" d)", {L"p", LR"(ab"c)", LR"(\)", L"d"}},
    {LR"(p a\\\b d"e f"g h)", {L"p", LR"(a\\\b)", L"de fg", L"h"}},
    {LR"(p a\\\"b c d)", {L"p", LR"(a\"b)", L"c", L"d"}},
    {LR"(p a\\\\"b c" d e)", {L"p", LR"(a\\b c)", L"d", L"e"}},
    // A "" inside a quoted stretch is one quote and ends the stretch (the C runtime's splitter
    // would keep it open and read everything after "a" as one argument).
    {LR"(p a"b"" c d)", {L"p", LR"(ab")", L"c", L"d"}},
    {LR"(p "a""b c")", {L"p", LR"(a"b)", L"c"}},
    {LR"(p "x""""y z)", {L"p", LR"(x"y)", L"z"}},
    // Outside a stretch "" is empty; three quotes in a row are one quote anywhere.
    {LR"(p a""b)", {L"p", L"ab"}},
    {LR"(p """a""")", {L"p", LR"("a")"}},
    {LR"(p """ x)", {L"p", LR"(")", L"x"}},
    {LR"(p """" x)", {L"p", LR"(" x)"}},
    {LR"(p "" x)", {L"p", L"", L"x"}},
    {LR"(p "")", {L"p", L""}},
    // Escaped quotes beside quotes that act.
    {LR"(p \""x y)", {L"p", LR"("x y)"}},
    {LR"(p "a\""b c")", {L"p", LR"(a"b)", L"c"}},
    {LR"(p "a"\"b")", {L"p", LR"(a"b)"}},
    {LR"(p a\\"b c")", {L"p", LR"(a\b c)"}},
    {LR"(p a\\\\\"b)", {L"p", LR"(a\\"b)"}},
    {LR"(p "a"b"c d")", {L"p", L"abc d"}},
    // Backslashes that precede no quote are plain, at the end too.
    {LR"(p \\\\)", {L"p", LR"(\\\\)"}},
    {LR"(p tail\\ c:\dir\)", {L"p", LR"(tail\\)", LR"(c:\dir\)"}},
    // A quoted program runs to the next quote; backslashes and quotes in it are plain, and
    // what follows its closing quote starts the next argument.
    {LR"("/opt/my tools/ffmpeg.exe" -i "in file.mp4")",
     {L"/opt/my tools/ffmpeg.exe", L"-i", L"in file.mp4"}},
    {LR"("C:\dir\" x)", {LR"(C:\dir\)", L"x"}},
    {LR"("a b"c d)", {L"a b", L"c", L"d"}},
    {LR"("a""b" c)", {L"a", L"b", L"c"}},
    // A program path holding a quote, unquoted: the quote is part of the path.
    {LR"(/tmp/it"s/prog a)", {LR"(/tmp/it"s/prog)", L"a"}},
    // An argument path holding a quote.
    {LR"(p "/tmp/it\"s here/clip.flv")", {L"p", LR"(/tmp/it"s here/clip.flv)"}},
    // A text that begins with a blank has an empty argument zero (the runner's command texts).
    {L" -i in.mp4", {L"", L"-i", L"in.mp4"}},
    {L"p\ta \t b  ", {L"p", L"a", L"b"}},
    {LR"(p "open quote)", {L"p", L"open quote"}},
    {LR"("unterminated)", {L"unterminated"}},
    {LR"(p -format "%wx%h ")", {L"p", L"-format", L"%wx%h "}},
};

TEST(CommandLine, SplitsByTheWindowsRules) {
  for (const auto& c : kSplitCases) {
    EXPECT_EQ(win::SplitCommandLine(c.text), c.argv) << c.text;
    int count = 0;
    win::LPWSTR* argv = win::CommandLineToArgvW(c.text, &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, static_cast<int>(c.argv.size())) << c.text;
    for (int i = 0; i < count; ++i) EXPECT_EQ(argv[i], c.argv[i]) << c.text;
    EXPECT_EQ(argv[count], nullptr);
    win::LocalFree(argv);
  }
}

TEST(CommandLine, EmptyTextGivesTheExecutableOrNothing) {
  EXPECT_TRUE(win::SplitCommandLine(L"").empty());
  EXPECT_TRUE(win::SplitCommandLine(L" \t ").empty());

  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  int count = 0;
  win::LPWSTR* argv = win::CommandLineToArgvW(L"", &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(argv[0], win::detail::FromUtf8(std::string(exe, static_cast<size_t>(n))));
  win::LocalFree(argv);

  EXPECT_EQ(win::CommandLineToArgvW(nullptr, &count), nullptr);
  EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST(CommandLine, ArgumentsOfIsTheTextAfterTheProgramName) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {LR"("/opt/my tools/Reelvia.exe"  "a  b.flv" )", LR"("a  b.flv" )"},
      {L"/opt/Reelvia /tmp/a  b.flv", L"/tmp/a  b.flv"},
      {L"/opt/Reelvia	register", L"register"},
      {L"/opt/Reelvia", L""},
      {LR"("unterminated tail)", L""},
      {L" -i in.mp4", L"-i in.mp4"},
      {L"", L""},
  };
  for (const auto& [text, arguments] : cases) EXPECT_EQ(win::ArgumentsOf(text), arguments) << text;
}

TEST(CommandLine, SplitArgumentsHasNoProgramRule) {
  EXPECT_EQ(win::SplitArguments(LR"("a b"c d)"), (Argv{L"a bc", L"d"}));
  EXPECT_EQ(win::SplitArguments(L""), Argv{});
}

TEST(CommandLine, BuiltTextSplitsBackIntoTheSameArguments) {
  const Argv cases[] = {
      {L"/usr/bin/prog", L"plain", L"two words", L"", LR"(q"uote)", LR"(back\slash\)",
       LR"(tail\\"x)", L"\t", LR"(\\)", LR"(")", L"中文 路径"},
      {L"/path with blank/prog", L"x"},
      {LR"(/path/it"s/prog)", LR"(/tmp/it"s here/clip.flv)"},
      {L"/p"},
  };
  for (const auto& argv : cases) {
    const std::wstring text = win::BuildCommandLine(argv);
    EXPECT_EQ(win::SplitCommandLine(text), argv) << text;
  }
  EXPECT_EQ(win::BuildCommandLine({L"/p", L"a", L"b c"}), LR"(/p a "b c")");
  EXPECT_EQ(win::QuoteArgument(LR"(a\"b)"), LR"("a\\\"b")");
}

TEST(CommandLine, OwnCommandLineIsRebuiltFromArgv) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Argv expected;
  for (std::size_t start = 0; start < raw.size();) {
    const std::size_t end = raw.find('\0', start);
    expected.push_back(win::detail::FromUtf8(raw.substr(start, end - start)));
    start = end + 1;
  }
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  expected[0] = win::detail::FromUtf8(std::string(exe, static_cast<size_t>(n)));

  EXPECT_EQ(win::SplitCommandLine(win::GetCommandLineW()), expected);
  EXPECT_EQ(win::GetCommandLineW(), win::GetCommandLineW());  // one text for the process
}

}  // namespace
