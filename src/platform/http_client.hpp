#pragma once
// An asynchronous HTTP client on the main loop. Redirects are answered, not followed, so a
// caller that checks the URL it asks for also knows every host it reaches.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pelorant::host::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;
  std::string statusText;
  std::string url;
  Headers headers;
  std::string body;
};

struct HttpResult {
  bool ok = false;
  HttpResponse response;
  std::string error;  // when !ok
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  /// Sends `request`; `done` runs once on the main thread with the whole response (bodies
  /// larger than `maxBody` bytes fail) or the error. Main thread only.
  virtual void send(std::uint64_t id, HttpRequest request, std::function<void(HttpResult)> done) = 0;
  /// Aborts request `id` if it is still waiting; its `done` then reports the cancellation.
  virtual void cancel(std::uint64_t id) = 0;
};

/// This platform's HTTP client.
std::unique_ptr<HttpClient> createHttpClient(std::size_t maxBody);

}  // namespace pelorant::host::platform
