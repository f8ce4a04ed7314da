#pragma once
// What the build does to each file of the UI before it is compiled in.

#include <string>
#include <string_view>

namespace pelorant::host::assets {

/// Brotli at its best quality (a faster one for very large files).
std::string compressBrotli(std::string_view bytes);

/// A content-security-policy hash source: "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string sha256Source(std::string_view bytes);

}  // namespace pelorant::host::assets
