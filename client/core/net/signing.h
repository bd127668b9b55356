// Signed JSON requests and the checks of the replies.
//
// The upload server's scripts take a JSON object in a "json=" form field and answer with one;
// both directions carry a member "signature": the MD5 (32 lower-case hex digits) of the
// object's member values in key order followed by the shared signing key. The key is the
// setting [keys] signing of site.ini (29 ASCII characters); it is never sent and never logged.
//
// Signature text of an object (ConcatSortedValues): member names sorted by byte value; per
// member a string as it is, an integer as its decimal digits, an object (or null) as the same
// rule applied to it; reals, booleans and arrays add nothing. Names never enter the text.
//
// Every check answers false instead of throwing, whatever the reply holds.
#pragma once

#include <json/json.h>

#include <string>

namespace core {

// One row of a reply's key table: whether the member must be present, and its name.
struct ResponseKey {
  bool required;
  const char* key;
};

// The values of an object's members in key order (see above). A non-object gives "".
std::string ConcatSortedValues(const Json::Value& value);
// ConcatSortedValues followed by the signing key of site.ini.
std::string ConcatWithSigningKey(const Json::Value& value);

// Sets "timestamp" (seconds since 1970 as a string) and "collaborator" ("Kivoclient"), drops
// any old "signature" and adds the new one. An object without a signing key configured, or a
// non-object, is left unsigned.
void SignRequest(Json::Value& object);
// Sets "signature" from the member values followed by `key`; adds no timestamp and does not
// remove an existing "signature" first (callers pass an object without one).
void SignRequestWithKey(const std::string& key, Json::Value& object);
// True when the object's "signature" equals the digest of its other members and the signing
// key (exact, case-sensitive). Afterwards the object holds the computed signature. A reply
// that is not an object, or whose "signature" is missing, empty or not a string, is false.
bool VerifySignature(Json::Value& object);
// The URL-encoded (GBK, upper-case hex) styled text of a new signed object holding only
// "timestamp", "collaborator" and "signature"; the caller sends "json=" followed by it.
std::string BuildSignedJsonParam();
// False when one of the first `count` rows is required and absent from the object (a null
// member counts as present); true otherwise. A reply that is not an object has no members.
bool CheckRequiredMembers(const ResponseKey* table, const Json::Value& object, int count);

// The styled text of a request object: members on lines of their own, indented by three
// blanks, " : " between name and value. Strings go in as their bytes stand (GBK or UTF-8, as
// the request builder put them), only quotes, backslashes and control characters escaped.
std::string StyledJsonText(const Json::Value& object);

// The digest used for signatures: MD5 of the bytes of `text`, every byte as it stands (zero
// characters and bytes that are not UTF-8 included), as 32 lower-case hex digits.
std::string SignatureDigest(const std::string& text);

}  // namespace core
