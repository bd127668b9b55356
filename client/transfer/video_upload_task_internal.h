// What the files of VUploadData (and the information form, which reads a reply of the same
// upload API) share and nothing else needs.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace transfer::internal {

// Seconds since 1970 of the platform clock (platform/sync.h), which tests replace.
std::int64_t NowSeconds();

// "http://" + the upload API host of site.ini + path.
std::wstring UploadApiUrl(const std::wstring& path);

// The text's GBK bytes; "" and `*writable` false when GBK cannot write it whole.
std::string GbkBytes(const std::wstring& text, bool* writable);

// A member of a reply that the client reads as text: a string as its bytes, null (or no
// member) as "". False for a member of another type, which cannot be read that way: the reply
// is then incomplete.
bool ReplyText(const Json::Value& reply, const char* key, std::string* text);

// The decimal number at the start of a text (blanks before it skipped); 0 without digits.
long long LeadingNumber(const std::string& text);

}  // namespace transfer::internal
