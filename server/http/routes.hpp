#pragma once
// The routes of each area, added to the router, and the few helpers they share. Handlers
// stay a few lines: read the request, call a service, write its answer. Failures are thrown
// and become {"error", "code"} in one place (connection.cpp). Handlers run on the request
// workers; an event stream or a forward is handed back to the connection in the answer.

#include "http/message.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "support/json.hpp"

#include <string>

namespace pelorant::http {

struct Context {
  Services& services;
  const ServerOptions& options;
};

void appRoutes(Router& router, Context& context);
void projectRoutes(Router& router, Context& context);
void treeRoutes(Router& router, Context& context);
void imageRoutes(Router& router, Context& context);
void eventRoutes(Router& router, Context& context);
void toolRoutes(Router& router, Context& context);

/// Throws RequestError 415 unless the request says it sends JSON.
void requireJsonType(const Request& request);
/// The request body as JSON; throws RequestError 415 unless it is declared JSON and 400 when
/// it is not JSON.
JsonTree jsonBody(const Request& request);
/// Answers JSON text.
void answer(Response& response, std::string json, int status = 200);
/// The path parameter `n` (1-based) of the route's pattern.
inline const std::string& pathPart(const Request& request, std::size_t n) { return request.matches.at(n); }

}  // namespace pelorant::http
