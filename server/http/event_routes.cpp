// The change stream of a project (server-sent events): a "connected" greeting, then each
// change other programs make, and a comment now and then so that dead streams are noticed.
// The handler only subscribes; the connection writes the stream (connection.cpp).

#include "http/routes.hpp"
#include "service/errors.hpp"
#include "service/json_text.hpp"
#include "service/projects.hpp"

namespace pelorant::http {

namespace {

std::string greeting(const std::string& projectId, const std::string& id) {
  service::JsonText data;
  data.beginObject().member("type", "connected").member("projectId", projectId).endObject();
  return "retry: 2000\nid: " + id + "\ndata: " + data.take() + "\n\n";
}

}  // namespace

void eventRoutes(Router& router, Context& context) {
  router.get(R"(/api/projects/([^/]+)/events)", [&](const Request& req, Response& res) {
    // The optional `token` query is accepted and never recorded: the server listens on the
    // loopback interface only and keeps no sessions of its own.
    const std::string& projectId = pathPart(req, 1);
    if (!context.services.projects.exists(projectId)) throw service::notFound("Project not found");
    EventHub& hub = context.services.events;
    auto subscriber = hub.subscribe(projectId, req.header("Last-Event-ID"));
    if (!subscriber) throw service::RequestError(503, "busy", "Too many event streams are open");
    res.contentType = "text/event-stream";
    res.setHeader("Cache-Control", "no-cache");
    res.setHeader("X-Accel-Buffering", "no");
    res.events = std::make_shared<EventFeed>(hub, subscriber, greeting(projectId, subscriber->startId()),
                                             context.options.heartbeat);
  });
}

}  // namespace pelorant::http
