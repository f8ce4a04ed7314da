#pragma once
// The HTTP face of the server: listens on 127.0.0.1 (and ::1 where the system has it),
// checks every request against the access policy, answers CORS preflights for the UI's
// origins, routes requests to the services and turns failures into {"error", "code"}.

#include "http/access.hpp"
#include "http/event_hub.hpp"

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
  std::size_t maxStreams = 128;     // event streams at once
  std::size_t requestWorkers = 32;  // threads for everything else, per listening address
  std::size_t maxBodyBytes = 32u << 20;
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
  /// Serves until stop() is called; blocks.
  void run();
  /// Stops listening and ends the event streams. Safe from any thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelorant::http
