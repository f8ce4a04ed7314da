#pragma once
// A request as the route handlers see it (its path decoded, its query split into parameters,
// its body read whole) and the answer they fill in. An answer is JSON text unless the handler
// hands the connection over to an event stream or a model-server forward, which the
// connection then serves on its own, without holding a request worker.

#include "service/model_server.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant::http {

class EventHub;
class Subscriber;

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // upper case, as sent
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded
  Fields params;       // the query's, percent-decoded, in order
  Fields headers;      // in order; names as sent
  std::string body;
  std::vector<std::string> matches;  // the route pattern's groups; [0] is the whole path

  /// The first header of that name (any letter case), "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
  std::size_t headerCount(std::string_view name) const;
  /// The first query parameter of that name, "" when absent.
  std::string param(std::string_view name) const;
  bool hasParam(std::string_view name) const;
};

/// A project's change stream handed to a connection; following ends when it is dropped.
struct EventFeed {
  EventFeed(EventHub& hub, std::shared_ptr<Subscriber> subscriber, std::string greeting,
            std::chrono::milliseconds heartbeat);
  ~EventFeed();
  EventFeed(const EventFeed&) = delete;
  EventFeed& operator=(const EventFeed&) = delete;

  EventHub& hub;
  std::shared_ptr<Subscriber> subscriber;
  std::string greeting;  // the first frame
  std::chrono::milliseconds heartbeat;
};

/// A model-server request to make on the caller's behalf.
struct ForwardCall {
  service::ModelServerAddress address;
  service::ModelOperation operation;
  std::string body;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  Fields headers;
  std::shared_ptr<EventFeed> events;  // set: the answer is this event stream
  std::optional<ForwardCall> forward;  // set: the answer is the model server's

  void setContent(std::string content, std::string type) {
    body = std::move(content);
    contentType = std::move(type);
  }
  /// Sets a header, replacing one of the same name.
  void setHeader(std::string name, std::string value);
  void redirect(std::string location, int code = 302);
};

/// Percent-decodes `text`; `plusIsSpace` for query parameters.
std::string decodeUrl(std::string_view text, bool plusIsSpace);
/// The parameters of a query ("a=1&b=%20"), by name.
Fields parseQuery(std::string_view query);

}  // namespace pelorant::http
