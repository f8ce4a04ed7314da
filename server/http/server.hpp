#pragma once
// The HTTP face of the server: listens on 127.0.0.1 (and ::1 where the system has it),
// checks every request against the access policy, answers CORS preflights for the UI's
// origins, routes requests to the services and turns failures into {"error", "code"}.
//
// Connections are served by a few event-driven I/O threads: waiting for a request, reading
// and writing bodies, event streams and model-server forwards hold no thread of their own.
// Route handlers (the services, the database) run on a small pool of request workers, and
// forwards, which wait on another server, on a pool of their own; streams and forwards have
// limits of their own, so neither can take what the other requests need.

#include "http/access.hpp"
#include "http/event_hub.hpp"
#include "service/model_server.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace pelorant::service {
class ProjectService;
class TreeService;
class ImageService;
class AppStateService;
}  // namespace pelorant::service

namespace pelorant::http {

struct ServerOptions {
  int port = 3456;  // 0 picks a free port
  std::string version = "0.0.0";
  std::vector<std::string> allowedOrigins = defaultOrigins();
  std::chrono::milliseconds heartbeat{15000};
  std::size_t maxStreams = 128;      // event streams at once
  std::size_t maxForwards = 16;      // model-server forwards at once
  std::size_t maxConnections = 900;  // open connections (each is a file descriptor)
  std::size_t ioThreads = 2;
  std::size_t requestWorkers = 8;    // threads for route handlers
  std::size_t maxBodyBytes = 32u << 20;
  std::size_t maxHeaderBytes = 64u << 10;  // request line and headers together
  // From the moment a connection waits for a request until its headers are complete: a
  // client that is slower (or idle for longer) is disconnected.
  std::chrono::milliseconds headerDeadline{10000};
  std::chrono::milliseconds bodyDeadline{60000};   // for reading a request's body
  std::chrono::milliseconds writeDeadline{60000};  // for writing one answer (or stream frame)
  service::ForwardLimits forwardLimits;
  bool logRequests = false;
};

struct Services {
  service::ProjectService& projects;
  service::TreeService& trees;
  service::ImageService& images;
  service::AppStateService& app;
  EventHub& events;
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Binds the listening sockets and answers the port. Throws std::runtime_error when the
  /// port cannot be had.
  int bind();
  /// Routes requests to `services` (which must outlive the server).
  void serve(Services& services);
  /// Serves until stop() is called; blocks. Returns once no handler runs any more.
  void run();
  /// Stops listening, ends the event streams and forwards. Safe from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelorant::http
