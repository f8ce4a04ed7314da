#pragma once
// Forwarding the two model-server requests the AI chats make (the model list and one chat
// turn) to the Ollama server the user configured. Only http and https addresses of a host
// (no credentials, path, query or fragment) are accepted, only /api/tags and /api/chat are
// reached, redirects are not followed, and every request has time limits.

#include <chrono>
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
  std::chrono::seconds tagsRead{20};
  std::chrono::seconds chatRead{130};  // the chat gives up after 120 s itself
  std::size_t maxAnswerBytes = 32u << 20;
};

struct Forwarded {
  int status;
  std::string contentType;
  std::string body;
};

/// The model server's answer to the operation (GET /api/tags, or POST /api/chat with `body`).
/// An unreachable server is RequestError 502, a timeout 504, a redirect 502.
Forwarded forwardToModelServer(const ModelServerAddress& address, ModelOperation operation, std::string_view body,
                               const ForwardLimits& limits = {});

}  // namespace pelorant::service
