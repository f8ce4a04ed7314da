// Who may talk to the server, over real HTTP: Host, Origin, CORS preflights, cross-site
// browser requests, the JSON content type of writes, body size, and the listening addresses.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace pelorant::testing {
namespace {

// Each test gets a fresh server process of its own. The server is declared first because the other
// two members are built from its port, and members are initialised in order of declaration.
class AccessApi : public ::testing::Test {
 protected:
  ServerProcess server{{.env = {{"PELORANT_ALLOWED_ORIGINS", " http://127.0.0.1:4173 , http://tests.local:9/"}}}};
  Api api{server.port()};
  std::string port = std::to_string(server.port());
};

// Sends the same read of an existing project with different headers, so a difference in status can
// come only from the access rules.
TEST_F(AccessApi, RequestsAreAnsweredOnlyForThisServersHostAndTheUisOrigins) {
  const std::string id = api.createProject("P", "{}");
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
    const char* allowOrigin;  // expected Access-Control-Allow-Origin, "" for none
  };
  // Three rules are crossed here. Host must name this machine together with the server's own port,
  // so localhost:1 and a bare localhost both fail. An Origin, when sent, must be on the list, port
  // included. Sec-Fetch-Site: cross-site is refused on its own but accepted along with a listed
  // Origin, as the last case shows.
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
    // A refused origin must not be echoed, and a request without an Origin gets no such header
    // either.
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), c.allowOrigin) << c.name;
    if (c.status == 403) {
      EXPECT_FALSE(str(reply.json(), "error").empty()) << c.name;
      // The refusal must not carry any of the project's document, whose field would show up under
      // this name.
      EXPECT_EQ(reply.body.find("canvas_state"), std::string::npos) << c.name;
    }
  }
}

// The status alone would not prove that a write was stopped before it took effect, so the project
// is read back after the refusals.
TEST_F(AccessApi, RefusedWritesChangeNothing) {
  const std::string id = api.createProject("Before", "{}");
  EXPECT_EQ(api.put("/api/projects/" + id, R"({"name":"Evil"})", {{"Origin", "https://evil.example"}}).status, 403);
  EXPECT_EQ(api.put("/api/projects/" + id, R"({"name":"Evil"})", {{"Host", "evil.example:" + port}}).status, 403);
  // The two types used here and below are ones a web page may send across sites without a
  // preflight; insisting on JSON forces the browser to ask first.
  EXPECT_EQ(api.send("PUT", "/api/projects/" + id, R"({"name":"Evil"})", "text/plain", {}).status, 415);
  EXPECT_EQ(api.send("POST", "/api/projects", R"({"name":"Evil"})", "application/x-www-form-urlencoded", {}).status, 415);
  // A write without a body needs the JSON type as well: an empty type is answered with 415.
  EXPECT_EQ(api.send("POST", "/api/projects/" + id + "/mark-synced", "", "", {}).status, 415);
  EXPECT_EQ(api.del("/api/projects/" + id, {{"Origin", "https://evil.example"}}).status, 403);
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "Before");
  // Still one project, so the form-encoded POST did not create a second.
  EXPECT_EQ(api.get("/api/projects").json().Size(), 1u);
  // With a charset the type is still JSON.
  EXPECT_EQ(api.send("PUT", "/api/projects/" + id, R"({"name":"After"})", "application/json; charset=utf-8", {}).status,
            200);
}

// The project x was never created, so the 204 shows that a preflight is answered without looking
// for the resource.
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
  // The allowed origin in the answer depends on the request, so caches must keep the answers for
  // different origins apart.
  EXPECT_EQ(allowed.header("Vary"), "Origin");
  // No credentials header means browsers will not let pages read answers to requests sent with
  // credentials.
  EXPECT_EQ(allowed.header("Access-Control-Allow-Credentials"), "");

  const Reply foreign = api.options("/api/projects/x", {{"Origin", "https://evil.example"},
                                                        {"Access-Control-Request-Method", "PUT"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.header("Access-Control-Allow-Origin"), "");
}

// The rule holds for error answers too, so the paths include one that is not part of the API.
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
  // 32u << 20 is 33554432 bytes, exactly 32 MiB. The 16 extra and the 11 bytes of JSON around the
  // name put the body 27 bytes over the limit, so the test stays close to the boundary.
  huge.append((32u << 20) + 16, 'x');
  huge += R"("})";
  const Reply reply = api.put("/api/projects/" + id, huge);
  EXPECT_EQ(reply.status, 413);
  EXPECT_NE(str(reply.json(), "error").find("larger than 32 MiB"), std::string::npos) << reply.body;
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "P");

  // A body sent in chunks has no length to check beforehand: it is refused unread.
  httplib::Client client("127.0.0.1", server.port());
  // A content provider without a length makes the client use chunked transfer encoding. It is
  // called repeatedly with the number of bytes sent so far: at offset 0 it writes the body, and on
  // the next call done() ends the stream.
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
  // Holds in both outcomes: whether or not the answer arrived, the name must not have become
  // Chunked.
  EXPECT_EQ(str(api.get("/api/projects/" + id).json(), "name"), "P");
}

// The local addresses ("127.0.0.1:3456", "[::1]:3456") of the TCP sockets that process `pid`
// listens on, read from /proc without opening any connection: the socket inodes among its file
// descriptors, looked up in the listening entries of its network namespace's TCP tables.
std::vector<std::string> listeningAddresses(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator(proc / "fd")) {
    // A descriptor can be closed between listing and reading it; the error code form skips such an
    // entry instead of throwing.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // The link reads like socket:[12345]. The prefix is 8 characters and the closing bracket 1, so
    // of these 14 characters the 5 from position 8 are kept: 12345.
    if (!error && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> addresses;
  // IPv4 and IPv6 sockets are listed in separate tables, and the family decides how the address is
  // printed later.
  for (const auto& [table, family] : {std::pair{"tcp", AF_INET}, std::pair{"tcp6", AF_INET6}}) {
    std::ifstream in(proc / "net" / table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      // The queue and timer columns are pairs joined by a colon without blanks, so each reads as
      // one word and the inode is the tenth.
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // The table covers the whole network namespace, so the inode is what ties a line to this
      // process.
      if (state != "0A" || !inodes.contains(inode)) continue;  // 0A: listening
      // The address is printed as 32-bit words in the machine's byte order, then ":" and the
      // port in hexadecimal.
      const std::string hex = local.substr(0, local.find(':'));
      unsigned char bytes[16] = {};
      // An IPv4 address has 8 hex digits and takes one round, an IPv6 address has 32 and takes
      // four.
      for (std::size_t word = 0; word * 8 < hex.size() && word < 4; ++word) {
        const auto value = static_cast<std::uint32_t>(std::stoul(hex.substr(word * 8, 8), nullptr, 16));
        std::memcpy(bytes + word * 4, &value, 4);
      }
      char text[INET6_ADDRSTRLEN] = {};
      inet_ntop(family, bytes, text, sizeof text);
      const std::string port = std::to_string(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
      addresses.push_back(family == AF_INET6 ? "[" + std::string(text) + "]:" + port : std::string(text) + ":" + port);
    }
  }
  return addresses;
}

// The loopback interface only: every socket the server listens on is bound to 127.0.0.1 or ::1.
TEST_F(AccessApi, ListensOnTheLoopbackInterfaceOnly) {
  const std::vector<std::string> addresses = listeningAddresses(server.pid());
  const std::set<std::string> loopback{"127.0.0.1:" + port, "[::1]:" + port};
  // The IPv4 address is required, while ::1 is only permitted, so the test also passes on a
  // machine without IPv6. This check also keeps an empty list from passing the loop below
  // unnoticed.
  EXPECT_TRUE(std::find(addresses.begin(), addresses.end(), "127.0.0.1:" + port) != addresses.end())
      << "not listening on 127.0.0.1:" << port;
  for (const auto& address : addresses) EXPECT_TRUE(loopback.contains(address)) << "listening on " << address;
}

// The second start must fail with status 1 and name the address it could not get, and the first
// server must go on answering afterwards.
TEST(ServerStart, ASecondServerCannotTakeThePortOfTheFirst) {
  ServerProcess first;
  std::string output;
  const int status = runServerToExit({.port = first.port()}, output);
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << output;
  EXPECT_EQ(Api(first.port()).get("/health").status, 200);
}

// One unknown option and one known option with a value that is not a number. Both exit with 2,
// apart from the 1 used when a start fails for other reasons.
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
  // An ordinary file stands where the data folder should be, so the server cannot keep its data
  // there; the message has to include the path's name.
  const auto file = dir.path() / "not-a-folder";
  { std::ofstream(file) << "x"; }
  std::string output;
  EXPECT_EQ(runServerToExit({.dataDir = file}, output), 1) << output;
  EXPECT_NE(output.find("not-a-folder"), std::string::npos) << output;
}

}  // namespace
}  // namespace pelorant::testing
