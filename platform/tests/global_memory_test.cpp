#include "platform/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shell_ui.h"
#include "platform/shellext.h"

namespace {

using namespace win;

TEST(GlobalMemory, BlocksCountLocksAndAFreedOneAnswersFailure) {
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  EXPECT_EQ(std::memcmp(block, "\0\0\0\0\0\0\0\0\0\0", 10), 0);  // GMEM_ZEROINIT

  EXPECT_FALSE(GlobalUnlock(block));  // never locked
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalLock(block), block);  // fixed memory: the data is the handle
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_TRUE(GlobalUnlock(block));  // one lock left
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(block), block);  // freed twice
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

// Another module builds a drop block by the Windows layout, with nothing of this copy's state:
// the reader takes it from the memory alone.
TEST(GlobalMemory, DropBlocksFollowTheSharedLayout) {
  HDROP made = MakeDropHandle({L"/v/a.mp4", L"", L"/v/视频.flv"}, POINT{7, 9});
  ASSERT_NE(made, nullptr);
  auto* bytes = static_cast<const char*>(GlobalLock(made));
  DROPFILES header;
  std::memcpy(&header, bytes, sizeof header);
  EXPECT_EQ(header.pFiles, sizeof(DROPFILES));
  EXPECT_EQ(header.pt.x, 7);
  EXPECT_TRUE(header.fWide);
  const auto* list = reinterpret_cast<const wchar_t*>(bytes + header.pFiles);
  const std::wstring expected(L"/v/a.mp4\0/v/视频.flv\0\0", 21);  // the empty path left out
  EXPECT_EQ(std::wstring(list, expected.size()), expected);
  GlobalUnlock(made);
  DragFinish(made);

  const std::wstring files(L"/x/one.mp4\0/x/two.mp4\0\0", 23);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + files.size() * sizeof(wchar_t));
  DROPFILES by_hand;
  by_hand.pFiles = sizeof(DROPFILES);
  std::memcpy(block, &by_hand, sizeof by_hand);
  std::memcpy(static_cast<char*>(block) + sizeof(DROPFILES), files.data(),
              files.size() * sizeof(wchar_t));
  auto drop = static_cast<HDROP>(block);
  ASSERT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  wchar_t path[32];
  EXPECT_EQ(DragQueryFile(drop, 1, path, 32), 10u);
  EXPECT_STREQ(path, L"/x/two.mp4");

  // The medium of a selection: the receiver frees it, unless an object owns it.
  STGMEDIUM medium;
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.tymed, TYMED_NULL);
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0), 0u);

  struct Owner final : IUnknown {
    int released = 0;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return ++released, 1; }
  } owner;
  HDROP owned = MakeDropHandle({L"/x/three.mp4"}, POINT{});
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = owned;
  medium.pUnkForRelease = &owner;
  ReleaseStgMedium(&medium);
  EXPECT_EQ(owner.released, 1);
  EXPECT_EQ(DragQueryFile(owned, 0xFFFFFFFF, nullptr, 0), 1u);  // still the owner's
  DragFinish(owned);
}

}  // namespace
