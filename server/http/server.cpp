#include "http/server.hpp"

#include "http/routes.hpp"
#include "service/errors.hpp"
#include "service/json_text.hpp"
#include "store/sqlite.hpp"
#include "support/errors.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pelorant::http {

void requireJsonType(const httplib::Request& request) {
  if (!isJsonType(request.get_header_value("Content-Type"))) {
    throw service::unsupportedType("Requests that write must send Content-Type: application/json");
  }
}

JsonTree jsonBody(const httplib::Request& request) {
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

void answer(httplib::Response& response, std::string json, int status) {
  response.status = status;
  response.set_content(std::move(json), "application/json");
}

std::string pathPart(const httplib::Request& request, std::size_t n) { return request.matches[static_cast<int>(n)]; }

namespace {

void errorAnswer(httplib::Response& res, int status, std::string_view code, std::string_view message) {
  service::JsonText out;
  out.beginObject().member("error", message).member("code", code).endObject();
  res.status = status;
  res.set_content(out.take(), "application/json");
}

int statusOf(const EngineError& e) {
  const std::string& code = e.code();
  if (code == errc::kNotFound) return 404;
  if (code == errc::kBadJson || code == errc::kBadArguments || code == errc::kBadDocument) return 400;
  return 500;
}

// One place where every failure becomes an answer.
void failed(const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const service::RequestError& e) {
    errorAnswer(res, e.status(), e.code(), e.what());
  } catch (const EngineError& e) {
    errorAnswer(res, statusOf(e), e.code(), e.what());
  } catch (const store::StoreError& e) {
    std::cerr << "desktop-server: " << req.method << ' ' << req.path << ": " << e.what() << std::endl;
    if (e.full()) {
      errorAnswer(res, 507, "storage-full", "The disk is full; nothing was changed");
    } else if (e.busy()) {
      errorAnswer(res, 503, "busy", "The database is busy; try again");
    } else {
      errorAnswer(res, 500, "storage", std::string("The database failed: ") + e.what());
    }
  } catch (const std::exception& e) {
    std::cerr << "desktop-server: " << req.method << ' ' << req.path << ": " << e.what() << std::endl;
    errorAnswer(res, 500, "internal", std::string("Internal error: ") + e.what());
  } catch (...) {
    errorAnswer(res, 500, "internal", "Internal error");
  }
}

std::string describeStatus(int status, std::size_t maxBody) {
  switch (status) {
    case 400:
      return "The request is malformed";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "The request body is larger than " + std::to_string(maxBody >> 20) + " MiB";
    case 414:
      return "The request address is too long";
    default:
      return "Request failed";
  }
}

std::string codeOf(int status) {
  switch (status) {
    case 404:
      return "not-found";
    case 413:
      return "too-large";
    default:
      return "bad-request";
  }
}

// Only SO_REUSEADDR: a second server must not be able to share the port.
void socketOptions(int sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The listening socket's queue of connections not yet accepted is only 5 long as the
// library opens it; a burst of event streams or benchmark connections would then wait for
// TCP to retry. Listening again on the bound socket lengthens the queue.
class Listener : public httplib::Server {
 public:
  void lengthenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

}  // namespace

struct Server::Impl {
  explicit Impl(ServerOptions o) : options(std::move(o)), policy(options.port, options.allowedOrigins) {}

  void configure(httplib::Server& server) {
    const std::size_t threads = options.maxStreams + options.requestWorkers;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_socket_options(socketOptions);
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'"},
        {"Cache-Control", "no-store"},
    });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return admit(req, res);
    });
    server.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr e) {
      failed(req, res, e);
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request&, httplib::Response& res) {
          if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          errorAnswer(res, res.status, codeOf(res.status), describeStatus(res.status, options.maxBodyBytes));
          return httplib::Server::HandlerResponse::Handled;
        }));
    if (options.logRequests) {
      server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The path only: queries may carry a session token.
        std::cerr << req.method << ' ' << req.path << ' ' << res.status << std::endl;
      });
    }
  }

  httplib::Server::HandlerResponse admit(const httplib::Request& req, httplib::Response& res) {
    const bool hasOrigin = req.has_header("Origin");
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    const std::string fetchSite = req.get_header_value("Sec-Fetch-Site");
    const std::string contentType = req.get_header_value("Content-Type");
    const std::string length = req.get_header_value("Content-Length");
    const RequestFacts facts{req.method,
                             req.path,
                             host,
                             hasOrigin ? std::optional<std::string_view>(origin) : std::nullopt,
                             fetchSite,
                             contentType,
                             !length.empty() && length != "0"};
    if (const auto refusal = policy.check(facts)) {
      errorAnswer(res, refusal->status, refusal->code, refusal->message);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The body limit is checked against Content-Length; a body without one is refused.
    if (req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos) {
      errorAnswer(res, 411, "length-required", "Request bodies must be sent with a Content-Length");
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (hasOrigin) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      res.status = 204;
      res.set_header("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
      if (hasOrigin) {
        res.set_header("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type, Accept, Cache-Control, Last-Event-ID");
        res.set_header("Access-Control-Max-Age", "600");
        if (req.get_header_value("Access-Control-Request-Private-Network") == "true") {
          res.set_header("Access-Control-Allow-Private-Network", "true");
        }
      }
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  }

  ServerOptions options;
  AccessPolicy policy;
  Listener v4;
  std::unique_ptr<Listener> v6;
  std::unique_ptr<Context> context;
  std::thread v6Thread;
  std::mutex stopMutex;
  bool stopped = false;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
  stop();
  if (impl_->v6Thread.joinable()) impl_->v6Thread.join();
}

int Server::bind() {
  auto& o = impl_->options;
  impl_->configure(impl_->v4);
  if (o.port == 0) {
    o.port = impl_->v4.bind_to_any_port("127.0.0.1");
    if (o.port < 0) throw std::runtime_error("cannot listen on 127.0.0.1: no free port");
  } else if (!impl_->v4.bind_to_port("127.0.0.1", o.port)) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(o.port) +
                             " (is another desktop-server running?)");
  }
  impl_->v4.lengthenBacklog();
  impl_->policy = AccessPolicy(o.port, o.allowedOrigins);
  // IPv6 loopback too, where the system has it; "localhost" may resolve to either.
  auto v6 = std::make_unique<Listener>();
  impl_->configure(*v6);
  v6->set_address_family(AF_INET6);
  if (v6->bind_to_port("::1", o.port)) {
    v6->lengthenBacklog();
    impl_->v6 = std::move(v6);
  } else if (o.logRequests) {
    std::cerr << "desktop-server: not listening on [::1]:" << o.port << std::endl;
  }
  return o.port;
}

void Server::serve(Services& services) {
  impl_->context = std::make_unique<Context>(Context{services, impl_->options});
  std::vector<httplib::Server*> servers{&impl_->v4};
  if (impl_->v6) servers.push_back(impl_->v6.get());
  for (auto* server : servers) {
    appRoutes(*server, *impl_->context);
    projectRoutes(*server, *impl_->context);
    treeRoutes(*server, *impl_->context);
    imageRoutes(*server, *impl_->context);
    eventRoutes(*server, *impl_->context);
    toolRoutes(*server, *impl_->context);
  }
}

void Server::run() {
  if (impl_->v6) impl_->v6Thread = std::thread([this] { impl_->v6->listen_after_bind(); });
  impl_->v4.listen_after_bind();
  if (impl_->v6Thread.joinable()) impl_->v6Thread.join();
}

void Server::stop() {
  std::lock_guard lock(impl_->stopMutex);
  if (impl_->stopped) return;
  impl_->stopped = true;
  if (impl_->context) impl_->context->services.events.close();
  impl_->v4.stop();
  if (impl_->v6) impl_->v6->stop();
}

}  // namespace pelorant::http
