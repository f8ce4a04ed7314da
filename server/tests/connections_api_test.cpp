// Connections over real sockets: requests refused as soon as their headers show they cannot
// be served (before any body is read), the deadline for a request's headers, and the
// project requests that must still be answered while event streams, slow clients and
// model-server forwards take up all the places they may have.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>

namespace pelorant::testing {
namespace {

class Connections : public ::testing::Test {
 protected:
  ServerProcess server{{.args = {"--header-timeout-ms", "400"}}};
  Api api{server.port()};
  std::string host = "Host: localhost:" + std::to_string(server.port()) + "\r\n";
};

// Each request's headers are sent, and at most the start of a body: a server that read the
// body before refusing would never answer.
TEST_F(Connections, RequestsWhoseHeadersCannotBeServedAreRefusedBeforeTheirBody) {
  const std::string id = api.createProject("Kept", "{}");
  const std::string put = "PUT /api/projects/" + id + " HTTP/1.1\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
    const char* message;
  };
  const std::vector<Case> cases{
      {"chunked", put + host + json + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"na", 411, "Content-Length"},
      {"chunked in capitals", put + host + json + "Transfer-Encoding: Chunked\r\n\r\n5\r\n{\"na", 411, "Content-Length"},
      {"header name in lower case", put + host + json + "transfer-encoding: CHUNKED\r\n\r\n", 411, "Content-Length"},
      {"chunked after another coding", put + host + json + "Transfer-Encoding: gzip, chunked\r\n\r\n", 411,
       "Content-Length"},
      {"a coding on a read", "GET /api/projects HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 411,
       "Content-Length"},
      {"no length", put + host + json + "\r\n{\"name\":\"Gone\"}", 411, "Content-Length"},
      {"negative length", put + host + json + "Content-Length: -5\r\n\r\n", 400, "Content-Length"},
      {"length that is no number", put + host + json + "Content-Length: five\r\n\r\n", 400, "Content-Length"},
      {"two lengths", put + host + json + "Content-Length: 4\r\nContent-Length: 40\r\n\r\n", 400, "Content-Length"},
      {"length beyond the limit", put + host + json + "Content-Length: 40000000\r\n\r\n{\"name\":", 413,
       "larger than 32 MiB"},
      {"a second Host", put + host + "Host: evil.example\r\n" + json + "Content-Length: 15\r\n\r\n", 403,
       "one Host header"},
      {"a good Host second", put + "Host: evil.example\r\n" + host + json + "Content-Length: 15\r\n\r\n", 403,
       "one Host header"},
      {"no Host", put + json + "Content-Length: 15\r\n\r\n", 403, "addressed to localhost"},
      {"empty Origin", put + host + "Origin:\r\n" + json + "Content-Length: 15\r\n\r\n", 403, "empty Origin"},
      {"blank Origin", put + host + "Origin:   \r\n" + json + "Content-Length: 15\r\n\r\n", 403, "empty Origin"},
      {"two Origins", put + host + "Origin: pelorant://localhost\r\nOrigin: https://evil.example\r\n" + json +
                          "Content-Length: 15\r\n\r\n",
       403, "one Origin header"},
      {"headers beyond the limit", put + host + "X-Big: " + std::string(70000, 'a') + "\r\n\r\n", 431, "64 KiB"},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.port());
    connection.send(c.request);
    const std::string answer = connection.readUntilClosed();
    EXPECT_EQ(statusOf(answer), c.status) << c.name << ":\n" << answer;
    EXPECT_NE(bodyOf(answer).find(c.message), std::string::npos) << c.name << ":\n" << answer;
    EXPECT_TRUE(connection.closed()) << c.name;
  }
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "Kept");

  // The same connection, written the same way, with a length: served.
  RawConnection connection(server.port());
  const std::string body = R"({"name":"New"})";
  connection.send(put + host + json + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\n\r\n" + body);
  EXPECT_EQ(statusOf(connection.readUntilClosed()), 200);
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "New");
}

TEST_F(Connections, AClientThatDoesNotSendItsHeadersInTimeIsDisconnected) {
  // One byte of a header line every 100 ms, for at most five seconds: the 400 ms deadline
  // ends it long before.
  RawConnection slow(server.port());
  slow.send("GET /api/projects HTTP/1.1\r\n" + host + "X-Slow: ");
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    slow.send("x");
    closed = slow.closedWithin(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed);

  // An idle connection after an answer is let go too.
  RawConnection idle(server.port());
  idle.send("GET /health HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(statusOf(idle.readHead()), 200);
  EXPECT_TRUE(idle.closedWithin(std::chrono::seconds(5)));

  // A request sent at once is served as ever, also on a kept-alive connection.
  RawConnection prompt(server.port());
  prompt.send("GET /health HTTP/1.1\r\n" + host + "\r\n");
  EXPECT_EQ(statusOf(prompt.readHead()), 200);
  prompt.send("GET /health HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  EXPECT_EQ(statusOf(prompt.readUntilClosed()), 200);
}

// A stand-in model server that takes requests and never answers, and counts the
// connections it holds open.
class SilentModelServer {
 public:
  SilentModelServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(listener_, 64);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentModelServer() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, open] : clients_) ::close(fd);
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int open() const { return open_; }
  int accepted() const { return accepted_; }

 private:
  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const auto& [fd, open] : clients_) {
        if (open) fds.push_back({fd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        clients_.emplace_back(accept(listener_, nullptr, nullptr), true);
        ++accepted_;
        ++open_;
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        if (recv(fds[i].fd, buffer, sizeof buffer, 0) <= 0) {
          for (auto& [fd, open] : clients_) {
            if (fd == fds[i].fd && open) {
              open = false;
              --open_;
            }
          }
        }
      }
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> open_{0};
  std::atomic<int> accepted_{0};
  std::vector<std::pair<int, bool>> clients_;
};

std::string chatRequest(const std::string& host, const std::string& url) {
  const std::string body = R"({"model":"m","messages":[{"role":"user","content":"Hi"}],"stream":false})";
  return "POST /api/ollama/chat?url=" + url + " HTTP/1.1\r\n" + host +
         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Every place for event streams and forwards is taken and slow clients hold connections
// open; project requests are still answered, and the streams and forwards beyond their
// limits are refused instead of waiting.
TEST(ConnectionsUnderLoad, ProjectRequestsAreAnsweredWhileStreamsSlowClientsAndForwardsTakeTheirPlaces) {
  ServerProcess server;
  Api api(server.port());
  const std::string host = "Host: localhost:" + std::to_string(server.port()) + "\r\n";
  const std::string id = api.createProject("Busy", "{}");
  const auto streamRequest = "GET /api/projects/" + id + "/events HTTP/1.1\r\n" + host + "\r\n";

  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 128; ++i) {
    streams.push_back(std::make_unique<RawConnection>(server.port()));
    streams.back()->send(streamRequest);
    ASSERT_EQ(statusOf(streams.back()->readHead()), 200) << "stream " << i;
  }
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    slow.back()->send("GET /api/projects HTTP/1.1\r\n" + host + "X-Slow: ");
  }
  SilentModelServer model;
  std::vector<std::unique_ptr<RawConnection>> forwards;
  for (int i = 0; i < 16; ++i) {
    forwards.push_back(std::make_unique<RawConnection>(server.port()));
    forwards.back()->send(chatRequest(host, model.url()));
  }
  ASSERT_TRUE(eventually([&] { return model.accepted() == 16; })) << model.accepted();

  RawConnection oneStreamTooMany(server.port());
  oneStreamTooMany.send(streamRequest);
  EXPECT_EQ(statusOf(oneStreamTooMany.readHead()), 503);
  RawConnection oneForwardTooMany(server.port());
  oneForwardTooMany.send(chatRequest(host, model.url()));
  EXPECT_EQ(statusOf(oneForwardTooMany.readHead()), 503);

  // Forty clients at once, each reading the list and saving the project.
  std::vector<std::future<std::pair<int, int>>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::async(std::launch::async, [&, i] {
      Api client(server.port());
      const int list = client.get("/api/projects").status;
      const int save = client.put("/api/projects/" + id, R"({"name":"Busy )" + std::to_string(i) + R"("})").status;
      return std::make_pair(list, save);
    }));
  }
  for (auto& client : clients) EXPECT_EQ(client.get(), std::make_pair(200, 200));
  EXPECT_EQ(model.accepted(), 16);

  // Callers that go away end their forwards at the model server.
  forwards.clear();
  EXPECT_TRUE(eventually([&] { return model.open() == 0; })) << model.open() << " forwards still open";
  // Streams whose clients went away give their places back.
  streams.clear();
  EXPECT_TRUE(eventually([&] { return api.get("/health").json()["eventStreams"].GetInt() == 0; }));
}

TEST(ConnectionsUnderLoad, TheServerStopsWhileStreamsSlowClientsAndForwardsAreOpen) {
  ServerProcess server;
  Api api(server.port());
  const std::string host = "Host: localhost:" + std::to_string(server.port()) + "\r\n";
  const std::string id = api.createProject("Open", "{}");
  SilentModelServer model;
  std::vector<std::unique_ptr<RawConnection>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<RawConnection>(server.port()));
    open.back()->send("GET /api/projects/" + id + "/events HTTP/1.1\r\n" + host + "\r\n");
    ASSERT_EQ(statusOf(open.back()->readHead()), 200);
    open.push_back(std::make_unique<RawConnection>(server.port()));
    open.back()->send("GET /api/projects HTTP/1.1\r\n" + host + "X-Slow: ");
    open.push_back(std::make_unique<RawConnection>(server.port()));
    open.back()->send(chatRequest(host, model.url()));
  }
  ASSERT_TRUE(eventually([&] { return model.accepted() == 4; }));
  const int status = server.stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_TRUE(eventually([&] { return model.open() == 0; })) << model.open() << " forwards still open";
  for (const auto& connection : open) EXPECT_TRUE(connection->closedWithin(std::chrono::seconds(5)));
}

}  // namespace
}  // namespace pelorant::testing
