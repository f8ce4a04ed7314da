// The server's health and the application's first-run state.

#include "http/routes.hpp"
#include "service/app_state.hpp"
#include "service/json_text.hpp"

namespace pelorant::http {

void appRoutes(httplib::Server& server, Context& context) {
  auto& app = context.services.app;
  server.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    service::JsonText out;
    out.beginObject()
        .member("status", "ok")
        .member("version", context.options.version)
        .member("eventStreams", static_cast<std::int64_t>(context.services.events.subscribers()))
        .endObject();
    answer(res, out.take());
  });
  server.Get("/api/app/status", [&](const httplib::Request&, httplib::Response& res) { answer(res, app.status()); });
  server.Post("/api/app/setup-complete", [&](const httplib::Request& req, httplib::Response& res) {
    answer(res, app.completeSetup(jsonBody(req)));
  });
}

}  // namespace pelorant::http
