// A site.ini of the fuzz targets' own, for the targets whose parsers read the site's keys.
#pragma once

#include <fstream>
#include <string>

#include <json/json.h>

#include "client/core/net/json_reply.h"
#include "client/core/net/signing.h"
#include "client/core/site_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"

namespace qiro_fuzz {

// The signing key of the seeds' signed replies (29 ASCII characters, as the site agrees them).
inline constexpr const char* kSigningKey = "fuzz-signing-key-0123456789ab";
// The key of the download's address request (8 characters, as the site agrees it).
inline constexpr const char* kDownloadKey = "Fz#dl!k8";

inline void UseFuzzSiteIni() {
  const std::string path = TempFolder() + "/site.ini";
  std::ofstream(path) << "[site]\ndomain=kivo.test\n[hosts]\nmain=www.kivo.test\n"
                      << "[keys]\nsigning=" << kSigningKey << "\ndownload=" << kDownloadKey << "\n";
  core::SiteConfig::SetPath(win::detail::FromUtf8(path));
}

// The reply's text signed anew with kSigningKey (its old "signature" dropped), written
// compactly with its bytes as they stand: a mutated reply whose members reach the code after
// the signature check. `reply` keeps the new signature.
inline std::string ResignedReply(Json::Value& reply) {
  reply.removeMember("signature");
  core::SignRequestWithKey(kSigningKey, reply);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  writer["emitUTF8"] = true;
  return Json::writeString(writer, reply);
}

// Runs `check` over a reply body as it came, which meets the signature check, and, when the
// body is a JSON object, over it signed anew, whose members get past that check.
template <typename Check>
void CheckAsSentAndResigned(const std::string& bytes, Check check) {
  check(bytes);
  Json::Value reply;
  if (core::ParseJsonReply(bytes, &reply)) check(ResignedReply(reply));
}

}  // namespace qiro_fuzz
