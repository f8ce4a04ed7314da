#pragma once
// Which handler answers a request: routes of a method and a path pattern (a regular
// expression over the whole decoded path), tried in the order they were added. HEAD is
// answered by the GET route.

#include "http/message.hpp"

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace pelorant::http {

using Handler = std::function<void(const Request&, Response&)>;

class Router {
 public:
  void get(const std::string& pattern, Handler handler) { add("GET", pattern, std::move(handler)); }
  void post(const std::string& pattern, Handler handler) { add("POST", pattern, std::move(handler)); }
  void put(const std::string& pattern, Handler handler) { add("PUT", pattern, std::move(handler)); }
  void patch(const std::string& pattern, Handler handler) { add("PATCH", pattern, std::move(handler)); }
  void del(const std::string& pattern, Handler handler) { add("DELETE", pattern, std::move(handler)); }

  /// The handler of the request's method and path, with the pattern's groups put into
  /// request.matches; nullptr when no route fits.
  const Handler* find(Request& request) const;

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  void add(std::string method, const std::string& pattern, Handler handler);
  std::vector<Route> routes_;
};

}  // namespace pelorant::http
