/*
 * Turns a file's bytes into a Brotli stream or into a quoted SHA-256 source for a content-security
 * policy, throwing HostError when the library call fails.
 */
#include "assets/embed/asset_build.hpp"

#include "common/base64.hpp"
#include "common/host_error.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace pelorant::host::assets {

std::string compressBrotli(std::string_view bytes) {
  // Quality 11 costs about a second per megabyte; large media files get 9.
  const int quality = bytes.size() > 4 * 1024 * 1024 ? 9 : BROTLI_MAX_QUALITY;
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // Zero means the library offers no bound for this input, so the buffer gets the input size plus
  // 1024 bytes instead.
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw HostError("Brotli compression failed");
  }
  // The encoder has replaced size, at first the buffer's capacity, with the compressed length.
  out.resize(size);
  return out;
}

std::string sha256Source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw HostError("SHA-256 failed");
  }
  return "'sha256-" + base64Encode(std::string_view(reinterpret_cast<const char*>(digest), length)) + "'";
}

}  // namespace pelorant::host::assets
