#pragma once
// Who may talk to the server. It listens on the loopback interface only, and on top of that:
// - the Host header must name this server (localhost, 127.0.0.1 or [::1] with its port), so
//   that pages of other sites cannot reach it by rebinding a name of theirs to 127.0.0.1;
//   a request with more than one Host header is refused, whatever the first says;
// - a request that carries an Origin must come from one of the UI's origins, which alone are
//   granted CORS (preflights included); an empty Origin, or more than one, is refused;
// - a browser request marked as coming from another site without an Origin (a link, an image,
//   a script tag) is refused, except for the images the UI itself embeds;
// - requests that write (POST, PUT, PATCH) must send JSON, which browsers do not send across
//   origins without asking first. A write that carries a body is checked once the body has
//   been read (jsonBody), so that the refusal reaches the client instead of a reset
//   connection; one without a body is checked here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant::http {

/// The UI's own origins: the desktop host's page and the UI development server.
std::vector<std::string> defaultOrigins();
/// `defaultOrigins()` plus the comma-separated origins of `extra` (a setting for tests).
std::vector<std::string> allowedOrigins(std::string_view extra);

struct RequestFacts {
  std::string_view method;
  std::string_view path;
  std::string_view host;
  std::optional<std::string_view> origin;
  std::string_view fetchSite;    // Sec-Fetch-Site, empty when absent
  std::string_view contentType;  // empty when absent
  bool hasBody = false;
  std::size_t hostHeaders = 1;    // how many Host headers came
  std::size_t originHeaders = 0;  // how many Origin headers came
};

/// Is this Content-Type JSON ("application/json", parameters allowed).
bool isJsonType(std::string_view contentType);

struct Refusal {
  int status;
  std::string code;
  std::string message;
};

class AccessPolicy {
 public:
  AccessPolicy(int port, std::vector<std::string> origins) : port_(port), origins_(std::move(origins)) {}

  /// Why the request may not be served, or nothing when it may.
  std::optional<Refusal> check(const RequestFacts& request) const;
  bool hostAllowed(std::string_view host) const;
  bool originAllowed(std::string_view origin) const;
  int port() const { return port_; }

 private:
  int port_;
  std::vector<std::string> origins_;
};

}  // namespace pelorant::http
