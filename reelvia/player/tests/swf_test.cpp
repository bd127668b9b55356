// The movie files and the requests the movie reads.
#include <gtest/gtest.h>

#include "reelvia/player/external_call.h"
#include "reelvia/player/swf.h"

namespace reelvia::player {
namespace {

std::string Plain(const std::string& body) {
  std::string out = "FWS";
  out.push_back(8);
  const std::uint32_t length = static_cast<std::uint32_t>(8 + body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return out + body;
}

TEST(Swf, MadeMoviesReadBackAndDamagedOnesAreRefused) {
  SwfMovie movie;
  const std::string made = MakeSwf(0x1E2A3C);
  ASSERT_TRUE(ReadSwf(made, &movie));
  EXPECT_EQ(made.compare(0, 3, "CWS"), 0);
  EXPECT_EQ(movie.version, 10);
  EXPECT_EQ(movie.frameCount, 1);
  EXPECT_TRUE(movie.hasBackground);
  EXPECT_EQ(movie.background, 0x1E2A3Cu);

  // A plain body: a 1-byte rectangle (no bits), rate, count, a long-form tag, End.
  const std::string rect = std::string(1, '\0');
  const std::string rate = std::string("\x00\x18\x02\x00", 4);
  const std::string longTag = std::string("\x7F\x02\x03\x00\x00\x00\xAA\xBB\xCC", 9);
  const std::string end = std::string("\x00\x00", 2);
  ASSERT_TRUE(ReadSwf(Plain(rect + rate + longTag + end), &movie));
  EXPECT_EQ(movie.frameCount, 2);
  EXPECT_EQ(movie.background, 0xAABBCCu);  // SetBackgroundColor in its long form
  ASSERT_TRUE(ReadSwf(Plain(rect + rate + end), &movie));
  EXPECT_FALSE(movie.hasBackground);

  std::string wrongLength = made;
  wrongLength[4] = static_cast<char>(wrongLength[4] + 1);
  std::string noVersion = made;
  noVersion[3] = 0;
  const std::pair<const char*, std::string> refused[] = {
      {"text", "hello, this is no movie"},
      {"empty", ""},
      {"another signature", "GIF89a" + made.substr(6)},
      {"no version", noVersion},
      {"stated length differs", wrongLength},
      {"body cut short", made.substr(0, made.size() - 4)},
      {"no end tag", Plain(rect + rate)},
      {"tag past the end", Plain(rect + rate + std::string("\x43\x02\xAA", 3))},
  };
  for (const auto& [name, bytes] : refused) EXPECT_FALSE(ReadSwf(bytes, &movie)) << name;
}

TEST(ExternalCall, ReadsTheFunctionAndItsStringArguments) {
  struct Case {
    const wchar_t* request;
    bool ok;
    std::wstring name;
    std::vector<std::wstring> arguments;
  };
  const Case cases[] = {
      {LR"(<invoke name="c2s_playMovie" returntype="xml"><arguments><string>/tmp/a  b &amp; &lt;c&gt; &quot;d&quot; &apos;e&apos;.flv</string></arguments></invoke>)",
       true,
       L"c2s_playMovie",
       {LR"(/tmp/a  b & <c> "d" 'e'.flv)"}},
      {LR"(<invoke name="c2s_stopMovie" returntype="xml"><arguments><string></string></arguments></invoke>)",
       true,
       L"c2s_stopMovie",
       {L""}},
      {LR"(<invoke name="c2s_playMovie" returntype="xml"><arguments><string> /视频/片 段.flv </string></arguments></invoke>)",
       true,
       L"c2s_playMovie",
       {L" /视频/片 段.flv "}},
      {LR"(<invoke name="f"/>)", true, L"f", {}},
      {LR"(<call name="f"/>)", false, L"", {}},
      {LR"(<invoke returntype="xml"/>)", false, L"", {}},
      {LR"(<invoke name="f"><arguments><number>3</number></arguments></invoke>)", false, L"", {}},
      {LR"(<invoke name="f"><arguments><string>open)", false, L"", {}},
      {L"", false, L"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.request)));
    ExternalCall call;
    ASSERT_EQ(ParseExternalCall(c.request, &call), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(call.name, c.name);
    EXPECT_EQ(call.arguments, c.arguments);
  }
}

}  // namespace
}  // namespace reelvia::player
