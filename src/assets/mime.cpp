/*
 * Picks a content type in two steps: the extension is looked up in a fixed table, and only when
 * that gives nothing are the leading bytes compared with known signatures. A known extension
 * therefore wins whatever the content holds. The answers are views of string literals, so they
 * stay valid after the path and content are gone.
 */
#include "assets/mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace pelorant::host::assets {
namespace {

// Keys are lower case and have no dot, because the lookup lowers the path's extension before
// comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"wasm", "application/wasm"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"mov", "video/quicktime"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"pdf", "application/pdf"},
}};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string_view sniff(std::string_view content) {
  if (startsWith(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (startsWith(content, "\xff\xd8\xff")) return "image/jpeg";
  if (startsWith(content, "GIF87a") || startsWith(content, "GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold the RIFF size, so the format name is read at offset 8.
  if (content.size() >= 12 && startsWith(content, "RIFF") && content.substr(8, 4) == "WEBP") return "image/webp";
  // The length is explicit because the literal starts with a zero byte; without it the view would
  // be empty and match any content.
  if (startsWith(content, std::string_view("\0asm", 4))) return "application/wasm";
  if (startsWith(content, "%PDF-")) return "application/pdf";
  // The box size fills bytes 0 to 3, then comes ftyp and then the brand. A brand starting with
  // "qt" means QuickTime; any other is reported as MP4.
  if (content.size() >= 12 && content.substr(4, 4) == "ftyp") {
    return content.substr(8, 2) == "qt" ? "video/quicktime" : "video/mp4";
  }
  return "application/octet-stream";
}

}  // namespace

std::string_view mimeTypeFor(std::string_view path, std::string_view content) {
  // Directories are cut off first, so the dot in "v1.2/logo" does not start an extension.
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kByExtension) {
      if (known == extension) return type;
    }
  }
  return sniff(content);
}

}  // namespace pelorant::host::assets
