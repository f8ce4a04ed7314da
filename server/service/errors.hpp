#pragma once
// How a request fails: the HTTP status, a stable code and a message for people. The HTTP
// layer turns every RequestError (and every EngineError, by its code) into
// {"error": message, "code": code}, with any further members the error carries.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pelorant::service {

class RequestError : public std::runtime_error {
 public:
  RequestError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}
  int status() const noexcept { return status_; }
  const std::string& code() const noexcept { return code_; }

  /// Adds a member to the answer beside "error" and "code": its name and its JSON text.
  RequestError&& with(std::string name, std::string json) && {
    members_.emplace_back(std::move(name), std::move(json));
    return std::move(*this);
  }
  const std::vector<std::pair<std::string, std::string>>& members() const noexcept { return members_; }

 private:
  int status_;
  std::string code_;
  std::vector<std::pair<std::string, std::string>> members_;
};

/// A size for messages: "32 MiB", "64 KiB", or "1000 bytes" when it is neither.
inline std::string sizeText(std::size_t bytes) {
  if (bytes != 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % (std::size_t{1} << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

inline RequestError badRequest(const std::string& message) { return {400, "bad-request", message}; }
inline RequestError forbidden(const std::string& message) { return {403, "forbidden", message}; }
inline RequestError notFound(const std::string& message) { return {404, "not-found", message}; }
inline RequestError tooLarge(const std::string& message) { return {413, "too-large", message}; }
inline RequestError unsupportedType(const std::string& message) { return {415, "unsupported-type", message}; }

}  // namespace pelorant::service
