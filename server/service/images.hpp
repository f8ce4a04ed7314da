#pragma once
// Uploaded images: raster pictures only, recognised by their first bytes (never by the type
// or name the uploader claims), stored under names the server chooses, and served back from
// the server's own address.

#include "store/database.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::service {

/// Largest image accepted, in bytes (after Base64 decoding).
inline constexpr std::size_t kMaxImageBytes = 16u << 20;

struct Image {
  std::string contentType;
  std::vector<std::uint8_t> bytes;
};

/// The type of a PNG, JPEG, GIF, WebP, BMP or AVIF picture from its first bytes; nothing for
/// anything else (SVG, HTML, text, other files).
std::optional<std::string_view> rasterType(std::span<const std::uint8_t> bytes);

/// Strict Base64 (standard alphabet, padding optional, white space ignored); nothing when the
/// text is not Base64.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

class ImageService {
 public:
  /// `origin` is the address images are served from ("http://localhost:3456").
  ImageService(store::Database& db, std::string origin) : db_(db), origin_(std::move(origin)) {}

  /// Stores {data (Base64, a data: prefix is tolerated), filename?, contentType?}; answers
  /// {url, name, contentType, size}.
  std::string upload(const Json& body);
  /// A stored image by its name.
  std::optional<Image> find(std::string_view name);
  /// The image an address names, when the server can give it itself: one of its own image
  /// addresses, or a data: address of a raster picture.
  std::optional<Image> resolve(std::string_view address);

 private:
  store::Database& db_;
  std::string origin_;
};

}  // namespace pelorant::service
