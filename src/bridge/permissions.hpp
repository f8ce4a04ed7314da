#pragma once
// The window's permission set: which facility operations its pages may call, and the
// scopes that narrow some of them (the URLs of the HTTP client, the programs of the
// child-process facility, the addresses the system may open).

#include "support/json.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::host::bridge {

enum class Scope {
  None,
  HttpUrl,       // argument "url": under http://localhost:3456/ or the cloud base URL
  Sidecar,       // argument "program": the bundled local server only
  SystemOpener,  // argument "url": an http, https, mailto or tel address
};

struct Grant {
  std::string_view operation;
  Scope scope = Scope::None;
};

/// Everything the window "main" may call besides the host commands.
std::span<const Grant> mainWindowGrants();

struct ScopeSettings {
  /// The cloud service's origin, without a trailing slash.
  std::string cloudBaseUrl;
  /// The one program the child-process facility may start.
  std::string sidecarName = "desktop-server";
};

class PermissionSet {
 public:
  PermissionSet(std::span<const Grant> grants, ScopeSettings settings);

  bool grants(std::string_view operation) const;
  /// Why a call of `operation` with `args` is refused, or nothing when it may go ahead.
  std::optional<std::string> refusal(std::string_view operation, const Json& args) const;

  /// Is `url` inside the HTTP client's scope.
  bool httpUrlAllowed(std::string_view url) const;
  const ScopeSettings& settings() const { return settings_; }

 private:
  std::vector<Grant> grants_;
  ScopeSettings settings_;
};

/// Does `address` begin with "http://", "https://", "mailto:" or "tel:" (exactly so: no
/// leading space, no other case), the addresses the system opener may be handed.
bool openableAddress(std::string_view address);

/// The refusal text for an address that openableAddress rejects.
std::string notOpenable(std::string_view operation, std::string_view address);

}  // namespace pelorant::host::bridge
