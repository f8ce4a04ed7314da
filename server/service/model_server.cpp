#include "service/model_server.hpp"

#include "service/errors.hpp"

#include <httplib.h>

#include <regex>

namespace pelorant::service {

namespace {

RequestError badAddress(const std::string& why) {
  return badRequest("The model server address " + why + " (expected http://host:port or https://host:port)");
}

RequestError upstream(int status, const std::string& message) { return {status, "model-server", message}; }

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
    const int port = std::stoi(match[3].str());
    if (port < 1 || port > 65535) throw badAddress("has a port outside 1-65535");
    origin += ":" + match[3].str();
  }
  return {origin};
}

Forwarded forwardToModelServer(const ModelServerAddress& address, ModelOperation operation, std::string_view body,
                               const ForwardLimits& limits) {
  httplib::Client client(address.origin);
  if (!client.is_valid()) throw badAddress("cannot be used");
  client.set_follow_location(false);
  client.set_keep_alive(false);
  client.set_connection_timeout(limits.connect);
  client.set_write_timeout(limits.connect);
  client.set_read_timeout(operation == ModelOperation::Chat ? limits.chatRead : limits.tagsRead);

  std::string answer;
  bool tooLong = false;
  const auto receive = [&](const char* data, std::size_t length) {
    if (answer.size() + length > limits.maxAnswerBytes) {
      tooLong = true;
      return false;
    }
    answer.append(data, length);
    return true;
  };
  const httplib::Headers headers{{"Accept", "application/json"}};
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

  if (tooLong) throw upstream(502, "The model server's answer is larger than 32 MiB");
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
  const bool json = type.starts_with("application/json");
  return {status, json ? "application/json" : "text/plain; charset=utf-8", std::move(answer)};
}

}  // namespace pelorant::service
