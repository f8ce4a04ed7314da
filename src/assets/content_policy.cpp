#include "assets/content_policy.hpp"

namespace pelorant::host::assets {

std::vector<PolicyDirective> appPolicy(std::string_view cloudBaseUrl) {
  return {
      {"default-src", {"'self'"}},
      // The bridge's channel, the local server, the local model server, the cloud service.
      {"connect-src",
       {"'self'", "ipc://localhost", "http://localhost:3456", "http://127.0.0.1:3456", "http://localhost:11434",
        "http://127.0.0.1:11434", std::string(cloudBaseUrl)}},
      {"img-src", {"'self'", "data:", "blob:", "https:", "http://localhost:3456"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:", "https:"}},
      // 'unsafe-eval' lets the page compile WebAssembly; with hash sources present,
      // 'unsafe-inline' is ignored for scripts and only hashed inline scripts run.
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'"}},
      {"frame-src", {"'self'"}},
  };
}

std::string policyText(const std::vector<PolicyDirective>& policy, std::span<const std::string_view> scriptHashes,
                       std::span<const std::string_view> pageHashes) {
  std::string text;
  for (const auto& directive : policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) {
      text += ' ';
      text += source;
    }
    if (directive.name == "script-src") {
      for (auto hash : scriptHashes) {
        text += ' ';
        text += hash;
      }
      for (auto hash : pageHashes) {
        text += ' ';
        text += hash;
      }
    }
  }
  return text;
}

}  // namespace pelorant::host::assets
