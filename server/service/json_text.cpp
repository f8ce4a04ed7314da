/*
 * Writes JSON through a RapidJSON writer that puts in the commas, colons and escapes; every
 * writing call returns the object, so calls can be chained. Callers must pair each begin with its
 * end and give a key before each value in an object. nestingDepth stands apart and measures
 * finished text without parsing it.
 */
#include "service/json_text.hpp"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace pelorant::service {

// The buffer must be declared before the writer, which is constructed on it.
struct JsonText::Impl {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
};

JsonText::JsonText() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
JsonText::~JsonText() = default;

JsonText& JsonText::beginObject() {
  impl_->writer.StartObject();
  return *this;
}

JsonText& JsonText::endObject() {
  impl_->writer.EndObject();
  return *this;
}

JsonText& JsonText::beginArray() {
  impl_->writer.StartArray();
  return *this;
}

JsonText& JsonText::endArray() {
  impl_->writer.EndArray();
  return *this;
}

JsonText& JsonText::key(std::string_view name) {
  impl_->writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  return *this;
}

JsonText& JsonText::string(std::string_view text) {
  impl_->writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return *this;
}

JsonText& JsonText::string(const std::optional<std::string>& text) { return text ? string(*text) : null(); }

JsonText& JsonText::number(std::int64_t value) {
  impl_->writer.Int64(value);
  return *this;
}

JsonText& JsonText::boolean(bool value) {
  impl_->writer.Bool(value);
  return *this;
}

JsonText& JsonText::null() {
  impl_->writer.Null();
  return *this;
}

// Copied in unchecked, so malformed text would spoil the whole answer.
JsonText& JsonText::raw(std::string_view json) {
  impl_->writer.RawValue(json.data(), json.size(), rapidjson::kObjectType);
  return *this;
}

JsonText& JsonText::value(const Json& json) { return raw(writeJson(json)); }

std::string JsonText::take() { return {impl_->buffer.GetString(), impl_->buffer.GetSize()}; }

// Brackets inside strings don't count, and a backslash skips the next character so that an escaped
// quote doesn't end the string: {"a":[1,"]"]} gives 2.
int nestingDepth(std::string_view json) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace pelorant::service
