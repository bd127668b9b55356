// skinpack: packs a folder into a zip archive (the skin file qiroRes.ui).
// Usage: skinpack OUTPUT.zip SOURCE_FOLDER
// Entries are stored with paths relative to SOURCE_FOLDER, '/'-separated, in sorted order so
// that the archive is the same from one build to the next.
#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skinpack OUTPUT.zip SOURCE_FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path src = argv[2];
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(src, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  if (ec) {
    std::fprintf(stderr, "skinpack: cannot read %s: %s\n", src.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());
  fs::create_directories(out.parent_path(), ec);
  const std::string tmp = out.string() + ".tmp";
  zipFile zf = zipOpen64(tmp.c_str(), APPEND_STATUS_CREATE);
  if (!zf) {
    std::fprintf(stderr, "skinpack: cannot create %s\n", tmp.c_str());
    return 1;
  }
  bool ok = true;
  for (const auto& f : files) {
    const std::string name = fs::relative(f, src).generic_string();
    std::ifstream in(f, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2009;  // fixed date: reproducible archives
    info.tmz_date.tm_mday = 1;
    if (zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
        zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zf) != ZIP_OK) {
      std::fprintf(stderr, "skinpack: cannot add %s\n", name.c_str());
      ok = false;
      break;
    }
  }
  if (zipClose(zf, nullptr) != ZIP_OK) ok = false;
  if (!ok) {
    fs::remove(tmp, ec);
    return 1;
  }
  fs::rename(tmp, out, ec);
  if (ec) {
    std::fprintf(stderr, "skinpack: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
    return 1;
  }
  return 0;
}
