#pragma once
// Answers the web view's requests to the app's scheme from the compiled-in asset table.

#include "assets/asset_table.hpp"
#include "assets/content_policy.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::host::assets {

struct AssetAnswer {
  int status = 200;
  std::string_view path;  // the table entry served
  std::string_view mimeType;
  std::string body;
  /// Set for pages (paths ending in ".html") only.
  std::optional<std::string> contentSecurityPolicy;
};

class AssetServer {
 public:
  AssetServer(AssetTable table, const std::vector<PolicyDirective>& policy);

  /// The answer for a request path as it appears in the URL (percent-encoded, no query):
  /// "/" is "/index.html"; a path that names no asset (a client-side route) is tried with
  /// ".html" and "/index.html" appended (after dropping one trailing "/"), then answered
  /// with "/index.html". Pages carry the policy with their script hashes. Only a broken
  /// build (no index page, corrupt data) gives an error status.
  AssetAnswer serve(std::string_view requestPath) const;

  /// The entry stored under `path`, or nullptr.
  const AssetEntry* find(std::string_view path) const;
  /// The entry's bytes, decompressed. Throws HostError when the data is corrupt.
  std::string contents(const AssetEntry& entry) const;
  /// The policy header of a page.
  std::string policyFor(std::string_view pagePath) const;

 private:
  AssetTable table_;
  std::vector<PolicyDirective> policy_;
};

/// "%2F" -> "/", and so on; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);

/// The host and path of an address of the app's scheme ("pelorant://localhost/a?b#c" ->
/// "localhost", "/a"), or nothing when `uri` is not of `scheme`.
struct AppAddress {
  std::string host;
  std::string path;
};
std::optional<AppAddress> parseAppAddress(std::string_view uri, std::string_view scheme);

}  // namespace pelorant::host::assets
