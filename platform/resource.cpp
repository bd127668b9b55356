#include "platform/resource.h"

#include <map>
#include <mutex>
#include <utility>

namespace win::detail {

namespace {

struct Resources {
  std::mutex mutex;
  std::map<std::pair<WORD, WORD>, std::pair<const void*, std::size_t>> table;
};

Resources& Table() {
  static Resources* resources = new Resources;  // lives to the process end
  return *resources;
}

}  // namespace

void RegisterResource(WORD type, WORD id, const void* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  Table().table[{type, id}] = {data, size};
}

bool FindResourceBytes(WORD type, WORD id, const void** data, std::size_t* size) {
  std::lock_guard<std::mutex> lock(Table().mutex);
  const auto it = Table().table.find({type, id});
  if (it == Table().table.end()) return false;
  *data = it->second.first;
  *size = it->second.second;
  return true;
}

}  // namespace win::detail
