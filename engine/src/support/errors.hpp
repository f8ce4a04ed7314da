#pragma once
// The engine's one error type: a stable machine code and a message for people.

#include <stdexcept>
#include <string>

namespace pelorant {

namespace errc {
inline constexpr const char* kBadJson = "bad-json";            // the text is not JSON
inline constexpr const char* kBadYaml = "bad-yaml";            // the text is not YAML
inline constexpr const char* kBadFile = "bad-file";            // an imported file is refused (the message says why)
inline constexpr const char* kBadArguments = "bad-arguments";  // a method's arguments are wrong
inline constexpr const char* kBadDocument = "bad-document";    // a diagram document is malformed
inline constexpr const char* kUnknownMethod = "unknown-method";
inline constexpr const char* kNoDocument = "no-document";      // no document was set yet
inline constexpr const char* kNotFound = "not-found";          // an id names nothing
inline constexpr const char* kTooLarge = "too-large";          // the input exceeds what the engine takes
inline constexpr const char* kInternal = "internal";
}  // namespace errc

class EngineError : public std::runtime_error {
 public:
  EngineError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

}  // namespace pelorant
