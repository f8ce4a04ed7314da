/*
 * Owns the listening sockets, the I/O context and the two thread pools, and carries each accepted
 * socket to serveConnection. The calls go in order: bind settles the port and the access policy,
 * serve fills the router, and run starts accepting and blocks. A stop from another thread ends the
 * I/O loops, after which run closes the listeners and waits for both pools. The helpers that route
 * handlers share for reading and answering JSON are here too.
 */
#include "http/server.hpp"

#include "http/connection.hpp"
#include "http/routes.hpp"
#include "service/errors.hpp"
#include "support/errors.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace pelorant::http {

namespace net = boost::asio;
using tcp = net::ip::tcp;

void requireJsonType(const Request& request) {
  if (!isJsonType(request.header("Content-Type"))) {
    throw service::unsupportedType("Requests that write must send Content-Type: application/json");
  }
}

// The type is checked before the body, so an empty body without the JSON type gets 415, not 400. A
// parse failure is rethrown as a bad request because the fault lies in what the client sent.
JsonTree jsonBody(const Request& request) {
  requireJsonType(request);
  if (request.body.empty()) throw service::badRequest("The request body is empty; it must be JSON");
  JsonTree tree;
  try {
    parseJson(tree, request.body, "the request body");
  } catch (const EngineError& e) {
    throw service::badRequest(e.what());
  }
  return tree;
}

void answer(Response& response, std::string json, int status) {
  response.status = status;
  response.setContent(std::move(json), "application/json");
}

struct Server::Impl {
  explicit Impl(ServerOptions o)
      : options(std::move(o)),
        policy(options.port, options.allowedOrigins),
        io(static_cast<int>(options.ioThreads)),
        workers(options.requestWorkers),
        forwarders(options.maxForwards),
        v4(io) {
    // Made in the body, not the initializer list: shared is declared before the pools it is given,
    // so in the list it would be built before them.
    shared = std::make_unique<Shared>(options, policy, router, workers, forwarders);
  }

  // Keeps one accept pending per listener; each completion starts the next. The acceptor is
  // captured by reference, so it must not move once this has been called. Each socket gets a
  // strand of its own, which keeps its handlers from running at the same time on two I/O threads.
  void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept(net::make_strand(io), [this, &acceptor](boost::system::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open() || ec == net::error::operation_aborted) return;
      if (ec) {
        // Out of file descriptors, say: try again in a moment instead of spinning.
        auto pause = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(100));
        // The handler holds the timer, which would otherwise be destroyed on return and cancel its
        // own wait.
        pause->async_wait([this, &acceptor, pause](boost::system::error_code) { accept(acceptor); });
        return;
      }
      // fetch_add gives the count before this connection. With a limit of 900, the 900th sees 899
      // and is served; the 901st sees 900, takes its count back and is closed.
      if (shared->connections.fetch_add(1) >= options.maxConnections) {
        shared->connections.fetch_sub(1);
        boost::system::error_code ignored;
        socket.close(ignored);
      } else {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        serveConnection(std::move(socket), *shared);
      }
      accept(acceptor);
    });
  }

  ServerOptions options;
  AccessPolicy policy;
  Router router;
  // Declared before the I/O context: connections that the context still holds when it goes
  // refer to it.
  std::unique_ptr<Shared> shared;
  net::io_context io;
  // Declared after the context: work they still run may post to it.
  net::thread_pool workers;
  net::thread_pool forwarders;
  tcp::acceptor v4;
  std::optional<tcp::acceptor> v6;
  std::unique_ptr<Context> context;
  std::mutex stopMutex;
  bool stopped = false;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { stop(); }

// Each step runs only while ec is clear, so ec keeps the first failure. Failing on IPv4 throws;
// failing on IPv6 only costs that listener, and is logged if logging is on.
int Server::bind() {
  auto& o = impl_->options;
  boost::system::error_code ec;
  const tcp::endpoint v4(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(o.port));
  impl_->v4.open(v4.protocol(), ec);
  // Only SO_REUSEADDR: a second server must not be able to share the port.
  if (!ec) impl_->v4.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl_->v4.bind(v4, ec);
  if (!ec) impl_->v4.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    if (o.port == 0) throw std::runtime_error("cannot listen on 127.0.0.1: " + ec.message());
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.port) +
                             " (is another desktop-server running?)");
  }
  // With port 0 the system has chosen the port by now. It is stored before the IPv6 address is
  // built so that both listeners share it, and the policy is rebuilt for the same number.
  o.port = impl_->v4.local_endpoint().port();
  impl_->policy = AccessPolicy(o.port, o.allowedOrigins);

  // IPv6 loopback too, where the system has it; "localhost" may resolve to either.
  tcp::acceptor v6(impl_->io);
  const tcp::endpoint v6Address(net::ip::address_v6::loopback(), static_cast<unsigned short>(o.port));
  v6.open(v6Address.protocol(), ec);
  if (!ec) v6.set_option(net::ip::v6_only(true), ec);
  if (!ec) v6.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) v6.bind(v6Address, ec);
  if (!ec) v6.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) {
    impl_->v6.emplace(std::move(v6));
  } else if (o.logRequests) {
    std::cerr << "desktop-server: not listening on [::1]:" << o.port << ": " << ec.message() << std::endl;
  }
  return o.port;
}

// Call this before run: the router's list has no lock, and requests read it. The context is kept
// in Impl because the handlers go on referring to it.
void Server::serve(Services& services) {
  impl_->context = std::make_unique<Context>(Context{services, impl_->options});
  Router& router = impl_->router;
  Context& context = *impl_->context;
  appRoutes(router, context);
  projectRoutes(router, context);
  treeRoutes(router, context);
  imageRoutes(router, context);
  eventRoutes(router, context);
  toolRoutes(router, context);
}

void Server::run() {
  impl_->accept(impl_->v4);
  if (impl_->v6) impl_->accept(*impl_->v6);
  std::vector<std::thread> threads;
  // Counting starts at 1 because the calling thread is an I/O thread too: with ioThreads at 2, one
  // more is started.
  for (std::size_t i = 1; i < impl_->options.ioThreads; ++i) threads.emplace_back([this] { impl_->io.run(); });
  impl_->io.run();
  for (auto& thread : threads) thread.join();
  boost::system::error_code ignored;
  impl_->v4.close(ignored);
  if (impl_->v6) impl_->v6->close(ignored);
  // Handlers that were running finish (a write in progress commits); what they answer is
  // no longer sent.
  impl_->workers.join();
  impl_->forwarders.join();
}

// The mutex and flag make repeated calls harmless, such as the destructor's after an earlier stop.
// Events are closed only if serve has set a context. The I/O context is never restarted, so a run
// that begins after this returns without serving.
void Server::stop() {
  std::lock_guard lock(impl_->stopMutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  // Set before the forwards and streams are ended, so that whatever reacts to their ending can
  // already see that the server is stopping.
  impl_->shared->stopping = true;
  impl_->shared->stopForwards();
  if (impl_->context) impl_->context->services.events.close();
  impl_->io.stop();
}

}  // namespace pelorant::http
