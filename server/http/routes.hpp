#pragma once
// The routes of each area, registered on a listening server, and the few helpers they share.
// Handlers stay a few lines: read the request, call a service, write its answer. Failures
// are thrown and become {"error", "code"} in one place (server.cpp).

#include "http/server.hpp"
#include "support/json.hpp"

#include <httplib.h>

#include <string>

namespace pelorant::http {

struct Context {
  Services& services;
  const ServerOptions& options;
};

void appRoutes(httplib::Server& server, Context& context);
void projectRoutes(httplib::Server& server, Context& context);
void treeRoutes(httplib::Server& server, Context& context);
void imageRoutes(httplib::Server& server, Context& context);
void eventRoutes(httplib::Server& server, Context& context);
void toolRoutes(httplib::Server& server, Context& context);

/// Throws RequestError 415 unless the request says it sends JSON.
void requireJsonType(const httplib::Request& request);
/// The request body as JSON; throws RequestError 415 unless it is declared JSON and 400 when
/// it is not JSON.
JsonTree jsonBody(const httplib::Request& request);
/// Answers JSON text.
void answer(httplib::Response& response, std::string json, int status = 200);
/// The path parameter `n` (1-based) of the route's pattern.
std::string pathPart(const httplib::Request& request, std::size_t n);

}  // namespace pelorant::http
