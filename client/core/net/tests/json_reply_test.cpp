#include "client/core/net/json_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += "1";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonReply, OnlyOneReadableObjectIsAReply) {
  struct Case {
    const char* name;
    std::string bytes;
    bool object;
  };
  const Case cases[] = {
      {"an object", R"({"result":"1","list":[1,{"a":null}]})", true},
      {"nested as deep as replies go", "{\"a\":" + Nested(100, "[", "]") + "}", true},
      {"an array", "[1,2]", false},
      {"a string", "\"text\"", false},
      {"nothing", "", false},
      {"cut off", R"({"result":)", false},
      // JsonCpp throws past 1,000 levels: the helper answers "not an object" instead.
      {"a thousand and one arrays", std::string(1001, '['), false},
      {"deep closed arrays", "{\"a\":" + Nested(1001, "[", "]") + "}", false},
      {"deep objects", Nested(1001, "{\"a\":", "}"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value value(Json::objectValue);
    value["left"] = "over";
    bool parsed = !c.object;
    EXPECT_NO_THROW(parsed = ParseJsonReply(c.bytes, &value));
    EXPECT_EQ(c.object, parsed);
    EXPECT_EQ(c.object, value.isObject());
    if (!c.object) {
      EXPECT_TRUE(value.isNull());
    }
  }
}

// A caller tells a reply that is no JSON text (its log shows why) from JSON that is not an
// object.
TEST(JsonReply, ErrorsSayWhyTheBytesAreNoJson) {
  struct Case {
    const char* name;
    std::string bytes;
    bool errors;
  };
  const Case cases[] = {
      {"an object", R"({"a":1})", false},
      {"an array", "[1]", false},
      {"null", "null", false},
      {"an error page", "<html>404</html>", true},
      {"cut off", R"({"result":)", true},
      {"nested deeper than the reader goes", std::string(1001, '['), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value value;
    std::string errors = "left over";
    ParseJsonReply(c.bytes, &value, &errors);
    EXPECT_EQ(!errors.empty(), c.errors) << errors;
  }
}

TEST(JsonReply, FindMemberLooksWithoutCreating) {
  Json::Value reply;
  ASSERT_TRUE(ParseJsonReply(R"({"signature":"abc","n":null})", &reply));
  ASSERT_TRUE(FindMember(reply, "signature"));
  EXPECT_EQ("abc", FindMember(reply, "signature")->asString());
  EXPECT_TRUE(FindMember(reply, "n"));  // present with a null value
  EXPECT_FALSE(FindMember(reply, "missing"));
  EXPECT_FALSE(reply.isMember("missing"));
  EXPECT_FALSE(FindMember(Json::Value("text"), "signature"));
  EXPECT_FALSE(FindMember(Json::Value(Json::arrayValue), "signature"));
}

}  // namespace
}  // namespace core
