/*
 * Turns the version text compiled into the program into three numbers, then packs them with the
 * product's constants into the record the platform layer takes. The text is parsed on the first
 * request and the result kept. The numeric fields and the printed version both come from that one
 * result, so they cannot disagree.
 */
#include "main/identity.hpp"

#include "common/host_error.hpp"

#include <charconv>

namespace pelorant::host {

std::string SemanticVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<SemanticVersion> parseSemanticVersion(std::string_view text) {
  int parts[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find('.', at) : text.size();
    if (end == std::string_view::npos || end == at) return std::nullopt;
    const std::string_view digits = text.substr(at, end - at);
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
    // Digits alone can still be refused: a part too large for int comes back with an error.
    if (error != std::errc() || last != digits.data() + digits.size()) return std::nullopt;
    at = end + 1;
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

SemanticVersion appVersion() {
  // A failed parse is kept too, so later calls throw again.
  static const auto version = parseSemanticVersion(kVersionText);
  if (!version) throw HostError("the built-in version " + std::string(kVersionText) + " is not a semantic version");
  return *version;
}

platform::AppIdentity appIdentity() {
  const SemanticVersion version = appVersion();
  platform::AppIdentity identity;
  identity.productName = std::string(kProductName);
  identity.version = version.text();
  identity.major = version.major;
  identity.minor = version.minor;
  identity.patch = version.patch;
  identity.description = std::string(kDescription);
  identity.identifier = std::string(kBundleIdentifier);
  return identity;
}

}  // namespace pelorant::host
