#include "client/core/net/signing.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "client/core/md5.h"
#include "client/core/net/json_reply.h"
#include "client/core/site_config.h"
#include "client/core/text.h"
#include "platform/sync.h"

namespace core {
namespace {

constexpr const char* kCollaborator = "Kivoclient";

void AppendSortedValues(const Json::Value& value, std::string& out) {
  if (!value.isObject()) return;
  std::vector<std::string> names = value.getMemberNames();
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
  for (const std::string& name : names) {
    const Json::Value& member = value[name];
    switch (member.type()) {
      case Json::stringValue:
        out += member.asString();
        break;
      case Json::intValue:
        out += std::to_string(member.asLargestInt());
        break;
      case Json::uintValue:
        out += std::to_string(member.asLargestUInt());
        break;
      case Json::objectValue:
        AppendSortedValues(member, out);
        break;
      default:  // null adds nothing; reals, booleans and arrays take no part
        break;
    }
  }
}

// Seconds since 1970 (UTC) of the platform clock, which tests may replace.
std::string NowSeconds() {
  const auto now = win::CurrentClock().WallNow().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

std::string ConcatSortedValues(const Json::Value& value) {
  std::string out;
  AppendSortedValues(value, out);
  return out;
}

std::string ConcatWithSigningKey(const Json::Value& value) {
  return ConcatSortedValues(value) + SiteConfig::Key(L"signing");
}

std::string SignatureDigest(const std::string& text) {
  // Of the bytes themselves, never of a decoded text: decoding stops at a zero character and
  // makes every bad byte U+FFFD, which would leave values and the key out of the digest.
  return Md5HexOfString(text);
}

void SignRequest(Json::Value& object) {
  if (!object.isObject() && !object.isNull()) return;
  object["timestamp"] = NowSeconds();
  object["collaborator"] = kCollaborator;
  object.removeMember("signature");
  const std::string key = SiteConfig::Key(L"signing");
  if (key.empty()) return;  // without the agreed key no signature can be right
  const std::string digest = SignatureDigest(ConcatSortedValues(object) + key);
  if (!digest.empty()) object["signature"] = digest;
}

void SignRequestWithKey(const std::string& key, Json::Value& object) {
  if (!object.isObject() && !object.isNull()) return;
  const std::string digest = SignatureDigest(ConcatSortedValues(object) + key);
  if (!digest.empty()) object["signature"] = digest;
}

bool VerifySignature(Json::Value& object) {
  if (!object.isObject()) return false;
  const Json::Value* received = FindMember(object, "signature");
  if (!received || !received->isString()) return false;
  const std::string text = received->asString();
  if (text.empty()) return false;
  object.removeMember("signature");
  const std::string key = SiteConfig::Key(L"signing");
  const std::string computed = key.empty() ? "" : SignatureDigest(ConcatSortedValues(object) + key);
  object["signature"] = computed;
  return !computed.empty() && computed == text;
}

std::string StyledJsonText(const Json::Value& object) {
  Json::StreamWriterBuilder styled;  // the styled layout: three-blank indents, " : "
  styled["indentation"] = "   ";
  // The bytes as they stand: escaping would read GBK bytes as UTF-8 and send other characters.
  styled["emitUTF8"] = true;
  return Json::writeString(styled, object);
}

std::string BuildSignedJsonParam() {
  Json::Value object(Json::objectValue);
  object["timestamp"] = NowSeconds();
  object["collaborator"] = kCollaborator;
  SignRequest(object);
  std::string text = StyledJsonText(object);
  text.erase(
      std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }),
      text.end());
  return UrlEncodeToString(StdToCString(text));
}

bool CheckRequiredMembers(const ResponseKey* table, const Json::Value& object, int count) {
  if (!table) return count <= 0;
  for (int i = 0; i < count; ++i) {
    if (!table[i].required) continue;
    if (!FindMember(object, table[i].key ? table[i].key : "")) return false;
  }
  return true;
}

}  // namespace core
