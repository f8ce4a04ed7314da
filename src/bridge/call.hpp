#pragma once
// One call from the page: a name and an object of named arguments, with readers that
// refuse a missing or mistyped argument with a message naming it.

#include "common/host_error.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::host::bridge {

class Call {
 public:
  /// `args` must be an object.
  Call(std::string name, JsonTree&& args);

  const std::string& name() const { return name_; }
  const Json& args() const { return args_; }

  /// A required text argument.
  std::string string(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  /// A required whole number.
  std::int64_t integer(std::string_view key) const;
  bool flag(std::string_view key, bool fallback) const;
  /// A list of texts; absent gives an empty list unless `required`.
  std::vector<std::string> strings(std::string_view key, bool required = false) const;
  /// Any JSON value, or nullptr when absent.
  const Json* value(std::string_view key) const;
  const Json& requiredValue(std::string_view key) const;

  /// `<name>: the argument "<key>" must be <expected>`.
  HostError badArgument(std::string_view key, std::string_view expected) const;

 private:
  std::string name_;
  JsonTree args_;
};

/// JSON text of a string, with every character escaped as JSON requires.
std::string jsonText(std::string_view text);
/// JSON text of a value.
std::string jsonText(const Json& value);

/// `bytes` as valid UTF-8: each invalid byte becomes U+FFFD.
std::string validUtf8(std::string_view bytes);

}  // namespace pelorant::host::bridge
