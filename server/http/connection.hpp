#pragma once
// One client connection: HTTP/1.1 requests read with deadlines, admitted or refused before
// their bodies are read, handed to the request workers, answered; or an event stream or a
// model-server forward served on the connection itself.

#include "http/access.hpp"
#include "http/router.hpp"
#include "http/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pelorant::http {

/// What every connection of a server shares.
struct Shared {
  Shared(const ServerOptions& o, const AccessPolicy& p, const Router& r, boost::asio::thread_pool& w,
         boost::asio::thread_pool& f)
      : options(o), policy(p), router(r), workers(w), forwarders(f) {}

  const ServerOptions& options;
  const AccessPolicy& policy;
  const Router& router;
  boost::asio::thread_pool& workers;     // route handlers
  boost::asio::thread_pool& forwarders;  // model-server forwards
  std::atomic<std::size_t> connections{0};
  std::atomic<bool> stopping{false};

  /// Takes a place for a forward; false when all are taken.
  bool beginForward(const std::shared_ptr<service::ForwardControl>& control);
  void endForward(const std::shared_ptr<service::ForwardControl>& control);
  /// Stops every forward in progress (the server stops).
  void stopForwards();

 private:
  std::mutex forwardsMutex_;
  std::set<std::shared_ptr<service::ForwardControl>> forwards_;
};

/// Serves a newly accepted connection until it closes.
void serveConnection(boost::asio::ip::tcp::socket socket, Shared& shared);

/// The JSON failure answer {"error": message, "code": code}, followed by `members` (each a name
/// and its JSON text).
void errorAnswer(Response& response, int status, std::string_view code, std::string_view message,
                 const std::vector<std::pair<std::string, std::string>>& members = {});

}  // namespace pelorant::http
