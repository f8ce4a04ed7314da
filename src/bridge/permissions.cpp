/*
 * Decides whether a page may call a facility operation, from a list of grants and a few scope
 * settings. A call first needs a grant with exactly its operation name; the grant's scope then
 * picks which argument is examined, if any. The answer is the refusal text, or nothing when the
 * call may proceed. The set is not changed by its own checks, so the same call gets the same
 * answer each time. The address test and its message are free functions, usable without a
 * permission set.
 */
#include "bridge/permissions.hpp"

#include <algorithm>
#include <array>

namespace pelorant::host::bridge {
namespace {

// An entry without a second field has Scope::None and is allowed whatever its arguments are. An
// operation whose arguments need checking must name its scope here, as http:send does. The array
// takes its size from the list, so adding an entry needs no other change.
constexpr std::array kMainWindow = {
    // Application
    Grant{"app:name"},
    Grant{"app:version"},
    Grant{"app:identifier"},
    Grant{"app:framework_version"},
    Grant{"app:bundle_type"},
    // Events
    Grant{"event:listen"},
    Grant{"event:unlisten"},
    Grant{"event:emit"},
    Grant{"event:emit_to"},
    // Window: read-only queries and the maximise toggle
    Grant{"window:title"},
    Grant{"window:theme"},
    Grant{"window:scale_factor"},
    Grant{"window:inner_size"},
    Grant{"window:outer_size"},
    Grant{"window:inner_position"},
    Grant{"window:outer_position"},
    Grant{"window:current"},
    Grant{"window:all"},
    Grant{"window:is_enabled"},
    Grant{"window:is_focused"},
    Grant{"window:is_visible"},
    Grant{"window:is_decorated"},
    Grant{"window:is_resizable"},
    Grant{"window:is_maximizable"},
    Grant{"window:is_minimizable"},
    Grant{"window:is_closable"},
    Grant{"window:is_maximized"},
    Grant{"window:is_minimized"},
    Grant{"window:is_fullscreen"},
    Grant{"window:is_always_on_top"},
    Grant{"window:toggle_maximize"},
    // Web view
    Grant{"webview:all"},
    Grant{"webview:position"},
    Grant{"webview:size"},
    // Paths
    Grant{"path:resolve_directory"},
    Grant{"path:resolve"},
    Grant{"path:normalize"},
    Grant{"path:join"},
    Grant{"path:dirname"},
    Grant{"path:basename"},
    Grant{"path:extname"},
    Grant{"path:is_absolute"},
    // Resources
    Grant{"resources:close"},
    // HTTP client
    Grant{"http:send", Scope::HttpUrl},
    Grant{"http:read_body"},
    Grant{"http:cancel"},
    Grant{"http:cancel_body"},
    // Child processes
    Grant{"process:execute", Scope::Sidecar},
    Grant{"process:spawn", Scope::Sidecar},
    // Key-value store
    Grant{"store:load"},
    Grant{"store:get_store"},
    Grant{"store:get"},
    Grant{"store:set"},
    Grant{"store:has"},
    Grant{"store:delete"},
    Grant{"store:clear"},
    Grant{"store:reset"},
    Grant{"store:keys"},
    Grant{"store:values"},
    Grant{"store:entries"},
    Grant{"store:length"},
    Grant{"store:reload"},
    Grant{"store:save"},
    // Open with the system
    Grant{"opener:open_url", Scope::SystemOpener},
};

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Gives nothing both for an absent argument and for one of another type, so callers report the two
// alike. The view points into args and is valid only as long as they are.
std::optional<std::string_view> stringArg(const Json& args, std::string_view key) {
  const Json* value = member(args, key);
  if (value == nullptr || !value->IsString()) return std::nullopt;
  return view(*value);
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// The span refers to a constant with static storage, so it never dangles.
std::span<const Grant> mainWindowGrants() { return kMainWindow; }

// The grants are copied, but their operation names are views, so the text behind them must outlive
// the set. String literals, as in the table above, meet that.
PermissionSet::PermissionSet(std::span<const Grant> grants, ScopeSettings settings)
    : grants_(grants.begin(), grants.end()), settings_(std::move(settings)) {}

// Tells only whether the name is listed. A scoped operation can still be refused for its
// arguments, which refusal checks.
bool PermissionSet::grants(std::string_view operation) const {
  return std::any_of(grants_.begin(), grants_.end(), [&](const Grant& g) { return g.operation == operation; });
}

bool PermissionSet::httpUrlAllowed(std::string_view url) const {
  for (std::string_view base : {std::string_view("http://localhost:3456"), std::string_view(settings_.cloudBaseUrl)}) {
    // An unset cloud address must be skipped: with an empty base, the test below would accept any
    // text that starts with "/".
    if (base.empty()) continue;
    if (url == base || startsWith(url, std::string(base) + "/")) return true;
  }
  return false;
}

bool openableAddress(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (startsWith(address, prefix)) return true;
  }
  return false;
}

std::string notOpenable(std::string_view operation, std::string_view address) {
  return std::string(operation) + ": " + quoted(address) +
         " cannot be opened: only http://, https://, mailto: and tel: addresses are allowed";
}

std::optional<std::string> PermissionSet::refusal(std::string_view operation, const Json& args) const {
  // The first entry with the name decides, so if a list held an operation twice, the scope of the
  // later entry would have no effect.
  const auto grant = std::find_if(grants_.begin(), grants_.end(), [&](const Grant& g) { return g.operation == operation; });
  if (grant == grants_.end()) return quoted(operation) + " is not allowed in this window";
  const std::string name(operation);
  switch (grant->scope) {
    case Scope::None:
      return std::nullopt;
    case Scope::HttpUrl: {
      const auto url = stringArg(args, "url");
      if (!url) return name + ": the argument \"url\" must be a string";
      if (!httpUrlAllowed(*url)) {
        return name + ": " + quoted(*url) + " is outside the allowed URLs (http://localhost:3456/ and " +
               settings_.cloudBaseUrl + "/)";
      }
      return std::nullopt;
    }
    case Scope::Sidecar: {
      const auto program = stringArg(args, "program");
      if (!program) return name + ": the argument \"program\" must be a string";
      // The program must equal the configured name exactly. With the default setting
      // "desktop-server" passes, while "./desktop-server" or a different case is refused.
      if (*program != settings_.sidecarName) {
        return name + ": only the bundled " + settings_.sidecarName + " may be run, not " + quoted(*program);
      }
      return std::nullopt;
    }
    case Scope::SystemOpener: {
      const auto url = stringArg(args, "url");
      if (!url) return name + ": the argument \"url\" must be a string";
      // The shared helper supplies the wording, so other users of the address test can give the
      // same message under their own operation name.
      if (!openableAddress(*url)) return notOpenable(name, *url);
      return std::nullopt;
    }
  }
  // Each existing scope returns inside the switch. A new one needs its own case, because reaching
  // this line lets the call go ahead.
  return std::nullopt;
}

}  // namespace pelorant::host::bridge
