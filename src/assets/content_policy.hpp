#pragma once
// The content-security policy every page of the UI is served with: where it may load
// scripts, styles, images and fonts from, and what it may connect to.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::host::assets {

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

/// The app's policy before script hashes; `cloudBaseUrl` is the cloud service's origin.
std::vector<PolicyDirective> appPolicy(std::string_view cloudBaseUrl);

/// The header's text: directives joined by "; ", sources by single spaces, with
/// `scriptHashes` and then `pageHashes` appended to script-src after its own sources.
std::string policyText(const std::vector<PolicyDirective>& policy, std::span<const std::string_view> scriptHashes,
                       std::span<const std::string_view> pageHashes);

}  // namespace pelorant::host::assets
