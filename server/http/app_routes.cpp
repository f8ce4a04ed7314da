// The server's health and the application's first-run state.

#include "http/routes.hpp"
#include "service/app_state.hpp"
#include "service/json_text.hpp"

namespace pelorant::http {

// The handlers hold references to the context and its app service, so both must outlive the
// router.
void appRoutes(Router& router, Context& context) {
  auto& app = context.services.app;
  router.get("/health", [&](const Request&, Response& res) {
    // Built anew for each request, so the number of event streams is the current one.
    service::JsonText out;
    out.beginObject()
        .member("status", "ok")
        .member("version", context.options.version)
        .member("eventStreams", static_cast<std::int64_t>(context.services.events.subscribers()))
        .endObject();
    answer(res, out.take());
  });
  router.get("/api/app/status", [&](const Request&, Response& res) { answer(res, app.status()); });
  router.post("/api/app/setup-complete", [&](const Request& req, Response& res) {
    // An exception from jsonBody or completeSetup leaves the handler and is turned into an error
    // answer by the connection.
    answer(res, app.completeSetup(jsonBody(req)));
  });
}

}  // namespace pelorant::http
