#include "client/core/net/json_reply.h"

#include <memory>

namespace core {

bool ParseJsonReply(const std::string& bytes, Json::Value* object) {
  *object = Json::Value();
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (reader->parse(bytes.data(), bytes.data() + bytes.size(), object, &errors) &&
        object->isObject()) {
      return true;
    }
  } catch (const std::exception&) {
    // Nested deeper than the reader's limit: as unreadable as any other bad text.
  }
  *object = Json::Value();
  return false;
}

const Json::Value* FindMember(const Json::Value& object, std::string_view key) {
  if (!object.isObject()) return nullptr;
  return object.find(key.data(), key.data() + key.size());
}

}  // namespace core
