// Reply checks and signing (client/core/net/signing.h, json_reply.h). Replies come over plain
// http: anyone on the path writes them. Random JSON and mutations of validly signed replies
// (the seeds) must never throw, and VerifySignature may accept only a reply whose "signature"
// is the MD5 of the bytes of its values followed by the key.
#include <chrono>

#include "client/core/md5.h"
#include "client/core/net/json_reply.h"
#include "client/core/net/signing.h"
#include "client/core/server_config.h"
#include "fuzz/fuzz_site.h"
#include "platform/sync.h"

namespace {

// MD5 of the bytes, through the context functions rather than the signing code's own call.
std::string DigestOfBytes(const std::string& bytes) {
  core::Md5Context context;
  core::Md5Init(&context);
  core::Md5Update(&context, bytes.data(), bytes.size());
  unsigned char digest[16];
  core::Md5Final(digest, &context);
  return core::Md5ToHex(digest);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qiro_fuzz::UseFuzzSiteIni();
  // One second for every input, so that signing twice is signing in the same second.
  static win::ManualClock clock(
      std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
  win::SetClock(&clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  FUZZ_CHECK(core::SignatureDigest(bytes) == DigestOfBytes(bytes));

  Json::Value reply;
  if (!core::ParseJsonReply(bytes, &reply)) {
    FUZZ_CHECK(reply.isNull());
    return 0;
  }
  FUZZ_CHECK(reply.isObject());
  core::CheckRequiredMembers(core::ServerConfigResponseKeys, reply,
                             core::kServerConfigResponseKeyCount);

  // The reply's own signature is accepted only when it is the digest of the bytes.
  Json::Value unsigned_ = reply;
  unsigned_.removeMember("signature");
  const std::string expected =
      DigestOfBytes(core::ConcatSortedValues(unsigned_) + qiro_fuzz::kSigningKey);
  const Json::Value* received = core::FindMember(reply, "signature");
  Json::Value checked = reply;
  const bool accepted = core::VerifySignature(checked);
  FUZZ_CHECK(accepted == (received && received->isString() && received->asString() == expected));
  if (received && received->isString() && !received->asString().empty()) {
    FUZZ_CHECK(checked["signature"].asString() == expected);  // holds the computed one now
  }

  // What the client signs, it verifies; signing twice gives the same signature.
  Json::Value signedReply = unsigned_;
  core::SignRequestWithKey(qiro_fuzz::kSigningKey, signedReply);
  FUZZ_CHECK(signedReply["signature"].asString() == expected);
  FUZZ_CHECK(core::VerifySignature(signedReply));
  Json::Value request = reply;
  core::SignRequest(request);
  const std::string first = request["signature"].asString();
  core::SignRequest(request);
  FUZZ_CHECK(request["signature"].asString() == first);
  FUZZ_CHECK(core::VerifySignature(request));
  return 0;
}
