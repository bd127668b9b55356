// The pure parts of the upload-server configuration: the servers reply and the filters.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "client/core/server_config.h"

namespace core {
namespace {

using namespace std::string_literals;

TEST(ServersReply, ReadsHostPortAndSizeOnlyWhenTheHostsHoldAColon) {
  struct Case {
    std::wstring reply;
    bool changes;
    std::wstring host, port;
    int size;
  };
  const Case cases[] = {
      {L"filesize=20&ftphosts=h1:21", true, L"h1", L"21", 20},
      {L"ftphosts=h1:21:22&filesize=7MB", true, L"h1", L"21:22", 7},
      // A reply without "filesize=" gives a size of 0, not the number at the start of the reply.
      {L"5&ftphosts=h1:21", true, L"h1", L"21", 0},
      {L"filesize=20&ftphosts=h1", false, L"", L"", 0},
      // Without "ftphosts=" nothing changes, even though the reply itself holds a ":".
      {L"filesize=20&other=h2:21", false, L"", L"", 0},
      {L"", false, L"", L"", 0},
      // A size beyond an int is held at the largest one, not wrapped.
      {L"filesize=99999999999&ftphosts=h1:21", true, L"h1", L"21", INT_MAX},
  };
  for (const Case& c : cases) {
    PhotoServer server{L"old", L"1", 99};
    EXPECT_EQ(ParseServersReply(c.reply, &server), c.changes) << c.reply;
    if (c.changes) {
      EXPECT_EQ(server.ftpHost, c.host) << c.reply;
      EXPECT_EQ(server.ftpPort, c.port) << c.reply;
      EXPECT_EQ(server.sizeLimitMb, c.size) << c.reply;
    } else {
      EXPECT_EQ(server.ftpHost, L"old") << c.reply;
      EXPECT_EQ(server.sizeLimitMb, 99) << c.reply;
    }
  }
}

TEST(FileFilters, TextAndDialogForm) {
  const std::wstring text = BuildFilterText(L"jpg,png", kPhotoFilterName);
  EXPECT_EQ(text, L"相片文件\\*.jpg;*.png\\\\");
  EXPECT_EQ(ToDialogFilter(text, kPhotoFilterUnits), L"相片文件\0*.jpg;*.png\0\0"s);
}

TEST(FileFilters, ALongFilterIsCutToWholePatternsAndKeepsItsDoubleNul) {
  std::wstring extensions;
  for (int i = 0; i < 200; ++i)
    extensions += (i ? L"," : L"") + std::wstring(L"ext") + std::to_wstring(i);
  const std::wstring text = BuildFilterText(extensions, kVideoFilterName);
  ASSERT_GT(text.size(), kVideoFilterUnits);

  for (std::size_t units : {kVideoFilterUnits, kPhotoFilterUnits}) {
    const std::wstring form = ToDialogFilter(text, units);
    EXPECT_LE(form.size() + 1, units);  // the receiver adds one NUL
    ASSERT_GE(form.size(), 3u);
    EXPECT_EQ(form.substr(form.size() - 2), L"\0\0"s);
    EXPECT_EQ(form.substr(0, 5), L"视频文件\0"s);
    const std::wstring patterns = form.substr(5, form.size() - 7);
    // Every kept pattern is whole: the text goes on with ";" right after the kept part.
    EXPECT_EQ(text.compare(5, patterns.size(), patterns), 0);
    EXPECT_EQ(text[5 + patterns.size()], L';');
    EXPECT_GT(patterns.size() + 8, units - 16);  // cut only as far as needed
  }
  // A buffer too small for the display name gets an empty filter.
  EXPECT_EQ(ToDialogFilter(text, 6), L"\0\0"s);
}

TEST(FileFilters, UnitsCountCharactersBeyondTheBasicPlaneTwice) {
  EXPECT_EQ(Utf16Units(L"a相"), 2u);
  EXPECT_EQ(Utf16Units(L"\U0001F600"), 2u);
  const std::wstring text = BuildFilterText(L"a,b", L"\U0001F600\U0001F600");
  // "😀😀", NUL, "*.a", NUL, NUL = 4 + 1 + 3 + 2 units; with the receiver's NUL 11.
  EXPECT_EQ(ToDialogFilter(text, 11), L"\U0001F600\U0001F600\0*.a\0\0"s);
}

TEST(FileFilters, AnExtensionMatchesOnlyAWholePattern) {
  const std::wstring text = BuildFilterText(L"mp4,flv,rmvb", kVideoFilterName);
  EXPECT_TRUE(FilterTextHasExtension(text, L".mp4"));
  EXPECT_TRUE(FilterTextHasExtension(text, L".flv"));
  EXPECT_TRUE(FilterTextHasExtension(text, L".rmvb"));
  EXPECT_FALSE(FilterTextHasExtension(text, L".m"));
  EXPECT_FALSE(FilterTextHasExtension(text, L".rm"));
  EXPECT_FALSE(FilterTextHasExtension(text, L".mp"));
  EXPECT_FALSE(FilterTextHasExtension(text, L"."));
  EXPECT_FALSE(FilterTextHasExtension(text, L"mp4"));
  EXPECT_FALSE(FilterTextHasExtension(L"", L".mp4"));
  // A name whose "extension" spans two entries is in neither.
  EXPECT_FALSE(FilterTextHasExtension(text, L".mp4;*.flv"));
  EXPECT_FALSE(FilterTextHasExtension(text, L".rmvb\\"));
  EXPECT_TRUE(FilterTextHasExtension(ToDialogFilter(text, 512), L".rmvb"));
}

TEST(FileFilterTexts, WrittenOnOneThreadWhileAnotherReads) {
  FileFilterTexts texts;
  const std::wstring video = BuildFilterText(L"mp4,flv", kVideoFilterName);
  const std::wstring photo = BuildFilterText(L"jpg", kPhotoFilterName);
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      texts.SetVideo(i % 2 ? video : L"");
      texts.SetPhoto(photo);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const std::wstring seen = texts.Video();
    EXPECT_TRUE(seen.empty() || seen == video);
  }
  writer.join();
  EXPECT_EQ(texts.Photo(), photo);
}

}  // namespace
}  // namespace core
