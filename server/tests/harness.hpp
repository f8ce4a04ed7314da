#pragma once
// What the server's tests share: a temporary folder, the real desktop-server started as a
// process on a free port with its own data folder, and a small HTTP client for it.

#include "support/json.hpp"

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant::testing {

/// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ServerSetup {
  std::filesystem::path dataDir;  // empty: a temporary folder of the process's own
  std::vector<std::string> args;  // besides --port
  std::vector<std::pair<std::string, std::string>> env;
  int port = 0;  // 0: a free port
};

/// desktop-server running as a child process; stopped (SIGTERM) when destroyed. Its output is
/// printed when the test has failed.
class ServerProcess {
 public:
  explicit ServerProcess(ServerSetup setup = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dataDir() const { return dataDir_; }
  /// Sends `signal` and waits up to `limit` for the process to end, then kills it (a test
  /// failure); answers its wait status.
  int stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));
  /// Everything the process wrote to standard output and error.
  std::string output() const;

 private:
  std::unique_ptr<TempDir> ownDir_;
  std::filesystem::path dataDir_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

/// Starts desktop-server without waiting for it; answers its exit status (for start-up failures).
int runServerToExit(const ServerSetup& setup, std::string& output);

struct Reply {
  int status = 0;  // 0 when the request failed at the transport
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
  /// The body as JSON (a test failure when it is not).
  JsonTree json() const;
};

/// A client of one server, addressed as localhost:<port> unless a request says otherwise.
class Api {
 public:
  explicit Api(int port);
  Reply get(const std::string& path, const httplib::Headers& headers = {});
  Reply post(const std::string& path, const std::string& body, const httplib::Headers& headers = {});
  Reply put(const std::string& path, const std::string& body, const httplib::Headers& headers = {});
  Reply patch(const std::string& path, const std::string& body, const httplib::Headers& headers = {});
  Reply del(const std::string& path, const httplib::Headers& headers = {});
  Reply options(const std::string& path, const httplib::Headers& headers);
  /// Any request; `contentType` empty sends none.
  Reply send(const std::string& method, const std::string& path, const std::string& body,
             const std::string& contentType, const httplib::Headers& headers);
  int port() const { return port_; }

  /// Creates a project and answers its id.
  std::string createProject(const std::string& name, const std::string& canvasJson);

 private:
  int port_;
};

/// A plain TCP connection to 127.0.0.1, for requests no HTTP client library would send
/// (malformed, ambiguous, or sent one byte at a time).
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  /// Sends the bytes as they are; false when the connection is gone.
  bool send(std::string_view bytes);
  /// Reads until the server closes the connection or `limit` passes; answers all it read.
  std::string readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));
  /// Reads until an answer's header has arrived (or the connection closed, or `limit` passed).
  std::string readHead(std::chrono::milliseconds limit = std::chrono::seconds(5));
  /// Has the server closed the connection, waiting up to `limit` for it.
  bool closedWithin(std::chrono::milliseconds limit);
  bool closed() const { return closed_; }

 private:
  // Reads what is there, waiting up to `wait`; false once the connection is closed.
  bool readSome(std::chrono::milliseconds wait);
  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

/// The status of an HTTP answer's text ("HTTP/1.1 411 ..." is 411), 0 when there is none.
int statusOf(const std::string& answer);
/// The body of an HTTP answer's text (what follows the header).
std::string bodyOf(const std::string& answer);

/// A server-sent event stream of one project, read on a thread of its own.
class EventStream {
 public:
  struct Message {
    std::string id;
    std::string data;
  };
  EventStream(int port, const std::string& projectId, const httplib::Headers& headers = {});
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  /// The next message, waiting up to `timeout`; nothing when none came.
  std::optional<Message> next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// The next message's data as JSON (a test failure when none came).
  JsonTree nextJson(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  /// The status of the answer, once it has begun (0 before).
  int status() const;
  std::string contentType() const;
  /// Comment lines (heartbeats) received so far.
  int comments() const;
  /// Has the server ended the stream.
  bool ended() const;
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Client> client_;
  std::thread reader_;
};

/// A small diagram: the data point "a" flowing (edge "ab") to the component "b".
inline constexpr const char* kFlowDiagram =
    R"({"nodes":[{"id":"a","type":"datapoint","position":{"x":0,"y":0},"data":{"label":"A","type":"string"}},)"
    R"({"id":"b","type":"component","position":{"x":200,"y":0},"data":{"label":"B"}}],)"
    R"("edges":[{"id":"ab","source":"a","target":"b","data":{"edgeType":"flows-to"}}],"screens":[]})";

/// Parses JSON text (a test failure when it is not JSON).
JsonTree parse(const std::string& text);
/// JSON text of a value, for comparisons in failure messages.
std::string text(const Json& value);
/// The string at `key` of an object ("" when absent).
std::string str(const Json& object, const char* key);

/// Polls `condition` every 10 ms until it holds or `limit` passes; answers whether it held.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace pelorant::testing
