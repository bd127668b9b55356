#include "client/core/net/json_reply.h"

#include <memory>

namespace core {

bool ParseJsonReply(const std::string& bytes, Json::Value* object) {
  std::string errors;
  return ParseJsonReply(bytes, object, &errors);
}

bool ParseJsonReply(const std::string& bytes, Json::Value* object, std::string* errors) {
  *object = Json::Value();
  errors->clear();
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    if (reader->parse(bytes.data(), bytes.data() + bytes.size(), object, errors)) {
      if (object->isObject()) return true;
      errors->clear();  // JSON, but not an object
    }
  } catch (const std::exception& error) {
    // Nested deeper than the reader's limit: as unreadable as any other bad text.
    *errors = error.what();
  }
  *object = Json::Value();
  return false;
}

const Json::Value* FindMember(const Json::Value& object, std::string_view key) {
  if (!object.isObject()) return nullptr;
  return object.find(key.data(), key.data() + key.size());
}

}  // namespace core
