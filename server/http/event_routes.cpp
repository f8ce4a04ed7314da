// The change stream of a project (server-sent events): a "connected" greeting, then each
// change other programs make, and a comment now and then so that dead streams are noticed.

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

std::string frames(const std::vector<StreamMessage>& messages) {
  std::string text;
  for (const auto& message : messages) {
    if (!message.id.empty()) text += "id: " + message.id + "\n";
    text += "data: " + message.data + "\n\n";
  }
  return text;
}

}  // namespace

void eventRoutes(httplib::Server& server, Context& context) {
  server.Get(R"(/api/projects/([^/]+)/events)", [&](const httplib::Request& req, httplib::Response& res) {
    // The optional `token` query is accepted and never recorded: the server listens on the
    // loopback interface only and keeps no sessions of its own.
    const std::string projectId = pathPart(req, 1);
    if (!context.services.projects.exists(projectId)) throw service::notFound("Project not found");
    EventHub& hub = context.services.events;
    auto subscriber = hub.subscribe(projectId, req.get_header_value("Last-Event-ID"));
    if (!subscriber) throw service::RequestError(503, "busy", "Too many event streams are open");
    const auto heartbeat = context.options.heartbeat;
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [subscriber, heartbeat, projectId, greeted = false](std::size_t, httplib::DataSink& sink) mutable {
          if (!greeted) {
            greeted = true;
            const std::string text = greeting(projectId, subscriber->startId());
            return sink.write(text.data(), text.size());
          }
          const auto messages = subscriber->wait(heartbeat);
          if (messages.empty()) {
            if (subscriber->ended()) {
              sink.done();
              return true;
            }
            static constexpr std::string_view kHeartbeat = ": keep-alive\n\n";
            return sink.write(kHeartbeat.data(), kHeartbeat.size());
          }
          const std::string text = frames(messages);
          return sink.write(text.data(), text.size());
        },
        [&hub, subscriber](bool) { hub.unsubscribe(subscriber); });
  });
}

}  // namespace pelorant::http
