#pragma once
// Writing JSON answers. Values the server already holds as JSON text (a stored document, a
// decision tree) are spliced in as they are, without being read again.

#include "support/json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelorant::service {

class JsonText {
 public:
  JsonText();
  ~JsonText();
  JsonText(const JsonText&) = delete;
  JsonText& operator=(const JsonText&) = delete;

  JsonText& beginObject();
  JsonText& endObject();
  JsonText& beginArray();
  JsonText& endArray();
  JsonText& key(std::string_view name);
  JsonText& string(std::string_view text);
  JsonText& string(const std::string& text) { return string(std::string_view(text)); }
  JsonText& string(const char* text) { return string(std::string_view(text)); }
  /// A string, or null when there is none.
  JsonText& string(const std::optional<std::string>& text);
  JsonText& number(std::int64_t value);
  JsonText& boolean(bool value);
  JsonText& null();
  /// JSON text that is already well formed.
  JsonText& raw(std::string_view json);
  JsonText& value(const Json& json);

  // Shorthands for a member.
  JsonText& member(std::string_view name, std::string_view text) { return key(name).string(text); }
  JsonText& member(std::string_view name, const char* text) { return key(name).string(std::string_view(text)); }
  JsonText& member(std::string_view name, const std::string& text) { return key(name).string(std::string_view(text)); }
  JsonText& member(std::string_view name, const std::optional<std::string>& text) { return key(name).string(text); }
  JsonText& member(std::string_view name, std::int64_t value) { return key(name).number(value); }
  JsonText& member(std::string_view name, bool value) { return key(name).boolean(value); }

  std::string take();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The deepest nesting of arrays and objects in well-formed JSON text (0 for a scalar,
/// 1 for "{}" or "[1]").
int nestingDepth(std::string_view json);

}  // namespace pelorant::service
