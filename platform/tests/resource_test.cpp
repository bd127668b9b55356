#include "platform/resource.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace win;

TEST(Resource, FoundByNumberAndByTypeNumberedOrNamed) {
  static const char kMovie[] = "CWS movie bytes";
  static const char kData[] = "raw";
  detail::RegisterResource(L"FLV_PLAYER", 158, kMovie, sizeof kMovie - 1);
  detail::RegisterResource(RT_RCDATA_NUMBER, 7, kData, sizeof kData - 1);

  HRSRC movie = FindResourceW(nullptr, MAKEINTRESOURCEW(158), L"flv_player");  // any case
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, movie), sizeof kMovie - 1);
  HGLOBAL loaded = LoadResource(nullptr, movie);
  EXPECT_EQ(std::memcmp(LockResource(loaded), kMovie, sizeof kMovie - 1), 0);
  HRSRC data = FindResourceW(nullptr, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(RT_RCDATA_NUMBER));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(LockResource(LoadResource(nullptr, data)), kData);

  struct Missing {
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  };
  const Missing missing[] = {
      {MAKEINTRESOURCEW(159), L"FLV_PLAYER", ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEW(158), L"OTHER", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEW(158), MAKEINTRESOURCEW(4711), ERROR_RESOURCE_TYPE_NOT_FOUND},
      {L"named", L"FLV_PLAYER", ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const auto& m : missing) {
    EXPECT_EQ(FindResourceW(nullptr, m.name, m.type), nullptr);
    EXPECT_EQ(GetLastError(), m.error);
  }
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(LockResource(nullptr), nullptr);
}

}  // namespace
