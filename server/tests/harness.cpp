/*
 * Runs the real server as a child process and talks to it over real sockets. The child's output
 * goes to a log file, which is polled for the line that names the port; that port then feeds the
 * HTTP client, the raw TCP connection and the event stream. Each started process has to be reaped
 * with waitpid, and a pid of -1 marks one that is already gone. The event stream is the one part
 * with a second thread, and its shared state is guarded by a mutex. Most helpers report trouble as
 * a test failure and carry on, while start-up problems throw.
 */
#include "harness.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace pelorant::testing {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X characters in place, so it needs a writable string, and the path
// may be taken only after the call.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "pelorant-server-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

namespace {

// A server that refuses a request may close the connection while the client still writes.
const bool kIgnoreBrokenPipes = [] {
  // Runs during static initialization, ahead of the tests. An ignored signal stays ignored across
  // exec, so the spawned server starts with SIGPIPE ignored too.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Starts the child and returns at once; the caller owns the pid and must reap it. The environment
// is rebuilt from the parent's, so PELORANT_ variables of the developer's shell cannot change a
// test.
pid_t spawnServer(const ServerSetup& setup, const fs::path& dataDir, const fs::path& log) {
  std::vector<std::string> args{PELORANT_SERVER_EXE, "--port", std::to_string(setup.port)};
  args.insert(args.end(), setup.args.begin(), setup.args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (name.starts_with("PELORANT_")) continue;  // only what the test sets
    env.push_back(entry);
  }
  env.push_back("PELORANT_DATA_DIR=" + dataDir.string());
  for (const auto& [name, value] : setup.env) env.push_back(name + "=" + value);

  // These arrays point into the strings of `args` and `env`, hence the loops by reference and no
  // change to either vector from here on. Both arrays must end with a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The actions run in the child in the order added: descriptor 1 must be the log before 2 is
  // duplicated from it, or errors would go to the parent's output.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and it does not search PATH, so
  // argv[0] has to be a usable path.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start desktop-server: " + std::string(strerror(rc)));
  return pid;
}

// A file that cannot be opened reads as "", which lets the start-up polling begin before the child
// has created its log.
std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// Returns only once the server has printed its port, so a test can connect straight away;
// otherwise throws with the server's output.
ServerProcess::ServerProcess(ServerSetup setup) {
  if (setup.dataDir.empty()) {
    // The data goes one level down so that the log, placed beside it, also lies inside the
    // temporary folder.
    ownDir_ = std::make_unique<TempDir>();
    dataDir_ = ownDir_->path() / "data";
  } else {
    dataDir_ = setup.dataDir;
  }
  fs::create_directories(dataDir_);
  // Servers may share a parent folder, and the log is opened for appending. Under a reused name,
  // the search below could find the port of an earlier server.
  static int counter = 0;
  log_ = dataDir_.parent_path() / ("server-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".log");
  pid_ = spawnServer(setup, dataDir_, log_);
  static const std::regex listening(R"(listening on http://localhost:(\d+))");
  const bool started = eventually([&] {
    std::smatch match;
    // The match refers to characters of this string, so it has to be a named variable that lives
    // as long as the match is used.
    const std::string out = readFile(log_);
    if (std::regex_search(out, match, listening)) {
      port_ = std::stoi(match[1]);
      return true;
    }
    int status = 0;
    return waitpid(pid_, &status, WNOHANG) == pid_;
  });
  // `started` is false after a timeout; a port still 0 with `started` true means the child ended
  // early. The destructor does not run when a constructor throws, so a child still running has to
  // be ended and reaped here.
  if (!started || port_ == 0) {
    const std::string out = readFile(log_);
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("desktop-server did not start:\n" + out);
  }
}

// Three cases: stop() was already called and nothing is left to end, the server ended by itself,
// which fails the test, or it still runs and gets SIGTERM.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    int status = 0;
    const bool died = waitpid(pid_, &status, WNOHANG) == pid_;
    if (died) {
      pid_ = -1;
      ADD_FAILURE() << "desktop-server ended during the test (wait status " << status << ")";
    } else {
      stop(SIGTERM);
    }
  }
  // Comes after the steps above so that a failure they add also prints the output, and before the
  // log is removed.
  if (::testing::Test::HasFailure()) std::cerr << "desktop-server output:\n" << output() << std::endl;
  std::error_code ignored;
  fs::remove(log_, ignored);
}

// Answers the raw wait status, to be read with WIFEXITED and the like, or -1 when no process is
// left.
int ServerProcess::stop(int signal, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  // waitpid answers 0 while the child runs. After the limit SIGKILL, which a process cannot catch,
  // lets the blocking waitpid finish.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "desktop-server did not end within " << limit.count() << " ms of signal " << signal
                    << "; killed";
      ::kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The system may reuse a reaped pid, so it is forgotten here; a second stop() or the destructor
  // then signals nobody.
  pid_ = -1;
  return status;
}

std::string ServerProcess::output() const { return readFile(log_); }

// For servers expected to give up by themselves. Unlike ServerProcess, it does not create the data
// folder first.
int runServerToExit(const ServerSetup& setup, std::string& output) {
  TempDir dir;
  const fs::path dataDir = setup.dataDir.empty() ? dir.path() / "data" : setup.dataDir;
  const fs::path log = dir.path() / "server.log";
  const pid_t pid = spawnServer(setup, dataDir, log);
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      // The log lies in `dir`, which is removed on return, so it has to be read before that.
      output = readFile(log);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  output = readFile(log);
  // An exit with code 3 answers 3; death by a signal answers -1, the same as running past ten
  // seconds.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// httplib compares header names without regard to case. An absent header and an empty one both
// give "".
std::string Reply::header(const std::string& name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

JsonTree Reply::json() const { return parse(body); }

Api::Api(int port) : port_(port) {}

// The other request methods end here. Each call makes its own client, so no connection carries
// over from one request to the next.
Reply Api::send(const std::string& method, const std::string& path, const std::string& body,
                const std::string& contentType, const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  httplib::Request request;
  request.method = method;
  request.path = path;
  request.headers = headers;
  if (!request.has_header("Host")) request.set_header("Host", "localhost:" + std::to_string(port_));
  if (!contentType.empty()) request.set_header("Content-Type", contentType);
  request.body = body;
  auto result = client.send(request);
  Reply reply;
  // No answer at all, for example a refused connection, leaves the status at 0.
  if (!result) return reply;
  reply.status = result->status;
  reply.body = result->body;
  reply.headers = result->headers;
  return reply;
}

Reply Api::get(const std::string& path, const httplib::Headers& headers) { return send("GET", path, "", "", headers); }

Reply Api::post(const std::string& path, const std::string& body, const httplib::Headers& headers) {
  return send("POST", path, body, "application/json", headers);
}

Reply Api::put(const std::string& path, const std::string& body, const httplib::Headers& headers) {
  return send("PUT", path, body, "application/json", headers);
}

Reply Api::patch(const std::string& path, const std::string& body, const httplib::Headers& headers) {
  return send("PATCH", path, body, "application/json", headers);
}

Reply Api::del(const std::string& path, const httplib::Headers& headers) { return send("DELETE", path, "", "", headers); }

Reply Api::options(const std::string& path, const httplib::Headers& headers) {
  return send("OPTIONS", path, "", "", headers);
}

// Both values are pasted in unescaped: `name` must not contain quotes or backslashes, and
// `canvasJson` must be a complete JSON value.
std::string Api::createProject(const std::string& name, const std::string& canvasJson) {
  const Reply reply = post("/api/projects", R"({"name":")" + name + R"(","canvas_state":)" + canvasJson + "}");
  EXPECT_EQ(reply.status, 201) << reply.body;
  return str(reply.json(), "id");
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // After a failed connection `closed_` is set, so later sends and reads return at once and the
  // test can finish.
  if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "cannot connect to 127.0.0.1:" << port << ": " << strerror(errno);
    closed_ = true;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// The kernel may take only part of the bytes, so the rest is sent in further rounds; an
// interrupted call is repeated.
bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty() && !closed_) {
    const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return !closed_;
}

bool RawConnection::readSome(std::chrono::milliseconds wait) {
  if (closed_) return false;
  pollfd ready{fd_, POLLIN, 0};
  // Nothing arriving in time is not a closed connection, so the answer is still true and callers
  // keep their own deadline.
  if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
  char buffer[16384];
  const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) {
    received_.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    closed_ = true;
  }
  return !closed_;
}

// Hands over the collected bytes and empties the store, so a later read answers only what came
// after.
std::string RawConnection::readUntilClosed(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!closed_ && std::chrono::steady_clock::now() < end) readSome(std::chrono::milliseconds(20));
  return std::exchange(received_, {});
}

// Body bytes that arrived together with the header are handed over as well, and a later read will
// not repeat them.
std::string RawConnection::readHead(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!closed_ && received_.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    readSome(std::chrono::milliseconds(20));
  }
  return std::exchange(received_, {});
}

// Bytes read while waiting stay in `received_` for a later readUntilClosed().
bool RawConnection::closedWithin(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!closed_ && std::chrono::steady_clock::now() < end) readSome(std::chrono::milliseconds(20));
  return closed_;
}

int statusOf(const std::string& answer) {
  if (!answer.starts_with("HTTP/1.")) return 0;
  // In "HTTP/1.1 411 Length Required" the space is at index 8, so atoi starts at 9 and stops after
  // 411.
  const auto space = answer.find(' ');
  return space == std::string::npos ? 0 : std::atoi(answer.c_str() + space + 1);
}

std::string bodyOf(const std::string& answer) {
  const auto end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Shared by the reader thread and the test's thread. Hold `mutex` for every field and while
// calling frames(); notify `changed` after an update that next() may wait for.
struct EventStream::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Message> messages;
  std::string buffer;
  int status = 0;
  std::string contentType;
  int comments = 0;
  bool ended = false;
  bool closing = false;

  // Takes the complete frames out of the buffer.
  void frames() {
    // Network pieces need not end where frames do. From "id: 7\ndata: {}\n\nda" this queues one
    // message and leaves "da" for the next piece.
    for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
      const std::string frame = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      Message message;
      bool any = false;
      std::istringstream lines(frame);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(":")) {
          ++comments;
        } else if (line.starts_with("id: ")) {
          message.id = line.substr(4);
        } else if (line.starts_with("data: ")) {
          message.data += line.substr(6);
          any = true;
        }
      }
      // A frame without data, such as a lone heartbeat comment, is counted but not queued.
      if (any) messages.push_back(std::move(message));
    }
  }
};

EventStream::EventStream(int port, const std::string& projectId, const httplib::Headers& headers)
    : state_(std::make_shared<State>()), client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
  // A stream may be silent for long stretches, so the read timeout is an hour.
  client_->set_read_timeout(3600);
  httplib::Headers all = headers;
  all.emplace("Host", "localhost:" + std::to_string(port));
  all.emplace("Accept", "text/event-stream");
  // The thread uses `client_` through `this`, so close() must join it before the object goes away.
  reader_ = std::thread([this, state = state_, path = "/api/projects/" + projectId + "/events", all] {
    client_->Get(
        path, all,
        [state](const httplib::Response& response) {
          std::lock_guard lock(state->mutex);
          state->status = response.status;
          state->contentType = response.get_header_value("Content-Type");
          state->changed.notify_all();
          return true;
        },
        [state](const char* data, std::size_t length) {
          std::lock_guard lock(state->mutex);
          // Answering false makes httplib give up the request.
          if (state->closing) return false;
          state->buffer.append(data, length);
          state->frames();
          state->changed.notify_all();
          return true;
        });
    // Reached however the request ended, even when no connection was made, so a waiting next()
    // wakes instead of using up its timeout.
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->changed.notify_all();
  });
}

EventStream::~EventStream() { close(); }

// The lock is released before the join, because the reader needs it to set `ended`; holding it
// would deadlock. Stopping the client wakes a reader blocked on the socket. A second call finds no
// thread to join.
void EventStream::close() {
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
  }
  client_->stop();
  if (reader_.joinable()) reader_.join();
}

std::optional<EventStream::Message> EventStream::next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  // Messages queued before the stream ended are still delivered; nothing is answered only when the
  // queue is empty.
  state_->changed.wait_for(lock, timeout, [&] { return !state_->messages.empty() || state_->ended; });
  if (state_->messages.empty()) return std::nullopt;
  Message message = std::move(state_->messages.front());
  state_->messages.pop_front();
  return message;
}

JsonTree EventStream::nextJson(std::chrono::milliseconds timeout) {
  const auto message = next(timeout);
  if (!message) {
    ADD_FAILURE() << "no event arrived";
    JsonTree none;
    return none;
  }
  return parse(message->data);
}

// The reader thread writes these values, so this getter and those below take the lock.
int EventStream::status() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

std::string EventStream::contentType() const {
  std::lock_guard lock(state_->mutex);
  return state_->contentType;
}

int EventStream::comments() const {
  std::lock_guard lock(state_->mutex);
  return state_->comments;
}

bool EventStream::ended() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

// Bad JSON fails the test but does not throw: the caller gets a null value, and the message quotes
// at most 400 characters.
JsonTree parse(const std::string& text) {
  JsonTree tree;
  try {
    parseJson(tree, text, "the answer");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << text.substr(0, 400);
    tree.SetNull();
  }
  return tree;
}

std::string text(const Json& value) { return writeJson(value); }

// The result owns its characters, so callers may pass a temporary such as `reply.json()`.
std::string str(const Json& object, const char* key) { return std::string(stringOr(object, key, {})); }

}  // namespace pelorant::testing
