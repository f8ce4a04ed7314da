/*
 * Reduces a configured address to scheme, host and port, then sends one request there over httplib
 * and collects the answer in memory. The forwarding thread attaches a stopper to a ForwardControl
 * before sending and detaches it afterwards; another thread may call stop() meanwhile, and a mutex
 * guards the reason and the stopper they share. Failures leave as RequestError, while an answer
 * with a 4xx or 5xx status is handed back with its body.
 */
#include "service/model_server.hpp"

#include "service/errors.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace pelorant::service {

namespace {

RequestError badAddress(const std::string& why) {
  return badRequest("The model server address " + why + " (expected http://host:port or https://host:port)");
}

RequestError upstream(int status, const std::string& message) { return {status, "model-server", message}; }

// Whole seconds are written without a fraction, others with one decimal: 150000 ms gives "150 s"
// and 1500 ms gives "1.5 s".
std::string secondsText(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

}  // namespace

ModelServerAddress parseModelServerAddress(std::string_view url) {
  if (url.empty()) throw badRequest("url is required: the model server's address, such as http://localhost:11434");
  static const std::regex pattern(
      R"(^(https?)://([A-Za-z0-9.-]+|\[[0-9A-Fa-f:.]+\])(?::(\d{1,5}))?/*$)", std::regex::icase);
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(url.begin(), url.end(), match, pattern)) {
    const std::string text(url);
    if (!text.starts_with("http://") && !text.starts_with("https://")) throw badAddress("must use http or https");
    throw badAddress("must name a host and port only, without credentials, path, query or fragment");
  }
  std::string scheme = match[1].str();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string origin = scheme + "://" + match[2].str();
  if (match[3].matched) {
    // The pattern admits at most five digits, so stoi cannot overflow; 0 and 65536 to 99999 still
    // have to be refused here.
    const int port = std::stoi(match[3].str());
    if (port < 1 || port > 65535) throw badAddress("has a port outside 1-65535");
    origin += ":" + match[3].str();
  }
  return {origin};
}

// Setting the reason and copying the stopper under one lock pairs with attach(): whichever comes
// second sees what the first left and calls the stopper, so a stop just before the request starts
// is not lost.
void ForwardControl::stop(Reason reason) {
  std::function<void()> stopper;
  {
    std::lock_guard lock(mutex_);
    if (reason_ != Reason::None) return;
    reason_ = reason;
    stopper = stopper_;
  }
  if (stopper) stopper();
}

ForwardControl::Reason ForwardControl::reason() const {
  std::lock_guard lock(mutex_);
  return reason_;
}

void ForwardControl::attach(std::function<void()> stopper) {
  bool stopped;
  {
    std::lock_guard lock(mutex_);
    stopper_ = stopper;
    stopped = reason_ != Reason::None;
  }
  if (stopped) stopper();
}

void ForwardControl::detach() {
  std::lock_guard lock(mutex_);
  stopper_ = nullptr;
}

Forwarded forwardToModelServer(const ModelServerAddress& address, ModelOperation operation, std::string_view body,
                               const ForwardLimits& limits, ForwardControl& control) {
  httplib::Client client(address.origin);
  if (!client.is_valid()) throw badAddress("cannot be used");
  client.set_follow_location(false);
  client.set_keep_alive(false);
  client.set_connection_timeout(limits.connect);
  client.set_write_timeout(limits.connect);
  client.set_read_timeout(operation == ModelOperation::Chat ? limits.chatRead : limits.tagsRead);

  // The answer arrives in the client's small reads, into a buffer that never grows beyond
  // the limit; a larger answer ends the request.
  std::string answer;
  bool tooLong = false;
  // Returning false makes httplib give up the request. The reason is checked at each piece, so a
  // forward stopped before it had a connection still ends when data arrives.
  const auto receive = [&](const char* data, std::size_t length) {
    if (control.reason() != ForwardControl::Reason::None) return false;
    if (answer.size() + length > limits.maxAnswerBytes) {
      tooLong = true;
      return false;
    }
    if (answer.capacity() < answer.size() + length) {
      // Doubles the buffer but caps it at the limit: with 20 MiB held under a limit of 32 it
      // reserves 32, not 40. The check above keeps the needed size within that cap.
      answer.reserve(std::min(limits.maxAnswerBytes, std::max(answer.size() * 2, answer.size() + length)));
    }
    answer.append(data, length);
    return true;
  };
  const httplib::Headers headers{{"Accept", "application/json"}};
  control.attach([&client] { client.stop(); });
  httplib::Result result = [&] {
    if (operation == ModelOperation::Tags) return client.Get("/api/tags", headers, receive);
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/chat";
    request.headers = headers;
    request.body = std::string(body);
    request.set_header("Content-Type", "application/json");
    request.content_receiver = [&](const char* data, std::size_t length, std::uint64_t, std::uint64_t) {
      return receive(data, length);
    };
    return client.send(request);
  }();
  control.detach();

  // The stop reason comes first, because a stopped request also looks like a failed one below;
  // tooLong precedes the result for the same reason, as refusing data makes httplib report an
  // error.
  switch (control.reason()) {
    case ForwardControl::Reason::CallerGone:
      throw RequestError(499, "cancelled", "The request was cancelled");
    case ForwardControl::Reason::TimeUp: {
      const auto whole = operation == ModelOperation::Chat ? limits.chatWhole : limits.tagsWhole;
      throw upstream(504, "The model server at " + address.origin + " did not finish answering within " +
                              secondsText(whole));
    }
    case ForwardControl::Reason::None:
      break;
  }
  if (tooLong) {
    throw upstream(502, "The model server's answer is larger than " + sizeText(limits.maxAnswerBytes));
  }
  if (!result) {
    const auto error = result.error();
    if (error == httplib::Error::ConnectionTimeout) {
      throw upstream(504, "The model server at " + address.origin + " could not be reached in time");
    }
    if (error == httplib::Error::Read) {
      throw upstream(504, "The model server at " + address.origin +
                              " stopped answering (it timed out or closed the connection)");
    }
    throw upstream(502, "Could not reach the model server at " + address.origin + ": " + httplib::to_string(error));
  }
  const int status = result->status;
  if (status >= 300 && status < 400) {
    throw upstream(502, "The model server at " + address.origin + " answered with a redirect, which is not followed");
  }
  std::string type = result->get_header_value("Content-Type");
  // Parameters are dropped and other types become plain text: "application/json; charset=utf-8"
  // yields "application/json", while an HTML error page goes on as text/plain.
  const bool json = type.starts_with("application/json");
  return {status, json ? "application/json" : "text/plain; charset=utf-8", std::move(answer)};
}

}  // namespace pelorant::service
