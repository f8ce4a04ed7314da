/*
 * Decides from a request's headers, method and path whether it may be served, and gives the
 * status, code and message of the refusal if not. The checks run in a fixed order, Host, then
 * Origin or the browser's site mark, then content type, and the first that fails supplies the
 * answer. Comparisons ignore case by lowering the incoming text, so the stored origins must be
 * lower-case, as allowedOrigins makes them.
 */
#include "http/access.hpp"

#include <algorithm>
#include <cctype>

namespace pelorant::http {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 can be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Images that the UI's pages embed with <img>, which carries no Origin.
bool embeddableImage(std::string_view method, std::string_view path) {
  if (method != "GET" && method != "HEAD") return false;
  if (path.starts_with("/api/images/")) return true;
  // Matches a path such as /api/projects/p1/screens/s1/image.
  return path.starts_with("/api/projects/") && path.ends_with("/image") && path.find("/screens/") != std::string_view::npos;
}

}  // namespace

bool isJsonType(std::string_view contentType) {
  // Without a semicolon find gives npos and substr takes the whole text. "Application/JSON;
  // charset=utf-8" passes, "application/json-seq" does not.
  return lower(trim(contentType.substr(0, contentType.find(';')))) == "application/json";
}

std::vector<std::string> defaultOrigins() {
  return {"pelorant://localhost", "http://localhost:5173", "http://127.0.0.1:5173"};
}

std::vector<std::string> allowedOrigins(std::string_view extra) {
  auto origins = defaultOrigins();
  while (!extra.empty()) {
    const auto comma = extra.find(',');
    std::string_view origin = trim(extra.substr(0, comma));
    while (origin.ends_with('/')) origin.remove_suffix(1);
    if (!origin.empty() && std::find(origins.begin(), origins.end(), lower(origin)) == origins.end()) {
      origins.push_back(lower(origin));
    }
    // Needed after the last entry: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would never end.
    if (comma == std::string_view::npos) break;
    extra.remove_prefix(comma + 1);
  }
  return origins;
}

bool AccessPolicy::hostAllowed(std::string_view host) const {
  const std::string given = lower(host);
  const std::string port = ":" + std::to_string(port_);
  // The port is part of the comparison: on port 3456 "LOCALHOST:3456" passes and a bare
  // "localhost" does not.
  return given == "localhost" + port || given == "127.0.0.1" + port || given == "[::1]" + port;
}

bool AccessPolicy::originAllowed(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), lower(origin)) != origins_.end();
}

std::optional<Refusal> AccessPolicy::check(const RequestFacts& r) const {
  if (r.hostHeaders > 1) return Refusal{403, "forbidden-host", "A request must carry one Host header, not several"};
  if (!hostAllowed(r.host)) {
    return Refusal{403, "forbidden-host",
                   "Requests must be addressed to localhost:" + std::to_string(port_) + " or 127.0.0.1:" +
                       std::to_string(port_)};
  }
  if (r.originHeaders > 1) return Refusal{403, "forbidden-origin", "A request may carry one Origin header, not several"};
  if (r.origin && trim(*r.origin).empty()) return Refusal{403, "forbidden-origin", "An empty Origin is not allowed"};
  if (r.origin) {
    if (!originAllowed(*r.origin)) {
      return Refusal{403, "forbidden-origin", "Requests from the origin " + std::string(*r.origin) + " are not allowed"};
    }
  } else if (lower(r.fetchSite) == "cross-site" && !embeddableImage(r.method, r.path)) {
    return Refusal{403, "forbidden-origin", "Requests from other sites are not allowed"};
  }
  if ((r.method == "POST" || r.method == "PUT" || r.method == "PATCH") && !r.hasBody) {
    if (!isJsonType(r.contentType)) {
      return Refusal{415, "unsupported-type", "Requests that write must send Content-Type: application/json"};
    }
  }
  return std::nullopt;
}

}  // namespace pelorant::http
