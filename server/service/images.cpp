/*
 * Takes pictures in as Base64 and gives them back by name or by address. An upload is decoded,
 * measured and recognised by its first bytes, and only then stored under a fresh UUID with the
 * extension of the type found. Resolving makes no network request: an address of the server's own
 * form is looked up in the store, and a data: address is decoded and recognised as an upload is.
 * Both ways share decodeBase64 and rasterType, so a change to either alters what both accept.
 */
#include "service/images.hpp"

#include "service/errors.hpp"
#include "service/ids.hpp"
#include "service/json_text.hpp"
#include "service/time.hpp"
#include "store/images.hpp"

#include <array>
#include <cstring>
#include <regex>

namespace pelorant::service {

namespace {

struct RasterKind {
  std::string_view type;
  std::string_view extension;
};

// An extension ends up in the stored name, so it must stay three or four lower-case letters, or
// ownImageName no longer matches the image's address.
constexpr std::array<RasterKind, 6> kRasters{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/avif", "avif"},
}};

// The length is tested first, so input too short for the signature answers false and is not read
// past its end.
bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Lowest byte first: 28 00 00 00 gives 40. Nothing is checked here, so the caller must make sure
// that four bytes follow `at`.
std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::string_view extensionOf(std::string_view type) {
  for (const auto& kind : kRasters) {
    if (kind.type == type) return kind.extension;
  }
  return "bin";
}

// The name part of one of our own image addresses ("/api/images/<name>" on this machine).
std::optional<std::string> ownImageName(std::string_view address) {
  // The host part is optional, so a relative address matches too. The 36 characters before the dot
  // are the length of newUuid's text.
  static const std::regex pattern(R"(^(?:https?://(?:localhost|127\.0\.0\.1|\[::1\]):\d+)?/api/images/([0-9a-f-]{36}\.[a-z]{3,4})$)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(address.begin(), address.end(), match, pattern)) return std::nullopt;
  return match[1].str();
}

}  // namespace

std::optional<std::string_view> rasterType(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(bytes, 0, "\xff\xd8\xff")) return "image/jpeg";
  if (startsWith(bytes, 0, "GIF87a") || startsWith(bytes, 0, "GIF89a")) return "image/gif";
  if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return "image/webp";
  // Ordinary text may begin with "BM", so the header length at offset 14 must also be a known one.
  // The 18 bytes asked for are 14 plus the four that little32 reads.
  if (startsWith(bytes, 0, "BM") && bytes.size() >= 18) {
    const std::uint32_t header = little32(bytes, 14);
    if (header == 12 || header == 40 || header == 52 || header == 56 || header == 108 || header == 124) {
      return "image/bmp";
    }
  }
  // The first four bytes hold the box's length, which varies, so the signature starts at offset 4
  // and the main brand follows at 8.
  if (startsWith(bytes, 4, "ftyp") && (startsWith(bytes, 8, "avif") || startsWith(bytes, 8, "avis"))) {
    return "image/avif";
  }
  return std::nullopt;
}

// Each character adds six bits, and four of them give three bytes: "TWFu" is 19, 22, 5, 46 and
// comes out as "Man".
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      value = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      value = c - '0' + 52;
    } else if (c == '+') {
      value = 62;
    } else if (c == '/') {
      value = 63;
    } else if (c == '=') {
      ++padding;
      continue;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    if (padding > 0) return std::nullopt;  // data after padding
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A single character left over has only six bits, too few for a byte. Two have twelve, of which
  // the lowest four are dropped, and three have eighteen, of which two are dropped: "TQ" and
  // "TQ==" both give "M".
  if (count == 1 || padding > 2) return std::nullopt;
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

std::string ImageService::upload(const Json& body) {
  if (!body.IsObject()) throw badRequest("The request body must be a JSON object");
  const Json* data = member(body, "data");
  if (data == nullptr || !data->IsString() || data->GetStringLength() == 0) {
    throw badRequest("data must hold the image's bytes in Base64");
  }
  std::string_view text = view(*data);
  // Of a data: address only the Base64 marker is looked at; the type it claims is thrown away with
  // the prefix.
  if (text.starts_with("data:")) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos || text.substr(0, comma).find(";base64") == std::string_view::npos) {
      throw badRequest("data must hold the image's bytes in Base64");
    }
    text.remove_prefix(comma + 1);
  }
  // Refuses far too long a text before any memory is spent on decoding it. Padding makes this
  // estimate up to two bytes too high ("TQ==" counts as 3 but gives 1), hence the slack; the exact
  // test follows the decoding.
  if (text.size() / 4 * 3 > kMaxImageBytes + 3) throw tooLarge("The image is larger than " + sizeText(kMaxImageBytes));
  auto bytes = decodeBase64(text);
  if (!bytes || bytes->empty()) throw badRequest("data is not valid Base64");
  if (bytes->size() > kMaxImageBytes) throw tooLarge("The image is larger than " + sizeText(kMaxImageBytes));
  const auto type = rasterType(*bytes);
  if (!type) throw unsupportedType("Only PNG, JPEG, GIF, WebP, BMP and AVIF images are accepted");

  store::ImageRow row;
  row.contentType = std::string(*type);
  row.name = newUuid() + "." + std::string(extensionOf(*type));
  row.filename = std::string(stringOr(body, "filename", {}));
  row.createdAt = formatTime(nowMs());
  // Taken before the bytes are moved into the row, since the vector's size can't be relied on
  // afterwards.
  const std::size_t size = bytes->size();
  row.bytes = std::move(*bytes);
  db_.write([&](store::Write& w) { store::images::insert(w.connection(), row); });

  JsonText out;
  out.beginObject()
      .member("url", origin_ + "/api/images/" + row.name)
      .member("name", row.name)
      .member("contentType", row.contentType)
      .member("size", static_cast<std::int64_t>(size))
      .endObject();
  return out.take();
}

std::optional<Image> ImageService::find(std::string_view name) {
  auto row = db_.read([&](store::Connection& c) { return store::images::find(c, name); });
  if (!row) return std::nullopt;
  return Image{std::move(row->contentType), std::move(row->bytes)};
}

std::optional<Image> ImageService::resolve(std::string_view address) {
  if (const auto name = ownImageName(address)) return find(*name);
  if (address.starts_with("data:")) {
    const auto comma = address.find(',');
    if (comma == std::string_view::npos || address.substr(0, comma).find(";base64") == std::string_view::npos) {
      return std::nullopt;
    }
    auto bytes = decodeBase64(address.substr(comma + 1));
    // Empty data needs no test of its own here: it matches no signature, so rasterType answers
    // nothing for it.
    if (!bytes || bytes->size() > kMaxImageBytes) return std::nullopt;
    const auto type = rasterType(*bytes);
    if (!type) return std::nullopt;
    return Image{std::string(*type), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace pelorant::service
