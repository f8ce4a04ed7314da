/*
 * Serves one client connection from its first request to its close, and keeps the register of
 * running model-server forwards. Each request passes through header reading, admission, an
 * optional body and then a handler on the worker pool, whose answer is posted back to the
 * connection's executor. There it is sent as a plain response, opened as an event stream or handed
 * on as a forward. After a plain answer the connection reads the next request or closes.
 * Asynchronous steps hold a shared pointer to the connection, which keeps it alive until the last
 * has finished.
 */
#include "http/connection.hpp"

#include "http/event_hub.hpp"
#include "service/errors.hpp"
#include "service/json_text.hpp"
#include "store/sqlite.hpp"
#include "support/errors.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <optional>

namespace pelorant::http {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

// The stopping flag is tested under the same lock as the insertion. If it is set before
// stopForwards runs, a new control is either refused here or already in the set when that walks
// it. A true result must be paired with endForward, or the slot stays taken.
bool Shared::beginForward(const std::shared_ptr<service::ForwardControl>& control) {
  std::lock_guard lock(forwardsMutex_);
  if (stopping || forwards_.size() >= options.maxForwards) return false;
  forwards_.insert(control);
  return true;
}

void Shared::endForward(const std::shared_ptr<service::ForwardControl>& control) {
  std::lock_guard lock(forwardsMutex_);
  forwards_.erase(control);
}

// Only signals the controls and leaves them in the set; each forward removes its own when it
// finishes. The reason CallerGone makes startForward close the connection without an answer.
void Shared::stopForwards() {
  std::lock_guard lock(forwardsMutex_);
  for (const auto& control : forwards_) control->stop(service::ForwardControl::Reason::CallerGone);
}

void errorAnswer(Response& res, int status, std::string_view code, std::string_view message,
                 const std::vector<std::pair<std::string, std::string>>& members) {
  service::JsonText out;
  out.beginObject().member("error", message).member("code", code);
  // The member values are written raw, so they must already be valid JSON.
  for (const auto& [name, json] : members) out.key(name).raw(json);
  out.endObject();
  res.status = status;
  res.setContent(out.take(), "application/json");
}

namespace {

// Codes not listed here count as the server's own failure and give 500.
int statusOf(const EngineError& e) {
  const std::string& code = e.code();
  if (code == errc::kNotFound) return 404;
  if (code == errc::kBadJson || code == errc::kBadArguments || code == errc::kBadDocument) return 400;
  return 500;
}

// One place where every failure of a handler becomes an answer.
void failed(const Request& req, Response& res, std::exception_ptr error) {
  // Drops whatever the handler had set before it threw, so that no half-built answer, stream or
  // forward goes out with the error.
  res = Response{};
  try {
    std::rethrow_exception(error);
  } catch (const service::RequestError& e) {
    errorAnswer(res, e.status(), e.code(), e.what(), e.members());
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

bool writes(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

bool isHttpError(const beast::error_code& ec) {
  // Error categories are compared by address; bad_method serves only to get hold of the HTTP
  // category. Socket errors and timeouts belong to other categories and give false.
  return &ec.category() == &bhttp::make_error_code(bhttp::error::bad_method).category();
}

// Copies everything out of the parser, which is destroyed before the handler runs. The query is
// split off before the path is decoded, so an encoded question mark stays part of the path.
// Repeated headers are kept as separate entries, which lets admit count them.
Request requestOf(const bhttp::request<bhttp::string_body>& header) {
  Request request;
  request.method = std::string(header.method_string());
  request.target = std::string(header.target());
  const std::string_view target = request.target;
  const auto query = target.find('?');
  request.path = decodeUrl(target.substr(0, query), false);
  if (query != std::string_view::npos) request.params = parseQuery(target.substr(query + 1));
  for (const auto& field : header) request.headers.emplace_back(field.name_string(), field.value());
  return request;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), shared_(shared), timer_(stream_.get_executor()) {}
  // Runs once the last pending operation has let go of its pointer. The constructor does not raise
  // this count.
  ~Connection() { shared_.connections.fetch_sub(1); }

  // Cannot be done in the constructor, because shared_from_this needs an owning shared_ptr to
  // exist already.
  void start() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
  }

 private:
  const ServerOptions& options() const { return shared_.options; }

  // ---- one request: its headers, the admission, its body, its handler, its answer ----

  void readHeader() {
    // A kept-alive connection comes back here after each answer, so this is where it ends when the
    // server stops.
    if (shared_.stopping) return close();
    // A parser handles a single message, so each request gets a new one. The buffer is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(options().maxHeaderBytes));
    // The body's length is checked against the limit once the request is admitted.
    parser_->body_limit(boost::none);
    request_ = Request{};
    // Without this, the CORS headers granted to one request would be sent with the next on the
    // same connection.
    extra_.clear();
    stream_.expires_after(options().headerDeadline);
    bhttp::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onHeader(ec);
    });
  }

  void onHeader(beast::error_code ec) {
    if (ec) {
      // Closed by the client, or the headers did not arrive in time: nothing to answer.
      if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || !isHttpError(ec)) {
        return close();
      }
      if (ec == bhttp::error::header_limit) {
        return refuse(431, "too-large", "The request line and headers are larger than " +
                                            service::sizeText(options().maxHeaderBytes));
      }
      if (ec == bhttp::error::bad_content_length) {
        return refuse(400, "bad-request", "Content-Length must be a whole number of bytes");
      }
      return refuse(400, "bad-request", "The request is malformed (" + ec.message() + ")");
    }
    request_ = requestOf(parser_->get());
    // Noted now because the answer needs both after the parser is gone.
    keepAlive_ = parser_->get().keep_alive();
    head_ = request_.method == "HEAD";
    // Admission comes before the OPTIONS branch, so a preflight from a foreign origin is refused
    // like any other request.
    if (const auto refusal = admit()) return refuse(refusal->status, refusal->code, refusal->message);
    if (request_.method == "OPTIONS") return preflight();
    if (parser_->is_done()) return dispatchRequest();
    // Such a client waits for this interim answer before it sends the body. As it goes out only
    // after admission, a body over the limit is refused before it is sent.
    if (beast::iequals(request_.header("Expect"), "100-continue")) {
      auto proceed = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
      stream_.expires_after(options().writeDeadline);
      bhttp::async_write(stream_, *proceed, [self = shared_from_this(), proceed](beast::error_code e, std::size_t) {
        if (e) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  // Why the request is refused before its body is read, or nothing.
  std::optional<Refusal> admit() {
    const Request& r = request_;
    const std::size_t origins = r.headerCount("Origin");
    // These copies must stay alive through the check, because facts holds only views of them.
    const std::string origin = r.header("Origin");
    const std::string host = r.header("Host");
    const std::string fetchSite = r.header("Sec-Fetch-Site");
    const std::string contentType = r.header("Content-Type");
    const auto length = parser_->content_length();
    // A Content-Length of 0 counts as no body, so the content type of such a write is checked here
    // and not left to jsonBody. An Origin header with an empty value still counts as present, and
    // the policy then refuses it.
    const RequestFacts facts{r.method,
                             r.path,
                             host,
                             origins > 0 ? std::optional<std::string_view>(origin) : std::nullopt,
                             fetchSite,
                             contentType,
                             length.value_or(0) > 0,
                             r.headerCount("Host"),
                             origins};
    if (auto refusal = shared_.policy.check(facts)) return refusal;
    // A body must come with its length, so that the limit is known before it is read.
    if (r.hasHeader("Transfer-Encoding")) {
      return Refusal{411, "length-required", "Request bodies must be sent with a Content-Length, not a Transfer-Encoding"};
    }
    // A write with nothing to send must say so with Content-Length: 0; a missing length gives 411.
    if (writes(r.method) && !length) {
      return Refusal{411, "length-required", "Requests that write must send a Content-Length"};
    }
    if (length && *length > options().maxBodyBytes) {
      return Refusal{413, "too-large", "The request body is larger than " + service::sizeText(options().maxBodyBytes)};
    }
    if (origins > 0) {
      // Reached only after the policy has accepted the origin, so echoing it grants nothing new.
      // Refusals returned earlier in this method go out without CORS headers.
      extra_.emplace_back("Access-Control-Allow-Origin", origin);
      extra_.emplace_back("Vary", "Origin");
    }
    return std::nullopt;
  }

  // Answered without asking the router, so it looks the same for paths that do not exist. The
  // allowed origin itself is added by setHeaders from extra_.
  void preflight() {
    Response res;
    res.status = 204;
    // A 204 has no content, and setHeaders leaves out an empty type.
    res.contentType.clear();
    res.setHeader("Allow", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
    if (request_.hasHeader("Origin")) {
      res.setHeader("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
      res.setHeader("Access-Control-Allow-Headers", "Content-Type, Accept, Cache-Control, Last-Event-ID");
      res.setHeader("Access-Control-Max-Age", "600");
      if (request_.header("Access-Control-Request-Private-Network") == "true") {
        res.setHeader("Access-Control-Allow-Private-Network", "true");
      }
    }
    // A preflight has no body; one that came with a body ends the connection unread.
    send(std::move(res), !parser_->is_done());
  }

  void readBody() {
    stream_.expires_after(options().bodyDeadline);
    // Continues with the same parser and buffer, since part of the body may have arrived together
    // with the headers.
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onBody(ec);
    });
  }

  void onBody(beast::error_code ec) {
    if (ec) {
      // A partial message means the client closed in the middle of the body, so there is nobody to
      // answer.
      if (isHttpError(ec) && ec != bhttp::error::partial_message) {
        return refuse(400, "bad-request", "The request body is malformed (" + ec.message() + ")");
      }
      return close();
    }
    // Must come before dispatchRequest, which destroys the parser that owns the body.
    request_.body = std::move(parser_->get().body());
    dispatchRequest();
  }

  void dispatchRequest() {
    // The read deadline ends here, so a handler's running time is not limited by it.
    stream_.expires_never();
    parser_.reset();
    const Handler* handler = shared_.router.find(request_);
    if (handler == nullptr) {
      Response res;
      errorAnswer(res, 404, "not-found", "Not found");
      return send(std::move(res));
    }
    // The handler reads request_ on a worker thread without a lock. This works because the
    // connection starts nothing else until the result is posted back. The handler pointer leads
    // into the router, whose routes must therefore stay put while requests run.
    net::post(shared_.workers, [self = shared_from_this(), handler] {
      Response res;
      try {
        (*handler)(self->request_, res);
      } catch (...) {
        failed(self->request_, res, std::current_exception());
      }
      net::post(self->stream_.get_executor(),
                [self, res = std::move(res)]() mutable { self->answerWith(std::move(res)); });
    });
  }

  void answerWith(Response res) {
    if (res.events) return startStream(std::move(res));
    if (res.forward) return startForward(std::move(res));
    send(std::move(res));
  }

  template <typename Body>
  void setHeaders(bhttp::response<Body>& out, const Response& res) const {
    // Since set replaces a field of the same name, the order gives precedence: extra_ overrides
    // these defaults, and the handler's own headers override both.
    out.set("X-Content-Type-Options", "nosniff");
    out.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
    out.set(bhttp::field::cache_control, "no-store");
    if (!res.contentType.empty()) out.set(bhttp::field::content_type, res.contentType);
    for (const auto& [name, value] : extra_) out.set(name, value);
    for (const auto& [name, value] : res.headers) out.set(name, value);
  }

  void log(int status) const {
    // The path only: queries may carry a session token.
    if (options().logRequests) std::cerr << request_.method << ' ' << request_.path << ' ' << status << std::endl;
  }

  void send(Response res, bool closeAfter = false) {
    log(res.status);
    auto out = std::make_shared<bhttp::response<bhttp::string_body>>();
    out->version(11);
    out->result(static_cast<unsigned>(res.status));
    setHeaders(*out, res);
    // Decided once and captured below, so that what happens after the write agrees with the
    // Connection header the client was sent.
    const bool keep = keepAlive_ && !closeAfter && !shared_.stopping;
    out->keep_alive(keep);
    out->body() = std::move(res.body);
    // Takes Content-Length from the body, which must therefore be in place before this call.
    out->prepare_payload();
    if (head_) out->body().clear();  // the length stays that of the GET answer
    stream_.expires_after(options().writeDeadline);
    // Capturing out keeps the message alive until the write is done.
    bhttp::async_write(stream_, *out, [self = shared_from_this(), out, keep](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (keep) return self->readHeader();
      self->closeGracefully();
    });
  }

  // Ends the connection because the request's body may still be unread, and its bytes would
  // otherwise be taken for the next request.
  void refuse(int status, std::string code, std::string message) {
    Response res;
    errorAnswer(res, status, code, message);
    send(std::move(res), true);
  }

  // ---- closing ----

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  // After an answer that ends the connection: stop sending, and read what the client still
  // sends (a refused body) for up to two seconds, so that it reads the answer instead of a
  // reset.
  void closeGracefully() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    // Set once and not renewed by drain, so the two seconds cover all the reading together.
    stream_.expires_after(std::chrono::seconds(2));
    drain(0);
  }

  void drain(std::size_t drained) {
    // A client that writes its whole body before it reads may send up to its Content-Length.
    const std::size_t limit = 2 * options().maxBodyBytes;
    // Throws away what the last read brought, so memory stays at about one 16 KiB piece however
    // much is sent.
    buffer_.consume(buffer_.size());
    stream_.async_read_some(buffer_.prepare(16 << 10),
                            [self = shared_from_this(), drained, limit](beast::error_code ec, std::size_t n) {
                              if (ec || drained + n > limit) return self->close();
                              self->drain(drained + n);
                            });
  }

  // Calls `gone` when the client closes the connection (or sends anything) while the server
  // writes on its own: an event stream or a forward. A cancel() of the socket ends the watch.
  template <typename Gone>
  void watchClient(Gone gone) {
    // Waits on the plain socket, outside the stream's deadlines, and reads nothing.
    stream_.socket().async_wait(tcp::socket::wait_read,
                                [self = shared_from_this(), gone](beast::error_code ec) {
                                  if (ec == net::error::operation_aborted) return;
                                  if (!ec) {
                                    char byte;
                                    // Peeking leaves the byte in place for the next request's
                                    // parser. A result of 0 means the client closed; EAGAIN means
                                    // the wake-up was false and the watch starts again.
                                    const auto n = ::recv(self->stream_.socket().native_handle(), &byte, 1,
                                                          MSG_PEEK | MSG_DONTWAIT);
                                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                                      return self->watchClient(gone);
                                    }
                                    // The watch ends here rather than starting again, because the
                                    // unread byte would wake it at once, over and over.
                                    if (n > 0 && !self->feed_) return;  // a forward: only a close counts
                                  }
                                  gone(*self);
                                });
  }

  // ---- an event stream ----

  void startStream(Response res) {
    log(200);
    // From here until endStream a set feed_ marks the connection as an event stream; the watch,
    // the pump and the heartbeat all test it.
    feed_ = std::move(res.events);
    // Header and serializer are members because the asynchronous write uses them after this method
    // returns.
    streamHead_ = std::make_unique<bhttp::response<bhttp::empty_body>>(bhttp::status::ok, 11);
    setHeaders(*streamHead_, res);
    streamHead_->keep_alive(false);
    streamHead_->chunked(true);
    streamSerializer_ = std::make_unique<bhttp::response_serializer<bhttp::empty_body>>(*streamHead_);
    // Only one write may be under way at a time; pumpStream and heartbeat hold back while this is
    // set.
    writing_ = true;
    stream_.expires_after(options().writeDeadline);
    bhttp::async_write_header(stream_, *streamSerializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->endStream();
      self->stream_.expires_never();
      // Put in before the first pump, so the greeting precedes every message.
      self->pending_ = self->feed_->greeting;
      // The connection owns the feed and so the subscriber, and a strong pointer in this callback
      // would keep all of them alive for ever. Posting moves the work to the connection's
      // executor, whichever thread signals.
      self->feed_->subscriber->onReady([weak = self->weak_from_this()] {
        if (auto connection = weak.lock()) {
          net::post(connection->stream_.get_executor(), [connection] { connection->pumpStream(); });
        }
      });
      self->watchClient([](Connection& c) { c.endStream(); });
      self->heartbeat();
      // Collects messages that were queued before the callback was set, which would otherwise wait
      // for the next signal.
      self->pumpStream();
    });
  }

  void pumpStream() {
    if (!feed_ || writing_) return;
    // Id 7 with data {} becomes "id: 7", "data: {}" and an empty line that ends the event. The
    // data must hold no line break, since only its first line would carry the prefix.
    for (const auto& message : feed_->subscriber->take()) {
      if (!message.id.empty()) pending_ += "id: " + message.id + "\n";
      pending_ += "data: " + message.data + "\n\n";
    }
    if (!pending_.empty()) {
      writeFrames(std::exchange(pending_, {}));
    } else if (feed_->subscriber->ended()) {
      // The server stops, or the stream fell too far behind: end it properly.
      writing_ = true;
      stream_.expires_after(options().writeDeadline);
      net::async_write(stream_, bhttp::make_chunk_last(),
                       [self = shared_from_this()](beast::error_code, std::size_t) { self->endStream(); });
    }
  }

  void writeFrames(std::string text) {
    writing_ = true;
    // The write only points into this string, so it must not change until the handler below has
    // run.
    frames_ = std::move(text);
    stream_.expires_after(options().writeDeadline);
    net::async_write(stream_, bhttp::make_chunk(net::buffer(frames_)),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->writing_ = false;
                       if (ec) return self->endStream();
                       self->stream_.expires_never();
                       // Picks up the messages that arrived during the write.
                       self->pumpStream();
                     });
  }

  void heartbeat() {
    timer_.expires_after(feed_->heartbeat);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->feed_) return;
      // A line starting with a colon is a comment that event-stream clients ignore. The beat is
      // skipped while a write is under way, as that already shows the connection is alive.
      if (!self->writing_) self->writeFrames(": keep-alive\n\n");
      self->heartbeat();
    });
  }

  void endStream() {
    // A failed write, the last chunk and the watch can each lead here; after the first call the
    // others do nothing.
    if (!feed_) return;
    feed_->subscriber->onReady(nullptr);
    feed_.reset();  // no longer following the project
    timer_.cancel();
    close();
  }

  // ---- a model-server forward ----

  void startForward(Response res) {
    using Reason = service::ForwardControl::Reason;
    // Shared by the timer, the watch, the forwarding thread and the register, so any of them can
    // stop the call or outlast the others.
    auto control = std::make_shared<service::ForwardControl>();
    if (!shared_.beginForward(control)) {
      Response busy;
      errorAnswer(busy, 503, "busy", "Too many model-server requests are in progress; try again shortly");
      return send(std::move(busy));
    }
    const auto& limits = options().forwardLimits;
    timer_.expires_after(res.forward->operation == service::ModelOperation::Chat ? limits.chatWhole : limits.tagsWhole);
    timer_.async_wait([control](beast::error_code ec) {
      // A cancelled timer arrives with an error and must not stop anything.
      if (!ec) control->stop(Reason::TimeUp);
    });
    // Only signals; the connection is closed in the completion below, once the forwarding thread
    // has let go of it.
    watchClient([control](Connection&) { control->stop(Reason::CallerGone); });
    // Runs on forwarders and not on workers, so that a slow model server does not hold up ordinary
    // handlers.
    net::post(shared_.forwarders, [self = shared_from_this(), call = std::move(*res.forward), control] {
      Response answer;
      try {
        auto forwarded = service::forwardToModelServer(call.address, call.operation, call.body,
                                                       self->options().forwardLimits, *control);
        answer.status = forwarded.status;
        answer.setContent(std::move(forwarded.body), std::move(forwarded.contentType));
      } catch (...) {
        failed(self->request_, answer, std::current_exception());
      }
      net::post(self->stream_.get_executor(), [self, control, answer = std::move(answer)]() mutable {
        // Reached after success and failure alike, because exceptions were caught above. A skipped
        // call would use up one of the maxForwards places for good.
        self->shared_.endForward(control);
        self->timer_.cancel();
        beast::error_code ignored;
        // Has to come before send, since it cancels every pending operation on the socket and
        // would take the answer's write with it.
        self->stream_.socket().cancel(ignored);  // ends the watch
        if (control->reason() == Reason::CallerGone) return self->close();
        self->send(std::move(answer));
      });
    });
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  net::steady_timer timer_;  // a stream's heartbeat, a forward's deadline
  // Lives as long as the connection, because a read may bring in bytes of the following request.
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Request request_;
  Fields extra_;  // headers every answer to this request carries (CORS)
  bool keepAlive_ = false;
  bool head_ = false;

  std::shared_ptr<EventFeed> feed_;
  std::unique_ptr<bhttp::response<bhttp::empty_body>> streamHead_;
  std::unique_ptr<bhttp::response_serializer<bhttp::empty_body>> streamSerializer_;
  std::string pending_;  // frames waiting to be written
  std::string frames_;   // frames being written
  bool writing_ = false;
};

}  // namespace

void serveConnection(tcp::socket socket, Shared& shared) {
  // The temporary pointer is gone after this statement; from then on the pending operations own
  // the connection. Shared is held by reference and must outlive every connection.
  std::make_shared<Connection>(std::move(socket), shared)->start();
}

}  // namespace pelorant::http
