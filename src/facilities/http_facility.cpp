/*
 * Gives page scripts HTTP in two steps: http:send answers with the status and headers, and
 * http:read_body then hands over the body as Base64. In between, requests_ maps the page's request
 * id to the client's numeric id, an answered flag and the stored body. Failure, cancelling,
 * reading the body or clear() removes the entry and frees the id for reuse. The handlers and the
 * client callback capture this, so the facility must outlive them.
 */
#include "facilities/http_facility.hpp"

#include "bridge/call.hpp"
#include "common/base64.hpp"

#include <cctype>

namespace pelorant::host::facilities {
namespace {

// Accepts printable ASCII without spaces or separators, the token form HTTP asks of header names.
bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7f || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A line break would end the header early and start another one. An empty value is allowed.
bool validHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// HTTP methods are tokens as well, so "GET /x" is refused for its space.
bool validMethod(std::string_view method) { return validHeaderName(method); }

platform::Headers headersOf(const bridge::Call& call) {
  platform::Headers headers;
  const Json* given = call.value("headers");
  // A missing list and an explicit null both mean no headers.
  if (given == nullptr || given->IsNull()) return headers;
  if (!given->IsArray()) throw call.badArgument("headers", "a list of [name, value] pairs");
  for (const auto& pair : given->GetArray()) {
    if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsString() || !pair[1].IsString()) {
      throw call.badArgument("headers", "a list of [name, value] pairs");
    }
    const std::string name(view(pair[0]));
    const std::string value(view(pair[1]));
    if (!validHeaderName(name)) throw HostError("http:send: \"" + name + "\" is not a header name");
    if (!validHeaderValue(value)) throw HostError("http:send: the header " + name + " holds a line break or NUL");
    headers.emplace_back(name, value);
  }
  return headers;
}

std::string headersJson(const platform::Headers& headers) {
  std::string out = "[";
  for (const auto& [name, value] : headers) {
    // A length above 1 means a pair already follows the opening bracket, so a comma is due.
    if (out.size() > 1) out += ',';
    // Header bytes from a server need not be UTF-8, which JSON text requires.
    out += "[" + bridge::jsonText(bridge::validUtf8(name)) + "," + bridge::jsonText(bridge::validUtf8(value)) + "]";
  }
  return out + "]";
}

}  // namespace

HttpFacility::HttpFacility(std::unique_ptr<platform::HttpClient> client) : client_(std::move(client)) {}

void HttpFacility::clear() {
  for (const auto& [name, request] : requests_) {
    // Answered requests merely hold a body; only the others still have work to cancel in the
    // client.
    if (!request.answered) client_->cancel(request.id);
  }
  requests_.clear();
}

void HttpFacility::addOperations(bridge::Dispatcher& dispatcher) {
  using bridge::Call;
  using bridge::Responder;

  dispatcher.addOperation("http:send", [this](const Call& call, const Responder& r) {
    const std::string requestId = call.string("requestId");
    if (requestId.empty()) throw call.badArgument("requestId", "a non-empty string");
    // An id stays in use after the answer, until its body is read or dropped.
    if (requests_.count(requestId) != 0) throw HostError("http:send: the request id \"" + requestId + "\" is in use");
    platform::HttpRequest request;
    request.url = call.string("url");
    request.method = call.optionalString("method").value_or("GET");
    if (!validMethod(request.method)) throw HostError("http:send: \"" + request.method + "\" is not an HTTP method");
    request.headers = headersOf(call);
    if (auto body = call.optionalString("body")) {
      auto bytes = base64Decode(*body);
      if (!bytes) throw call.badArgument("body", "Base64 text");
      request.body = std::move(*bytes);
    }
    const std::uint64_t id = next_++;
    // Recorded only after all arguments have been checked, so a refused call leaves no entry, and
    // before send, so the callback can find it however soon it runs.
    requests_[requestId] = Request{id, false, {}};
    client_->send(id, std::move(request), [this, requestId, id, r](platform::HttpResult result) {
      const auto it = requests_.find(requestId);
      // The entry may have gone, or the page may have reused its id. If "a" is cancelled as
      // request 5 and sent again as 6, a late result for 5 finds 6 here and leaves the new entry
      // alone.
      if (it == requests_.end() || it->second.id != id) {
        r.fail("http:send: the request was cancelled");
        return;
      }
      if (!result.ok) {
        requests_.erase(it);
        r.fail("http:send: " + result.error);
        return;
      }
      it->second.answered = true;
      // The body waits in the entry for http:read_body; the other response fields are still intact
      // for the answer below.
      it->second.body = std::move(result.response.body);
      const auto& response = result.response;
      r.succeed("{\"status\":" + std::to_string(response.status) +
                ",\"statusText\":" + bridge::jsonText(bridge::validUtf8(response.statusText)) +
                ",\"url\":" + bridge::jsonText(bridge::validUtf8(response.url)) +
                ",\"headers\":" + headersJson(response.headers) + "}");
    });
  });

  dispatcher.addOperation("http:read_body", [this](const Call& call, const Responder& r) {
    const std::string requestId = call.string("requestId");
    const auto it = requests_.find(requestId);
    if (it == requests_.end() || !it->second.answered) {
      throw HostError("http:read_body: no answered request has the id \"" + requestId + "\"");
    }
    // Encoded before the erase, which destroys the stored body. A body can therefore be read only
    // once.
    const std::string body = base64Encode(it->second.body);
    requests_.erase(it);
    r.succeed(bridge::jsonText(body));
  });

  dispatcher.addOperation("http:cancel", [this](const Call& call, const Responder& r) {
    const auto it = requests_.find(call.string("requestId"));
    if (it != requests_.end() && !it->second.answered) {
      // The id is copied out because erase invalidates the iterator. With the entry gone before
      // cancel is called, a result that still arrives is answered as cancelled.
      const std::uint64_t id = it->second.id;
      requests_.erase(it);
      client_->cancel(id);
    }
    // Unknown and already answered ids get null too, so cancelling too late is not an error.
    r.succeed("null");
  });

  dispatcher.addOperation("http:cancel_body", [this](const Call& call, const Responder& r) {
    const auto it = requests_.find(call.string("requestId"));
    // Drops a body the page does not want; a request still running is left to http:cancel.
    if (it != requests_.end() && it->second.answered) requests_.erase(it);
    r.succeed("null");
  });
}

}  // namespace pelorant::host::facilities
