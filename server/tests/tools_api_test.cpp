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
#include <functional>

namespace pelorant::testing {
namespace {

namespace fs = std::filesystem;

// Serves a bound `server` on a thread of its own, returning once it runs: a stop() that came
// before would be lost, and the thread would wait for connections for good.
std::thread serveInBackground(httplib::Server& server) {
  // The server has to be bound already. The thread holds it by reference, so the caller has to
  // stop it and join the thread before the server goes away.
  std::thread thread([&server] { server.listen_after_bind(); });
  eventually([&] { return server.is_running(); });
  return thread;
}

// A stand-in for the model server on a free port of 127.0.0.1.
class ModelServer {
 public:
  // The routes are set up before the thread starts, so no request meets a half-prepared server.
  // The handlers hold a pointer to this object, which therefore has to stay where it is.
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
      // The word anywhere in the body brings on the failure, so chats meant to succeed must not
      // contain it.
      if (req.body.find("fail") != std::string::npos) {
        res.status = 500;
        res.set_content(R"({"error":"model failed"})", "application/json");
        return;
      }
      res.set_content(R"({"message":{"role":"assistant","content":"Hello"},"done":true})", "application/json");
    });
    // There to be hit by mistake: if an address with a path of its own were let through, the
    // request would be answered and counted here instead of ending in an unnoticed 404.
    server_.Get("/elsewhere/api/tags", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.set_content("{}", "application/json");
    });
    // The system picks the port, so url() is right only from here on.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = serveInBackground(server_);
  }
  // Stopping ends the thread's listening, and only then can the join return. Both have to happen
  // before the members go, since destroying a thread that is still joinable ends the process.
  ~ModelServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Server& server() { return server_; }

  // Counted on the server's threads and read on the test's, hence atomic. The two strings are
  // plain, so they are to be read only after the answer to the chat has arrived.
  std::atomic<int> hits{0};
  std::string lastChat;
  std::string lastType;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// The addresses contain characters with a meaning of their own in a query. Unencoded, the "?x=1"
// of one case could be taken for part of the outer request instead of the address.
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
  // The body arrives byte for byte. Parsing it and writing it out again could change the order of
  // keys or the form of numbers such as 0.7.
  EXPECT_EQ(model.lastChat, chat);
  EXPECT_EQ(model.lastType, "application/json");

  // The model server's own failures come back as they are.
  const Reply failed = api.post("/api/ollama/chat?url=" + q(model.url()), R"({"messages":"fail"})");
  // The status and the body are both kept, so a failure of the model is not mistaken for one of
  // the forwarding, which has statuses such as 502 and 504.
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
    // Only the last row is a POST, and its body is what it is refused for.
    const Reply reply = api.send(c.method, c.path, c.method == "POST" ? "not json" : "",
                                 c.method == "POST" ? "application/json" : "", {});
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_FALSE(str(reply.json(), "error").empty()) << c.name;
  }
  // The statuses alone would not show whether a request had gone out before the refusal.
  EXPECT_EQ(model.hits, 0);
}

TEST_F(ToolsApi, ARedirectOfTheModelServerIsNotFollowed) {
  // The target is a working model server, so following the redirect would give a plain 200 and a
  // hit, not some other failure.
  ModelServer target;
  httplib::Server redirecting;
  redirecting.Get("/api/tags", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target.url() + "/api/tags");
  });
  const int port = redirecting.bind_to_any_port("127.0.0.1");
  std::thread thread = serveInBackground(redirecting);
  const Reply reply = api.get("/api/ollama/tags?url=" + q("http://127.0.0.1:" + std::to_string(port)));
  // Stopped and joined before the checks, so that no way out of the test can leave the thread
  // running.
  redirecting.stop();
  thread.join();
  EXPECT_EQ(reply.status, 502) << reply.body;
  EXPECT_NE(str(reply.json(), "error").find("redirect"), std::string::npos);
  // The target is not handed on either, so the caller's own client has nothing to follow.
  EXPECT_EQ(reply.header("Location"), "");
  EXPECT_EQ(target.hits, 0);
}

TEST_F(ToolsApi, AnUnreachableModelServerIsABadGateway) {
  // A port that was free a moment ago and has nobody listening.
  int port = 0;
  {
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // An input as well as an output: getsockname needs to know how much room there is.
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // The socket was bound but never listened, and once it is closed a connection to the port is
    // refused at once rather than left waiting.
    close(sock);
  }
  const Reply reply = api.get("/api/ollama/tags?url=" + q("http://127.0.0.1:" + std::to_string(port)));
  EXPECT_EQ(reply.status, 502) << reply.body;
  EXPECT_NE(str(reply.json(), "error").find("Could not reach the model server"), std::string::npos) << reply.body;
}

// A model server of the test's own making, for answers that go wrong.
class Upstream {
 public:
  // The routes are added before the port is opened. Whatever their handlers capture by reference
  // has to outlive this object, because requests may be running until the destructor has joined
  // the thread.
  explicit Upstream(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = serveInBackground(server_);
  }
  ~Upstream() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(ModelForwarding, AnAnswerThatTricklesInIsCutAtTheDeadlineOfTheWholeAnswer) {
  // A deadline of one second keeps the test short; it also shows up in the message checked below.
  ServerProcess server{{.args = {"--forward-timeout-ms", "1000"}}};
  Api api(server.port());
  // Declared before the model server, so it is destroyed after it: the handler may still write to
  // it until that server's thread has ended.
  std::atomic<bool> cut{false};
  // One byte every 100 ms, never a pause long enough for a read to time out; for at most
  // 30 s (the test client's own limit), where the server's 1 s deadline ends it.
  Upstream model([&](httplib::Server& s) {
    s.Post("/api/chat", [&](const httplib::Request&, httplib::Response& res) {
      // The library calls this again and again with the number of bytes sent so far. Each call
      // sends one byte, so the offset also counts the calls, and 300 of them at 100 ms make the 30
      // s.
      res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= 300) {
          sink.done();
          return true;
        }
        if (!sink.write(offset == 0 ? "{" : " ", 1)) {
          cut = true;
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
      });
    });
  });
  const Reply reply = api.post("/api/ollama/chat?url=" + q(model.url()), R"({"model":"m","messages":[]})");
  EXPECT_EQ(reply.status, 504) << reply.body;
  EXPECT_NE(str(reply.json(), "error").find("did not finish answering within 1 s"), std::string::npos) << reply.body;
  EXPECT_TRUE(eventually([&] { return cut.load(); })) << "the model server's connection stayed open";
}

TEST(ModelForwarding, AnAnswerLargerThanTheLimitIsRefusedAsABadGateway) {
  ServerProcess server;
  Api api(server.port());
  Upstream model([](httplib::Server& s) {
    s.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
      // One byte over: 32 MiB are 33,554,432 bytes.
      res.set_content(std::string((32u << 20) + 1, ' '), "application/json");
    });
  });
  const Reply reply = api.get("/api/ollama/tags?url=" + q(model.url()));
  EXPECT_EQ(reply.status, 502) << reply.body.substr(0, 200);
  EXPECT_NE(str(reply.json(), "error").find("larger than 32 MiB"), std::string::npos) << reply.body.substr(0, 200);
  // An answer at the limit is passed on whole.
  Upstream atLimit([](httplib::Server& s) {
    s.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
      std::string body = R"({"models":[],"pad":")";
      // Fills up to exactly 32 MiB. The opening text takes 20 bytes and the closing quote and
      // brace take 2, so 33,554,410 times "x" go in between. With the test above this pins the
      // limit to the byte.
      body += std::string((32u << 20) - body.size() - 2, 'x') + "\"}";
      res.set_content(body, "application/json");
    });
  });
  const Reply whole = api.get("/api/ollama/tags?url=" + q(atLimit.url()));
  EXPECT_EQ(whole.status, 200) << whole.body.substr(0, 200);
  EXPECT_EQ(whole.body.size(), 32u << 20);
}

// Adds a folder of the test's own to the running server. The server gets absolute paths into it,
// so both have to see the same file system.
class LocalFiles : public ToolsApi {
 protected:
  TempDir dir;
  // Makes missing parent folders first. The stream is a temporary that closes at the end of the
  // statement, so the content is on disk before the server is asked for it. The string carries its
  // length, so NUL bytes are written too.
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
  // The letters outside ASCII and the final newline have to survive the way through JSON.
  EXPECT_EQ(str(reply.json(), "content"), "export const answer = 42; // ünïcode\n");
}

TEST_F(LocalFiles, WhatIsNoReadableTextFileIsRefusedWithItsReason) {
  // The length is given because the content ends in two NUL bytes, and without it the string would
  // stop before the first.
  write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
  // The byte after "caf" would have to be followed by more bytes in UTF-8, but a newline comes
  // next.
  write("latin1.txt", "caf\xe9\n");
  write("big.txt", std::string((1u << 20) + 1, 'a'));
  write("secret.txt", "x");
  // Takes away all permissions, so the file is there but cannot be opened.
  chmod((dir.path() / "secret.txt").c_str(), 0);
  struct Case {
    const char* name;
    std::string query;
    int status;
    const char* message;
  };
  const std::string root = dir.path().string();
  // The part of the message is checked along with the status because several reasons share the
  // 400. A path that is given but empty has a reason of its own, apart from giving neither
  // parameter.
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
  // Root may read a file whatever its permissions, so the 403 can be expected only of other users.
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

// Opening a pipe or a device, or reading the kernel's log, would wait for good: each of these
// is answered at once, and a scan passes over them.
TEST_F(LocalFiles, TheSystemsOwnFilesDevicesAndPipesAreRefusedAtOnce) {
  const std::string root = dir.path().string();
  ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  // The links lie in an ordinary folder under ordinary names, so only following them shows where
  // they lead.
  fs::create_symlink("/proc/kmsg", dir.path() / "kmsg-link");
  fs::create_symlink("/dev/zero", dir.path() / "zero-link");
  fs::create_symlink("/proc", dir.path() / "proc-link");
  write("notes.txt", "notes");
  struct Case {
    const char* name;
    std::string query;
    int status;
    const char* message;
  };
  const char* system = "system's own files";
  // The same places are named directly, with "..", with a slash at the end and through links, and
  // each time the answer is the same 403: what counts is where a path ends up, not how it is
  // written. The pipe lies in the test's own folder, so it is refused for its kind, with 400.
  const std::vector<Case> cases{
      {"the kernel's log", "path=" + q("/proc/kmsg"), 403, system},
      {"a process's status", "path=" + q("/proc/self/status"), 403, system},
      {"a kernel setting", "path=" + q("/sys/kernel/mm/transparent_hugepage/enabled"), 403, system},
      {"zeros", "path=" + q("/dev/zero"), 403, system},
      {"random bytes", "path=" + q("/dev/urandom"), 403, system},
      {"up and into /proc", "path=" + q(root + "/../../proc/kmsg"), 403, system},
      {"a link to the kernel's log", "path=" + q(root + "/kmsg-link"), 403, system},
      {"a link to zeros", "path=" + q(root + "/zero-link"), 403, system},
      {"a pipe nobody writes", "path=" + q(root + "/pipe"), 400, "not a regular file"},
      {"scan of /proc", "scan=" + q("/proc"), 403, system},
      {"scan of /sys", "scan=" + q("/sys/"), 403, system},
      {"scan of /dev", "scan=" + q("/dev"), 403, system},
      {"scan through a link to /proc", "scan=" + q(root + "/proc-link"), 403, system},
  };
  for (const auto& c : cases) {
    const Reply reply = api.get("/api/local-files?" + c.query);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    EXPECT_NE(str(reply.json(), "error").find(c.message), std::string::npos) << c.name << ": " << reply.body;
  }
  const Reply listed = scan(root);
  ASSERT_EQ(listed.status, 200) << listed.body;
  // Of the five entries in the folder only the regular file is listed. The scan neither opens the
  // pipe nor follows the links, and one odd entry does not make it fail as a whole.
  EXPECT_EQ(text(listed.json()["files"]), "[\"" + root + "/notes.txt\"]");
}

TEST_F(LocalFiles, OnlyWellFormedUtf8IsText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
  };
  // Several rows sit on either side of a limit, such as the last character before the surrogates,
  // which is text, and a surrogate, which is not. Overlong forms spend more bytes on a character
  // than it needs and are refused. The NUL row is refused although NUL is valid UTF-8, as it marks
  // a file as binary.
  const std::vector<Case> cases{
      {"ascii", "plain", true},
      {"two bytes", "caf\xc3\xa9", true},
      {"three bytes", "\xe2\x82\xac", true},
      {"last before the surrogates", "\xed\x9f\xbf", true},
      {"first after the surrogates", "\xee\x80\x80", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"the last code point", "\xf4\x8f\xbf\xbf", true},
      {"a high surrogate", "\xed\xa0\x80", false},
      {"a low surrogate", "\xed\xbf\xbf", false},
      {"overlong three bytes", "\xe0\x80\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong two bytes", "\xc1\xbf", false},
      {"overlong four bytes", "\xf0\x80\x80\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"lead byte F5", "\xf5\x80\x80\x80", false},
      {"byte FF", "a\xff", false},
      {"a lone continuation byte", "a\x80", false},
      {"cut at the end", "ab\xe2\x82", false},
      {"continuation missing", "\xe2\x28\xa1", false},
      {"NUL", std::string("a\0b", 3), false},
  };
  std::vector<std::string> expectedInScan;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Starting at 10 gives every name two digits, from case10 to case29, so the order of the names
    // is the order of the rows. Counted from 0, case10 would sort before case2.
    const std::string name = "case" + std::to_string(10 + i) + ".txt";
    write(name, cases[i].bytes);
    const Reply reply = read((dir.path() / name).string());
    if (cases[i].text) {
      // The scan is held to the same verdict as the read: a file that can be read has to be
      // listed, and one that cannot must not be.
      expectedInScan.push_back((dir.path() / name).string());
      EXPECT_EQ(reply.status, 200) << cases[i].name << ": " << reply.body;
      EXPECT_EQ(str(reply.json(), "content"), cases[i].bytes) << cases[i].name;
    } else {
      EXPECT_EQ(reply.status, 415) << cases[i].name << ": " << reply.body;
    }
  }
  std::vector<std::string> scanned;
  const JsonTree listing = scan(dir.path().string()).json();  // held: the loop walks into it
  for (const auto& f : listing["files"].GetArray()) scanned.emplace_back(view(f));
  EXPECT_EQ(scanned, expectedInScan);
}

// The files in node_modules and .git are plain text, so it is their folders that keep them out.
// The other two are left out for their content and their size, the same reasons for which a read
// would refuse them.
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
  // The order is part of the check: src/b.ts was written before src/a.ts, yet the list is sorted
  // by path.
  EXPECT_EQ(files, (std::vector<std::string>{root + "/README.md", root + "/src/a.ts", root + "/src/b.ts",
                                             root + "/src/deep/x/y.py"}));
  // What is skipped on purpose does not count as cut short; that is kept for a scan that ran into
  // its limits.
  EXPECT_FALSE(answer["truncated"].GetBool());
}

TEST_F(LocalFiles, AScanStopsAtItsDepthAndCount) {
  std::string deep = "d";
  // Makes 13 folders nested in one another, with the file in the innermost.
  for (int i = 0; i < 12; ++i) deep += "/d";
  write(deep + "/too-deep.txt", "x");
  // 20 files more than a scan lists. They lie directly in one folder, so the count is what stops
  // the scan there and not the depth.
  for (int i = 0; i < 520; ++i) write("many/f" + std::to_string(1000 + i) + ".txt", "x");
  const JsonTree answer = scan(dir.path().string()).json();
  EXPECT_EQ(answer["files"].Size(), 500u);
  EXPECT_TRUE(answer["truncated"].GetBool());
  for (const auto& f : answer["files"].GetArray()) EXPECT_EQ(std::string(view(f)).find("too-deep"), std::string::npos);
}

}  // namespace
}  // namespace pelorant::testing
