// The album list reply as the dialog reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/transfer/album_select_dlg.h"
#include "platform/utf8.h"

namespace transfer {
namespace {

std::string Shown(const std::vector<AlbumEntry>& albums) {
  std::string text;
  for (const AlbumEntry& album : albums) {
    text += std::to_string(album.id) + "=" + win::detail::ToUtf8(album.name) + ";";
  }
  return text;
}

TEST(AlbumList, ParsedByPositionAndDecoded) {
  struct Case {
    const char* name;
    std::wstring reply;
    std::string albums;
  };
  const std::vector<Case> cases = {
      {"one album", L"<albums><album><id>17</id><name>My%20trip</name></album></albums>",
       "17=My trip;"},
      {"Chinese, names of the elements not looked at",
       L"<r><a><x>3</x><y>%E9%BB%98%E8%AE%A4%E7%9B%B8%E5%86%8C</y></a><b><i>4</i><n>b</n></b></r>",
       "3=默认相册;4=b;"},
      {"one child only",
       L"<albums><album><id>1</id></album><album><id>2</id><n>x</n></album></albums>", "2=x;"},
      {"a name of blanks", L"<albums><album><id>1</id><name>%20%09</name></album></albums>", ""},
      {"trimmed", L"<albums><album><id>5</id><name>%20a%20b%20</name></album></albums>", "5=a b;"},
      // The text helper accepts only three-byte characters: a two-byte one ("é") is skipped.
      {"a two-byte character", L"<albums><album><id>6</id><name>caf%C3%A9</name></album></albums>",
       ""},
      {"not UTF-8", L"<albums><album><id>6</id><name>%FF</name></album></albums>", ""},
      {"an id that is no number", L"<albums><album><id>x</id><name>a</name></album></albums>",
       "0=a;"},
      {"no root", L"albums", ""},
      {"not XML at all", L"<<<", ""},
      {"an empty element", L"<albums><album><id></id><name>a</name></album></albums>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AlbumEntry> albums = {{99, L"old"}};
    EXPECT_TRUE(ParseAlbumList(c.reply, albums));
    EXPECT_EQ(Shown(albums), c.albums);
  }
  std::vector<AlbumEntry> kept = {{99, L"old"}};
  EXPECT_FALSE(ParseAlbumList(L"", kept));  // an empty reply changes nothing
  EXPECT_EQ(Shown(kept), "99=old;");
}

}  // namespace
}  // namespace transfer
