// Reading JSON that comes from outside the client: the replies of the site's scripts.
//
// Every parse of a reply body goes through ParseJsonReply, so that no reply can do more than
// fail to parse. JsonCpp throws for a text nested deeper than its limit (1,000 levels); such a
// text, like any text that is not one JSON object, answers false, and nothing is thrown.
#pragma once

#include <json/json.h>

#include <string>
#include <string_view>

namespace core {

// Parses the reply's bytes (UTF-8 as received); true only when they hold one JSON object,
// which `object` then receives. Otherwise `object` is left null.
bool ParseJsonReply(const std::string& bytes, Json::Value* object);
// The same; on false `errors` holds the reader's messages when the bytes are no JSON text at
// all, and is empty when they are JSON but not an object ([1], "text", null).
bool ParseJsonReply(const std::string& bytes, Json::Value* object, std::string* errors);

// The member `key` of an object, or null when the value is not an object or lacks the key.
// Looks the key up without creating it.
const Json::Value* FindMember(const Json::Value& object, std::string_view key);

}  // namespace core
