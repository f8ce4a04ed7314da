#pragma once
// http:send, http:read_body, http:cancel, http:cancel_body: the HTTP client for page
// scripts, held by the permission set to the local server and the cloud service. Requests
// carry an id the page chooses; a response's body waits with the host until read.

#include "bridge/dispatcher.hpp"
#include "platform/http_client.hpp"

#include <map>
#include <memory>
#include <string>

namespace pelorant::host::facilities {

class HttpFacility {
 public:
  explicit HttpFacility(std::unique_ptr<platform::HttpClient> client);
  void addOperations(bridge::Dispatcher& dispatcher);
  /// The page went away: abort its requests and drop its bodies.
  void clear();

 private:
  struct Request {
    std::uint64_t id = 0;
    bool answered = false;
    std::string body;
  };

  std::unique_ptr<platform::HttpClient> client_;
  std::map<std::string, Request> requests_;
  std::uint64_t next_ = 1;
};

}  // namespace pelorant::host::facilities
