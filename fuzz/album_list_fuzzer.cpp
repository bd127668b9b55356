// The album list (client/transfer/album_select_dlg.h): the album host's XML reply over plain
// http, read by position and URL-decoded. The input is the reply body as received.
#include <string>
#include <vector>

#include "client/core/text.h"
#include "client/transfer/album_select_dlg.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring reply = core::Utf8ToWide(qiro_fuzz::Bytes(data, size));
  std::vector<transfer::AlbumEntry> albums = {{7, L"kept"}};
  const bool parsed = transfer::ParseAlbumList(reply, albums);
  FUZZ_CHECK(parsed == !reply.empty());
  if (!parsed) FUZZ_CHECK(albums.size() == 1 && albums[0].name == L"kept");
  for (const transfer::AlbumEntry& album : albums) {
    if (!parsed) break;
    // A name is shown trimmed and is never empty.
    FUZZ_CHECK(!album.name.empty());
    FUZZ_CHECK(album.name.front() != L' ' && album.name.back() != L' ');
  }
  return 0;
}
