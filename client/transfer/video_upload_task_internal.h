// What the files of VUploadData share and nothing else needs.
#pragma once

#include <cstdint>
#include <string>

namespace transfer::internal {

// Seconds since 1970 of the platform clock (platform/sync.h), which tests replace.
std::int64_t NowSeconds();

// "http://" + the upload API host of site.ini + path.
std::wstring UploadApiUrl(const std::wstring& path);

// The text's GBK bytes; "" and `*writable` false when GBK cannot write it whole.
std::string GbkBytes(const std::wstring& text, bool* writable);

}  // namespace transfer::internal
