// A site.ini of the fuzz targets' own, for the targets whose parsers read the signing key.
#pragma once

#include <fstream>
#include <string>

#include "client/core/site_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/utf8.h"

namespace qiro_fuzz {

// The signing key of the seeds' signed replies (29 ASCII characters, as the site agrees them).
inline constexpr const char* kSigningKey = "fuzz-signing-key-0123456789ab";

inline void UseFuzzSiteIni() {
  const std::string path = TempFolder() + "/site.ini";
  std::ofstream(path) << "[site]\ndomain=kivo.test\n[hosts]\nmain=www.kivo.test\n"
                      << "[keys]\nsigning=" << kSigningKey << "\n";
  core::SiteConfig::SetPath(win::detail::FromUtf8(path));
}

}  // namespace qiro_fuzz
