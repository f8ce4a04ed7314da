#pragma once
// Forwarding the two model-server requests the AI chats make (the model list and one chat
// turn) to the Ollama server the user configured. Only http and https addresses of a host
// (no credentials, path, query or fragment) are accepted, only /api/tags and /api/chat are
// reached, redirects are not followed, and every request has time limits: for connecting,
// for each read, and for the whole answer. Another thread can end a forward in progress.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace pelorant::service {

enum class ModelOperation { Tags, Chat };

struct ModelServerAddress {
  std::string origin;  // "http://host:port"
};

/// Checks a model server address; throws RequestError 400 naming what is wrong.
ModelServerAddress parseModelServerAddress(std::string_view url);

struct ForwardLimits {
  std::chrono::seconds connect{10};
  std::chrono::seconds tagsRead{20};   // silence allowed between two reads
  std::chrono::seconds chatRead{130};  // the chat gives up after 120 s itself
  std::chrono::milliseconds tagsWhole{30'000};  // the whole answer (the caller enforces it)
  std::chrono::milliseconds chatWhole{150'000};
  std::size_t maxAnswerBytes = 32u << 20;
};

/// Ends a forward in progress from another thread: its caller went away, or its time is up.
class ForwardControl {
 public:
  enum class Reason { None, CallerGone, TimeUp };
  /// Ends the forward (at once, or as soon as it starts); the first reason given stays.
  void stop(Reason reason);
  Reason reason() const;

  /// For the forward itself: `stopper` ends the request in progress (it is called at once when
  /// the forward has already been stopped); detach() before the request goes away.
  void attach(std::function<void()> stopper);
  void detach();

 private:
  mutable std::mutex mutex_;
  Reason reason_ = Reason::None;
  std::function<void()> stopper_;
};

struct Forwarded {
  int status;
  std::string contentType;
  std::string body;
};

/// The model server's answer to the operation (GET /api/tags, or POST /api/chat with `body`).
/// An unreachable server is RequestError 502, a timeout 504 (also when `control` was stopped
/// for TimeUp), a redirect or an answer larger than the limit 502; a forward whose caller
/// went away is RequestError 499.
Forwarded forwardToModelServer(const ModelServerAddress& address, ModelOperation operation, std::string_view body,
                               const ForwardLimits& limits, ForwardControl& control);

}  // namespace pelorant::service
