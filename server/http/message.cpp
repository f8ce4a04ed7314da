/*
 * Gives the route handlers case-blind access to headers and exact access to query parameters, and
 * ties an event subscription to the life of its feed. Lookups take the first match in list order.
 * URL decoding is left to cpp-httplib.
 */
#include "http/message.hpp"

#include "http/event_hub.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace pelorant::http {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// casts matter: std::tolower is undefined for a negative char.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// An absent header and one sent empty both give ""; hasHeader tells them apart.
std::string Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return {};
}

bool Request::hasHeader(std::string_view name) const { return headerCount(name) > 0; }

std::size_t Request::headerCount(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& field) { return sameName(field.first, name); }));
}

std::string Request::param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return {};
}

bool Request::hasParam(std::string_view name) const {
  return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

// A replaced header keeps its place and the spelling of its name; only the value changes.
void Response::setHeader(std::string name, std::string value) {
  for (auto& field : headers) {
    if (sameName(field.first, name)) {
      field.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

void Response::redirect(std::string location, int code) {
  status = code;
  setHeader("Location", std::move(location));
}

EventFeed::EventFeed(EventHub& h, std::shared_ptr<Subscriber> s, std::string g, std::chrono::milliseconds beat)
    : hub(h), subscriber(std::move(s)), greeting(std::move(g)), heartbeat(beat) {}

EventFeed::~EventFeed() { hub.unsubscribe(subscriber); }

// Decoded as cpp-httplib decodes them, which the server's addresses have always followed.
std::string decodeUrl(std::string_view text, bool plusIsSpace) {
  return httplib::detail::decode_url(std::string(text), plusIsSpace);
}

// httplib's Params is a multimap, so the fields come out sorted by name: "b=2&a=1" gives a, then
// b.
Fields parseQuery(std::string_view query) {
  httplib::Params params;
  httplib::detail::parse_query_text(std::string(query), params);
  return Fields(params.begin(), params.end());
}

}  // namespace pelorant::http
