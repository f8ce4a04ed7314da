// Who may talk to the server, over real HTTP: Host, Origin, CORS preflights, cross-site
// browser requests, the JSON content type of writes, body size, and the listening addresses.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>

namespace pelorant::testing {
namespace {

class AccessApi : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"PELORANT_ALLOWED_ORIGINS", " http://127.0.0.1:4173 , http://tests.local:9/"}}}};
  Api api{server.port()};
  std::string port = std::to_string(server.port());
};

TEST_F(AccessApi, RequestsAreAnsweredOnlyForThisServersHostAndTheUisOrigins) {
  const std::string id = api.createProject("P", "{}");
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    const char* allowOrigin;  // expected Access-Control-Allow-Origin, "" for none
  };
  const std::vector<Case> cases{
      {"localhost", {}, 200, ""},
      {"127.0.0.1", {{"Host", "127.0.0.1:" + port}}, 200, ""},
      {"IPv6 loopback", {{"Host", "[::1]:" + port}}, 200, ""},
      {"host in capitals", {{"Host", "LOCALHOST:" + port}}, 200, ""},
      {"another name", {{"Host", "evil.example:" + port}}, 403, ""},
      {"a rebinding name", {{"Host", "localhost.evil.example:" + port}}, 403, ""},
      {"another port", {{"Host", "localhost:1"}}, 403, ""},
      {"no port", {{"Host", "localhost"}}, 403, ""},
      {"desktop page", {{"Origin", "pelorant://localhost"}}, 200, "pelorant://localhost"},
      {"UI dev server", {{"Origin", "http://localhost:5173"}}, 200, "http://localhost:5173"},
      {"UI dev server by address", {{"Origin", "http://127.0.0.1:5173"}}, 200, "http://127.0.0.1:5173"},
      {"origin from the setting", {{"Origin", "http://127.0.0.1:4173"}}, 200, "http://127.0.0.1:4173"},
      {"second origin from the setting", {{"Origin", "http://tests.local:9"}}, 200, "http://tests.local:9"},
      {"foreign origin", {{"Origin", "https://evil.example"}}, 403, ""},
      {"opaque origin", {{"Origin", "null"}}, 403, ""},
      {"foreign port of an allowed host", {{"Origin", "http://localhost:8080"}}, 403, ""},
      {"cross-site without origin", {{"Sec-Fetch-Site", "cross-site"}}, 403, ""},
      {"same-site without origin", {{"Sec-Fetch-Site", "same-site"}}, 200, ""},
      {"cross-site from an allowed origin", {{"Sec-Fetch-Site", "cross-site"}, {"Origin", "pelorant://localhost"}}, 200,
       "pelorant://localhost"},
  };
  for (const auto& c : cases) {
    const Reply reply = api.get("/api/projects/" + id, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.allowOrigin) << c.name;
    if (c.status == 403) {
      EXPECT_FALSE(str(reply.json(), "error").empty()) << c.name;
      EXPECT_EQ(reply.body.find("canvas_state"), std::string::npos) << c.name;
    }
  }
}

TEST_F(AccessApi, RefusedWritesChangeNothing) {
  const std::string id = api.createProject("Before", "{}");
  EXPECT_EQ(api.put("/api/projects/" + id, R"({"name":"Evil"})", {{"Origin", "https://evil.example"}}).status, 403);
  EXPECT_EQ(api.put("/api/projects/" + id, R"({"name":"Evil"})", {{"Host", "evil.example:" + port}}).status, 403);
  EXPECT_EQ(api.send("PUT", "/api/projects/" + id, R"({"name":"Evil"})", "text/plain", {}).status, 415);
  EXPECT_EQ(api.send("POST", "/api/projects", R"({"name":"Evil"})", "application/x-www-form-urlencoded", {}).status, 415);
  EXPECT_EQ(api.send("POST", "/api/projects/" + id + "/mark-synced", "", "", {}).status, 415);
  EXPECT_EQ(api.del("/api/projects/" + id, {{"Origin", "https://evil.example"}}).status, 403);
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "Before");
  EXPECT_EQ(api.get("/api/projects").json().Size(), 1u);
  // With a charset the type is still JSON.
  EXPECT_EQ(api.send("PUT", "/api/projects/" + id, R"({"name":"After"})", "application/json; charset=utf-8", {}).status,
            200);
}

TEST_F(AccessApi, PreflightsAreAnsweredForTheUisOriginsOnly) {
  const Reply allowed = api.options("/api/projects/x",
                                    {{"Origin", "pelorant://localhost"},
                                     {"Access-Control-Request-Method", "PUT"},
                                     {"Access-Control-Request-Headers", "content-type"}});
  EXPECT_EQ(allowed.status, 204);
  EXPECT_EQ(allowed.header("Access-Control-Allow-Origin"), "pelorant://localhost");
  EXPECT_NE(allowed.header("Access-Control-Allow-Methods").find("PUT"), std::string::npos);
  EXPECT_NE(allowed.header("Access-Control-Allow-Methods").find("PATCH"), std::string::npos);
  EXPECT_NE(allowed.header("Access-Control-Allow-Headers").find("Content-Type"), std::string::npos);
  EXPECT_EQ(allowed.header("Vary"), "Origin");
  EXPECT_EQ(allowed.header("Access-Control-Allow-Credentials"), "");

  const Reply foreign = api.options("/api/projects/x", {{"Origin", "https://evil.example"},
                                                        {"Access-Control-Request-Method", "PUT"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), "");
}

TEST_F(AccessApi, EveryAnswerTellsBrowsersNotToGuessItsType) {
  for (const std::string path : {"/health", "/api/projects", "/api/nothing"}) {
    const Reply reply = api.get(path);
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << path;
    EXPECT_EQ(reply.header("Content-Type"), "application/json") << path;
  }
}

TEST_F(AccessApi, BodiesAreBoundedInSize) {
  const std::string id = api.createProject("P", "{}");
  std::string huge = R"({"name":")";
  huge.append((32u << 20) + 16, 'x');
  huge += R"("})";
  const Reply reply = api.put("/api/projects/" + id, huge);
  EXPECT_EQ(reply.status, 413);
  EXPECT_NE(str(reply.json(), "error").find("larger than 32 MiB"), std::string::npos) << reply.body;
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "P");

  // A body sent in chunks has no length to check beforehand: it is refused unread.
  httplib::Client client("127.0.0.1", server.port());
  const auto chunked = client.Put(
      "/api/projects/" + id, {{"Host", "localhost:" + port}},
      [](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          const std::string body = R"({"name":"Chunked"})";
          sink.write(body.data(), body.size());
        } else {
          sink.done();
        }
        return true;
      },
      "application/json");
  // The answer is 411, unless the closed connection reached the client first.
  if (chunked) {
    EXPECT_EQ(chunked->status, 411);
  }
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "P");
}

// Does a TCP connection to `address` succeed within two seconds (an address whose packets
// are dropped never answers, which counts as no).
bool connects(const sockaddr_in& address) {
  const int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  bool connected = connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{sock, POLLOUT, 0};
    if (poll(&waiting, 1, 2000) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length);
      connected = error == 0;
    }
  }
  close(sock);
  return connected;
}

// The loopback interface only: an address of this machine on another interface gets no answer.
TEST_F(AccessApi, ListensOnTheLoopbackInterfaceOnly) {
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  int tried = 0;
  for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in address = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
    address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    EXPECT_FALSE(connects(address)) << "reachable on " << inet_ntoa(address.sin_addr);
    ++tried;
  }
  freeifaddrs(interfaces);
  if (tried == 0) GTEST_SKIP() << "this machine has no address outside the loopback interface";
}

TEST(ServerStart, ASecondServerCannotTakeThePortOfTheFirst) {
  ServerProcess first;
  std::string output;
  const int status = runServerToExit({.port = first.port()}, output);
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << output;
  EXPECT_EQ(Api(first.port()).get("/health").status, 200);
}

TEST(ServerStart, BadOptionsAreRefusedWithUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--heartbeat-ms", "soon"}}) {
    std::string output;
    EXPECT_EQ(runServerToExit({.args = args}, output), 2) << output;
    EXPECT_NE(output.find("usage: desktop-server"), std::string::npos) << output;
  }
}

TEST(ServerStart, AnUnusableDataFolderIsAStartFailureWithItsReason) {
  TempDir dir;
  const auto file = dir.path() / "not-a-folder";
  { std::ofstream(file) << "x"; }
  std::string output;
  EXPECT_EQ(runServerToExit({.dataDir = file}, output), 1) << output;
  EXPECT_NE(output.find("not-a-folder"), std::string::npos) << output;
}

}  // namespace
}  // namespace pelorant::testing
