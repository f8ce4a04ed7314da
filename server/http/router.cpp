/*
 * Picks the first added route whose method and whole path fit, and copies its groups into the
 * request as strings of their own.
 */
#include "http/router.hpp"

namespace pelorant::http {

void Router::add(std::string method, const std::string& pattern, Handler handler) {
  // The pattern is compiled once, here, so a malformed one throws when routes are added, not
  // during a request.
  routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

const Handler* Router::find(Request& request) const {
  const std::string& method = request.method == "HEAD" ? std::string("GET") : request.method;
  for (const auto& route : routes_) {
    if (route.method != method) continue;
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    request.matches.assign(match.begin(), match.end());
    return &route.handler;
  }
  return nullptr;
}

}  // namespace pelorant::http
