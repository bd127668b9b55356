#include "client/core/net/signing.h"

#include <gtest/gtest.h>

#include "client/core/md5.h"
#include "client/core/net/tests/test_site_ini.h"
#include "client/core/text.h"
#include "platform/sync.h"

namespace core {
namespace {

using testing::kTestSigningKey;
using testing::TestSiteIni;
using namespace std::string_literals;

Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
  return value;
}

TEST(SigningTest, ConcatSortedValuesFollowsTheMemberRule) {
  struct Case {
    const char* json;
    const char* expected;
  } cases[] = {
      {R"({"b":"2","a":"1"})", "12"},  // key order, no names
      {R"({"n":15})", "15"},           // integers as decimal digits
      {R"({"n":-7,"u":18446744073709551615})", "-718446744073709551615"},
      {R"({"a":"x","m":{"z":"3","y":"2"},"z":"9"})", "x239"},  // nested at its name's place
      {R"({"a":[1,2],"b":true,"c":1.5,"d":null,"e":"e"})", "e"},
      {R"({"B":"upper","a":"lower"})", "upperlower"},  // byte order: 'B' < 'a'
      {R"({"m":{"n":{"o":"deep"}},"x":{}})", "deep"},
      {R"([1,2])", ""},
      {R"("text")", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConcatSortedValues(Parse(c.json)), c.expected) << c.json;
  }
}

TEST(SigningTest, SignatureIsMd5OfValuesAndKey) {
  TestSiteIni ini;
  Json::Value object = Parse(R"({"b":"2","a":"1"})");
  SignRequestWithKey("K", object);
  EXPECT_EQ(object["signature"].asString(), Md5HexOfString("12K"));

  // SignRequest adds timestamp and collaborator and signs with the key of site.ini.
  win::ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  win::ScopedClock scoped(clock);
  Json::Value request = Parse(R"({"b":"2","a":"1","signature":"old"})");
  SignRequest(request);
  EXPECT_EQ(request["timestamp"].asString(), "1700000000");
  EXPECT_EQ(request["collaborator"].asString(), "Kivoclient");
  EXPECT_EQ(request["signature"].asString(),
            Md5HexOfString(std::string("12Kivoclient1700000000") + kTestSigningKey));
  EXPECT_EQ(ConcatWithSigningKey(Parse(R"({"a":"1"})")), std::string("1") + kTestSigningKey);

  // Signing again in the same second gives the same signature: the old one takes no part.
  const std::string first = request["signature"].asString();
  SignRequest(request);
  EXPECT_EQ(request["signature"].asString(), first);
  EXPECT_TRUE(VerifySignature(request));
}

TEST(SigningTest, VerifySignatureChecksExactly) {
  TestSiteIni ini;
  Json::Value reply = Parse(R"({"result":1,"msg":"ok","timestamp":"99"})");
  SignRequestWithKey(kTestSigningKey, reply);
  const std::string good = reply["signature"].asString();

  Json::Value same = reply;
  EXPECT_TRUE(VerifySignature(same));

  Json::Value changed = reply;
  changed["msg"] = "changed";
  EXPECT_FALSE(VerifySignature(changed));
  EXPECT_NE(changed["signature"].asString(), good);  // holds the computed signature now

  Json::Value upper = reply;
  std::string text = good;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["signature"] = text;
  EXPECT_FALSE(VerifySignature(upper));
  EXPECT_EQ(upper["signature"].asString(), good);

  Json::Value otherKey = Parse(R"({"result":1})");
  SignRequestWithKey("another key", otherKey);
  EXPECT_FALSE(VerifySignature(otherKey));
}

// JsonCpp throws when a non-object is indexed or a non-string read as one; the checks answer
// false instead.
TEST(SigningTest, MalformedRepliesAreRefusedWithoutThrowing) {
  TestSiteIni ini;
  const char* replies[] = {
      "[1,2,3]",
      "\"text\"",
      "42",
      "null",
      R"({"result":1})",
      R"({"signature":""})",
      R"({"signature":5})",
      R"({"signature":{"a":"b"}})",
      R"({"signature":["x"]})",
  };
  for (const char* text : replies) {
    Json::Value reply = Parse(text);
    bool verified = true;
    EXPECT_NO_THROW(verified = VerifySignature(reply)) << text;
    EXPECT_FALSE(verified) << text;
  }
  const ResponseKey keys[] = {{true, "result"}};
  for (const char* text : {"[1]", "\"result\"", "7"}) {
    bool present = true;
    EXPECT_NO_THROW(present = CheckRequiredMembers(keys, Parse(text), 1)) << text;
    EXPECT_FALSE(present) << text;
  }
}

TEST(SigningTest, CheckRequiredMembers) {
  const ResponseKey keys[] = {{true, "result"}, {true, "url"}, {false, "extra"}, {true, "tail"}};
  const Json::Value reply = Parse(R"({"result":1,"url":null})");
  EXPECT_TRUE(CheckRequiredMembers(keys, reply, 3));   // null counts, optional not needed
  EXPECT_FALSE(CheckRequiredMembers(keys, reply, 4));  // "tail" missing
  EXPECT_TRUE(CheckRequiredMembers(keys, reply, 0));
  EXPECT_FALSE(CheckRequiredMembers(keys, Parse(R"({"url":"x"})"), 2));
}

TEST(SigningTest, SignedJsonParamDecodesToAVerifiedObject) {
  TestSiteIni ini;
  const std::string param = BuildSignedJsonParam();
  for (char c : param) {  // letters, digits and upper-case escapes only
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '%') << param;
  }
  const std::string text = UrlDecode(param);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  Json::Value object = Parse(text);
  EXPECT_EQ(object.size(), 3u);
  EXPECT_EQ(object["collaborator"].asString(), "Kivoclient");
  EXPECT_TRUE(VerifySignature(object));
}

TEST(SigningTest, StyledTextKeepsTheBytesOfItsStrings) {
  Json::Value object(Json::objectValue);
  object["gbk"] = std::string("\xca\xd3\xc6\xb5");  // "视频" in GBK
  object["utf8"] = std::string("\xe8\xa7\x86");     // "视" in UTF-8
  object["quote"] = "a\"b\n";
  const std::string text = StyledJsonText(object);
  EXPECT_EQ(text,
            "{\n   \"gbk\" : \"\xca\xd3\xc6\xb5\",\n   \"quote\" : \"a\\\"b\\n\",\n"
            "   \"utf8\" : \"\xe8\xa7\x86\"\n}");
}

TEST(SigningTest, WithoutAKeyNothingIsSigned) {
  TestSiteIni ini("");
  SiteConfig::SetPath(L"/nonexistent/site.ini");
  Json::Value request(Json::objectValue);
  SignRequest(request);
  EXPECT_FALSE(request.isMember("signature"));
  Json::Value reply = Parse(R"({"a":"1","signature":"x"})");
  EXPECT_FALSE(VerifySignature(reply));
}

// The digest is of the bytes themselves: a zero character or a byte that is not UTF-8 takes
// part like any other, and two different texts never share a digest by being decoded alike.
TEST(SigningTest, DigestIsOfTheBytesThemselves) {
  const std::string texts[] = {
      "12K",
      "相片文件",               // what the builders make: the same digest as ever
      "\0"s + "after a zero"s,  // decoding would stop at the zero
      "a\xff",
      "a\xfe",  // decoding would make both U+FFFD
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(SignatureDigest(text), Md5HexOfString(text)) << text;
  }
  EXPECT_NE(SignatureDigest("a\xff"), SignatureDigest("a\xfe"));
}

// A member whose value begins with a zero character once dropped the key and every later
// value out of the digest, so that the digest of nothing (d41d8...) signed any reply.
TEST(SigningTest, AZeroCharacterDoesNotSignAReplyWithoutTheKey) {
  TestSiteIni ini;
  Json::Value forged =
      Parse(R"({"a":"\u0000","result":1,"picture_list":"exe,sh,desktop","video_list":"jar",)"
            R"("signature":"d41d8cd98f00b204e9800998ecf8427e"})");
  ASSERT_EQ(forged["a"].asString(), std::string(1, '\0'));
  EXPECT_FALSE(VerifySignature(forged));

  // Signed with the key, the same reply verifies: the zero is part of the signed bytes.
  Json::Value signedReply = forged;
  signedReply.removeMember("signature");
  SignRequestWithKey(kTestSigningKey, signedReply);
  EXPECT_EQ(signedReply["signature"].asString(),
            Md5HexOfString("\0"s + "exe,sh,desktop1jar" + kTestSigningKey));
  EXPECT_TRUE(VerifySignature(signedReply));
}

}  // namespace
}  // namespace core
