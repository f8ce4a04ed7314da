#pragma once
// Base64 (RFC 4648, with padding): how bytes cross the bridge as JSON text.

#include <optional>
#include <string>
#include <string_view>

namespace pelorant::host {

std::string base64Encode(std::string_view bytes);
/// The bytes, or nothing when `text` is not padded Base64 (whitespace is not allowed).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace pelorant::host
