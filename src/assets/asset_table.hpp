#pragma once
// The table of the UI build's files compiled into the executable, each stored compressed
// with Brotli, with the hash sources of its scripts computed at build time.

#include <cstddef>
#include <span>
#include <string_view>

namespace pelorant::host::assets {

struct AssetEntry {
  std::string_view path;      // from the site root, with a leading "/"
  std::string_view mimeType;  // derived from the path and the content at build time
  std::size_t offset;         // into AssetTable::blob
  std::size_t compressedSize;
  std::size_t size;
};

/// The hash sources of the inline scripts of one HTML page.
struct PageScripts {
  std::string_view path;
  std::span<const std::string_view> inlineHashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by path (byte order)
  const unsigned char* blob = nullptr;  // every entry's Brotli stream, back to back
  /// "'sha256-…'" for every script file, in path order.
  std::span<const std::string_view> scriptHashes;
  std::span<const PageScripts> pages;
};

/// The UI build compiled into this executable (generated from ui/build).
AssetTable builtInAssets();

}  // namespace pelorant::host::assets
