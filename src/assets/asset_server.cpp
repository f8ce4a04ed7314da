/*
 * Turns a request path into a complete answer: the path is decoded, looked up in a sorted table
 * with fallbacks for client-side routes, and the entry found is decompressed and, for a page,
 * given its policy header. Failures become answers with status 500 instead of exceptions leaving
 * serve. Nothing is cached or changed after construction, so each request decompresses its entry
 * anew.
 */
#include "assets/asset_server.hpp"

#include "common/host_error.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace pelorant::host::assets {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The policy is copied, but the table holds only views and a pointer, so the data behind it must
// outlive the server and the answers that refer to it.
AssetServer::AssetServer(AssetTable table, const std::vector<PolicyDirective>& policy)
    : table_(table), policy_(policy) {}

// The binary search relies on entries being sorted by path in byte order. It stops at the first
// entry not less than the path, which may be another one, hence the equality test.
const AssetEntry* AssetServer::find(std::string_view path) const {
  const auto it = std::lower_bound(table_.entries.begin(), table_.entries.end(), path,
                                   [](const AssetEntry& entry, std::string_view key) { return entry.path < key; });
  return it != table_.entries.end() && it->path == path ? &*it : nullptr;
}

std::string AssetServer::contents(const AssetEntry& entry) const {
  std::string out(entry.size, '\0');
  // Goes in as the room available and comes back as the bytes written: a longer stream fails in
  // the decoder, a shorter one is caught by the comparison.
  std::size_t decoded = entry.size;
  const auto result = BrotliDecoderDecompress(entry.compressedSize, table_.blob + entry.offset, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    throw HostError("The compiled-in file " + std::string(entry.path) + " is corrupt");
  }
  return out;
}

std::string AssetServer::policyFor(std::string_view pagePath) const {
  std::span<const std::string_view> pageHashes;
  for (const auto& page : table_.pages) {
    if (page.path == pagePath) pageHashes = page.inlineHashes;
  }
  return policyText(policy_, table_.scriptHashes, pageHashes);
}

AssetAnswer AssetServer::serve(std::string_view requestPath) const {
  std::string path = percentDecode(requestPath);
  if (path.empty() || path == "/") path = "/index.html";

  const AssetEntry* entry = find(path);
  if (entry == nullptr) {
    // "/docs/" becomes "/docs", then "/docs.html" and "/docs/index.html" are tried in that order.
    std::string base = path;
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const char* suffix : {".html", "/index.html"}) {
      if ((entry = find(base + suffix)) != nullptr) break;
    }
  }
  // The status stays 200 here, even when the path was that of a missing image or script.
  if (entry == nullptr) entry = find("/index.html");

  AssetAnswer answer;
  if (entry == nullptr) {
    answer.status = 500;
    answer.mimeType = "text/plain";
    answer.body = "This build of Pelorant has no user interface compiled in.";
    return answer;
  }
  answer.path = entry->path;
  answer.mimeType = entry->mimeType;
  try {
    answer.body = contents(*entry);
  } catch (const HostError& error) {
    answer.status = 500;
    answer.mimeType = "text/plain";
    answer.body = error.what();
    return answer;
  }
  // Looked up by the entry served, not the path requested: "/docs" may be answered with
  // "/docs.html", and the inline hashes are listed under that name.
  if (endsWith(entry->path, ".html")) answer.contentSecurityPolicy = policyFor(entry->path);
  return answer;
}

// Decodes once only, so "%252F" gives "%2F". For "%2F" the digits 2 and 15 make 2 * 16 + 15 = 47,
// which is "/".
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<AppAddress> parseAppAddress(std::string_view uri, std::string_view scheme) {
  if (uri.size() < scheme.size() + 3 || uri.substr(0, scheme.size()) != scheme ||
      uri.substr(scheme.size(), 3) != "://") {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size() + 3);
  const auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  const auto slash = rest.find('/');
  AppAddress address;
  address.host = std::string(rest.substr(0, slash));
  address.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  return address;
}

}  // namespace pelorant::host::assets
