// The AI chats' helpers over real HTTP: forwarding to a model server (a small stand-in
// server of ours that speaks Ollama's two requests) and reading local files.

#include "harness.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace pelorant::testing {
namespace {

namespace fs = std::filesystem;

// A stand-in for the model server on a free port of 127.0.0.1.
class ModelServer {
 public:
  ModelServer() {
    server_.Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content(R"({"models":[{"name":"qwen3-coder:30b-a3b-q4_K_M","size":4661224676,"modified_at":"2026-01-01"}]})",
                      "application/json");
    });
    server_.Post("/api/chat", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits;
      lastChat = req.body;
      lastType = req.get_header_value("Content-Type");
      if (req.body.find("fail") != std::string::npos) {
        res.status = 500;
        res.set_content(R"({"error":"model failed"})", "application/json");
        return;
      }
      res.set_content(R"({"message":{"role":"assistant","content":"Hello"},"done":true})", "application/json");
    });
    server_.Get("/elsewhere/api/tags", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("{}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ModelServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Server& server() { return server_; }

  std::atomic<int> hits{0};
  std::string lastChat;
  std::string lastType;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::string q(const std::string& value) { return httplib::detail::encode_query_param(value); }

class ToolsApi : public ::testing::Test {
 protected:
  ServerProcess server;
  Api api{server.port()};
};

TEST_F(ToolsApi, TheModelListAndAChatTurnAreForwarded) {
  ModelServer model;
  const Reply tags = api.get("/api/ollama/tags?url=" + q(model.url() + "/"));
  ASSERT_EQ(tags.status, 200) << tags.body;
  EXPECT_EQ(str(tags.json()["models"][0], "name"), "qwen3-coder:30b-a3b-q4_K_M");

  const std::string chat =
      R"({"model":"m","messages":[{"role":"user","content":"Hi"}],"stream":false,"options":{"temperature":0.7,"num_predict":512}})";
  const Reply answer = api.post("/api/ollama/chat?url=" + q(model.url()), chat);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(str(answer.json()["message"], "content"), "Hello");
  EXPECT_EQ(model.lastChat, chat);
  EXPECT_EQ(model.lastType, "application/json");

  // The model server's own failures come back as they are.
  const Reply failed = api.post("/api/ollama/chat?url=" + q(model.url()), R"({"messages":"fail"})");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(str(failed.json(), "error"), "model failed");
}

TEST_F(ToolsApi, ForwardingGoesOnlyToAModelServersTwoRequests) {
  ModelServer model;
  model.server().Get("/api/redirect-target", [&](const httplib::Request&, httplib::Response& res) {
    ++model.hits;
    res.set_content("{}", "application/json");
  });
  struct Case {
    const char* name;
    std::string method, path;
    int status;
  };
  const std::vector<Case> cases{
      {"no address", "GET", "/api/ollama/tags", 400},
      {"a file address", "GET", "/api/ollama/tags?url=" + q("file:///etc/passwd"), 400},
      {"another scheme", "GET", "/api/ollama/tags?url=" + q("gopher://127.0.0.1:70"), 400},
      {"credentials", "GET", "/api/ollama/tags?url=" + q("http://user:pw@127.0.0.1:1"), 400},
      {"a path of its own", "GET", "/api/ollama/tags?url=" + q(model.url() + "/elsewhere"), 400},
      {"a query", "GET", "/api/ollama/tags?url=" + q(model.url() + "?x=1"), 400},
      {"another operation", "GET", "/api/ollama/ps?url=" + q(model.url()), 404},
      {"chat by GET", "GET", "/api/ollama/chat?url=" + q(model.url()), 404},
      {"a chat body that is not JSON", "POST", "/api/ollama/chat?url=" + q(model.url()), 400},
  };
  for (const auto& c : cases) {
    const Reply reply = api.send(c.method, c.path, c.method == "POST" ? "not json" : "",
                                 c.method == "POST" ? "application/json" : "", {});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_FALSE(str(reply.json(), "error").empty()) << c.name;
  }
  EXPECT_EQ(model.hits, 0);
}

TEST_F(ToolsApi, ARedirectOfTheModelServerIsNotFollowed) {
  ModelServer target;
  httplib::Server redirecting;
  redirecting.Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target.url() + "/api/tags");
  });
  const int port = redirecting.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { redirecting.listen_after_bind(); });
  const Reply reply = api.get("/api/ollama/tags?url=" + q("http://127.0.0.1:" + std::to_string(port)));
  redirecting.stop();
  thread.join();
  EXPECT_EQ(reply.status, 502) << reply.body;
  EXPECT_NE(str(reply.json(), "error").find("redirect"), std::string::npos);
  EXPECT_EQ(reply.header("Location"), "");
  EXPECT_EQ(target.hits, 0);
}

TEST_F(ToolsApi, AnUnreachableModelServerIsABadGateway) {
  // A port that was free a moment ago and has nobody listening.
  int port = 0;
  {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    close(sock);
  }
  const Reply reply = api.get("/api/ollama/tags?url=" + q("http://127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ(reply.status, 502) << reply.body;
  EXPECT_NE(str(reply.json(), "error").find("Could not reach the model server"), std::string::npos) << reply.body;
}

class LocalFiles : public ToolsApi {
 protected:
  TempDir dir;
  void write(const fs::path& relative, const std::string& content) {
    fs::create_directories((dir.path() / relative).parent_path());
    std::ofstream(dir.path() / relative, std::ios::binary) << content;
  }
  Reply read(const std::string& path) { return api.get("/api/local-files?path=" + q(path)); }
  Reply scan(const std::string& path) { return api.get("/api/local-files?scan=" + q(path)); }
};

TEST_F(LocalFiles, ATextFileIsReadWhole) {
  write("src/app.ts", "export const answer = 42; // ünïcode\n");
  const Reply reply = read((dir.path() / "src/app.ts").string());
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(str(reply.json(), "content"), "export const answer = 42; // ünïcode\n");
}

TEST_F(LocalFiles, WhatIsNoReadableTextFileIsRefusedWithItsReason) {
  write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  write("latin1.txt", "caf\xe9\n");
  write("big.txt", std::string((1u << 20) + 1, 'a'));
  write("secret.txt", "x");
  chmod((dir.path() / "secret.txt").c_str(), 0);
  struct Case {
    const char* name;
    std::string query;
    int status;
    const char* message;
  };
  const std::string root = dir.path().string();
  const std::vector<Case> cases{
      {"binary", "path=" + q(root + "/image.png"), 415, "not a text file"},
      {"not UTF-8", "path=" + q(root + "/latin1.txt"), 415, "not a text file"},
      {"too large", "path=" + q(root + "/big.txt"), 413, "larger than 1 MiB"},
      {"missing", "path=" + q(root + "/nope.txt"), 404, "No such file"},
      {"a folder", "path=" + q(root), 400, "is a folder"},
      {"relative", "path=" + q("src/app.ts"), 400, "must be absolute"},
      {"empty", "path=", 400, "empty"},
      {"both", "path=" + q(root) + "&scan=" + q(root), 400, "either path"},
      {"neither", "", 400, "either path"},
      {"scan of a file", "scan=" + q(root + "/latin1.txt"), 400, "not a folder"},
      {"scan of nothing", "scan=" + q(root + "/nope"), 404, "No such file"},
  };
  const bool rootUser = geteuid() == 0;
  for (const auto& c : cases) {
    const Reply reply = api.get("/api/local-files?" + c.query);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_NE(str(reply.json(), "error").find(c.message), std::string::npos) << c.name << ": " << reply.body;
  }
  if (!rootUser) {
    EXPECT_EQ(read(root + "/secret.txt").status, 403);
  }
}

TEST_F(LocalFiles, AScanListsTextFilesAndSkipsDependenciesHistoryAndBinaries) {
  write("README.md", "# read me");
  write("src/b.ts", "b");
  write("src/a.ts", "a");
  write("src/deep/x/y.py", "y");
  write("node_modules/lib/index.js", "module.exports = 1");
  write(".git/config", "[core]");
  write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  write("big.log", std::string((1u << 20) + 1, 'a'));
  const Reply reply = scan(dir.path().string());
  ASSERT_EQ(reply.status, 200) << reply.body;
  const JsonTree answer = reply.json();
  std::vector<std::string> files;
  for (const auto& f : answer["files"].GetArray()) files.emplace_back(view(f));
  const std::string root = dir.path().string();
  EXPECT_EQ(files, (std::vector<std::string>{root + "/README.md", root + "/src/a.ts", root + "/src/b.ts",
                                             root + "/src/deep/x/y.py"}));
  EXPECT_FALSE(answer["truncated"].GetBool());
}

TEST_F(LocalFiles, AScanStopsAtItsDepthAndCount) {
  std::string deep = "d";
  for (int i = 0; i < 12; ++i) deep += "/d";
  write(deep + "/too-deep.txt", "x");
  for (int i = 0; i < 520; ++i) write("many/f" + std::to_string(1000 + i) + ".txt", "x");
  const JsonTree answer = scan(dir.path().string()).json();
  EXPECT_EQ(answer["files"].Size(), 500u);
  EXPECT_TRUE(answer["truncated"].GetBool());
  for (const auto& f : answer["files"].GetArray()) EXPECT_EQ(std::string(view(f)).find("too-deep"), std::string::npos);
}

}  // namespace
}  // namespace pelorant::testing
