// Child processes on POSIX systems: posix_spawn with pipes, no shell.
#include "platform/process.hpp"

#include "common/host_error.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

// POSIX leaves this declaration to the program. It is the environment that children inherit.
extern char** environ;

namespace pelorant::host::platform {
namespace fs = std::filesystem;

namespace {

// Both ends of a pipe, each closed when this goes unless taken.
class Pipe {
 public:
  Pipe() {
    int fds[2];
#if defined(__APPLE__)
    if (::pipe(fds) != 0) throw systemError("Could not create a pipe", errno);
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#else
    // Close-on-exec is set in the same call, so a child started by another thread cannot inherit
    // these ends; a stray copy of a write end would hold back end-of-file from the reader. The
    // copies dup2 makes in the child lack the flag and so survive the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw systemError("Could not create a pipe", errno);
#endif
    read_ = fds[0];
    write_ = fds[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read() const { return read_; }
  int write() const { return write_; }
  void closeRead() { close(read_); }
  void closeWrite() { close(write_); }
  /// The read end, no longer closed by this object.
  int takeRead() { return std::exchange(read_, -1); }

 private:
  // The -1 makes a second close harmless, so an end can be closed early and the destructor still
  // run. Without it the destructor could close an unrelated descriptor that had been given the
  // same number.
  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int read_ = -1;
  int write_ = -1;
};

// argv and envp as posix_spawn wants them; the strings live as long as this object.
class Argv {
 public:
  // The pointers are taken after the strings have reached their final place, because a short
  // string keeps its text inside the object. Moving an Argv keeps them valid, since the vector
  // hands over its storage; a copy would still point into the source's strings. The null pointer
  // at the end marks the end of the list for posix_spawn.
  explicit Argv(std::vector<std::string> items) : items_(std::move(items)) {
    for (auto& item : items_) pointers_.push_back(item.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> pointers_;
};

// Copies the host's entries except those that `extra` names, then appends `extra`, so a replaced
// variable does not appear twice.
Argv environmentWith(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      // The "=" must follow the name directly: PATH replaces "PATH=/bin" but leaves "PATH_INFO=x"
      // alone.
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return Argv(std::move(entries));
}

Argv argumentsOf(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  return Argv(std::move(all));
}

// Blocks until the child has ended and reaps it. The answer holds either a code or a signal, or
// neither when waitpid fails.
ExitStatus waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return {};
  }
  if (WIFEXITED(status)) return {WEXITSTATUS(status), std::nullopt};
  if (WIFSIGNALED(status)) return {std::nullopt, WTERMSIG(status)};
  return {};
}

// Reads `fd` until end-of-file, handing each chunk to `sink` (when there is one).
void drain(int fd, Stream stream, const std::function<void(Stream, std::string_view)>& sink) {
  // This function owns `fd` and closes it at the end, so the caller must have given it up.
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End-of-file arrives only when every copy of the write end is closed, in the host as well as
    // in the child. A read error ends the loop in the same way.
    if (n <= 0) break;
    if (sink) sink(stream, std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  ::close(fd);
}

// File actions that close the standard streams' pipes into 0, 1 and 2.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  // Only records the step. The child carries the steps out in the order they were added, so
  // closing the rest first would take away the pipe ends that are still to be copied.
  void dup(int from, int to) { ::posix_spawn_file_actions_adddup2(&actions_, from, to); }
  void devNull(int to, int flags) { ::posix_spawn_file_actions_addopen(&actions_, to, "/dev/null", flags, 0); }
  /// Closes every descriptor above the standard three in the child, so it inherits none
  /// of the host's (the display connection, the web view's sockets) even where one lacks
  /// close-on-exec. Add it after the dups.
  void closeTheRest() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
#endif
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Attributes that give the child default signal handling (the host may ignore SIGPIPE).
class Attributes {
 public:
  explicit Attributes(bool newSession) {
    ::posix_spawnattr_init(&attr_);
    // Ignored signals and the blocked mask both pass through exec, so the child gets every signal
    // reset to its default and an empty mask.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    // The two sets above have no effect unless these flags are set.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#if defined(POSIX_SPAWN_SETSID)
    // In a session of its own the child has no controlling terminal, so a hang-up of the host's
    // terminal does not reach it.
    if (newSession) flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
#else
    (void)newSession;
#endif
    ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~Attributes() { ::posix_spawnattr_destroy(&attr_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

}  // namespace

fs::path executableDirectory() {
#if defined(__APPLE__)
  char raw[PATH_MAX];
  std::uint32_t size = sizeof raw;
  if (_NSGetExecutablePath(raw, &size) != 0) throw HostError("the executable's path is too long");
  char resolved[PATH_MAX];
  // Follows symbolic links, so files beside the executable are looked for next to the real one and
  // not next to a link to it.
  if (::realpath(raw, resolved) == nullptr) throw systemError("Could not resolve the executable's path", errno);
  return fs::path(resolved).parent_path();
#else
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) throw systemError("Could not read /proc/self/exe", errno);
  return fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path();
#endif
}

// Child and host each end up with one side of every pipe. Once the child has started, two reader
// threads and a reaping thread carry on alone, and nothing here waits for them.
pid_t spawnPiped(const PipedChild& child) {
  Pipe in, out, err;
  FileActions actions;
  actions.dup(in.read(), 0);
  actions.dup(out.write(), 1);
  actions.dup(err.write(), 2);
  actions.closeTheRest();
  Attributes attributes(false);
  Argv argv = argumentsOf(child.program.string(), child.args);
  Argv envp = environmentWith(child.environment);

  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, child.program.c_str(), actions.get(), attributes.get(), argv.get(), envp.get());
  // The child holds its ends now; its standard input reads end-of-file at once.
  in.closeRead();
  in.closeWrite();
  // As long as the host kept a write end open, the readers would never see end-of-file.
  out.closeWrite();
  err.closeWrite();
  // posix_spawn returns the error number itself, so errno is not consulted. The host's unused ends
  // are closed by now, and the Pipe objects close the read ends on the throw.
  if (failed != 0) throw systemError(child.program.string(), failed);

  // takeRead passes the descriptor to the thread; otherwise the Pipe would close it when this
  // function returns. Each reader calls its own copy of onOutput, possibly at the same moment as
  // the other, so state shared by the copies needs its own locking.
  std::thread outReader(drain, out.takeRead(), Stream::Stdout, child.onOutput);
  std::thread errReader(drain, err.takeRead(), Stream::Stderr, child.onOutput);
  // Joining the readers first means that onExit comes after the last onOutput. A grandchild that
  // keeps the output open therefore delays both the reaping and onExit.
  std::thread([pid, onExit = child.onExit, outReader = std::move(outReader), errReader = std::move(errReader)]() mutable {
    outReader.join();
    errReader.join();
    const ExitStatus status = waitFor(pid);
    if (onExit) onExit(status);
  }).detach();
  return pid;
}

void spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  FileActions actions;
  actions.devNull(0, O_RDONLY);
  actions.devNull(1, O_WRONLY);
  actions.devNull(2, O_WRONLY);
  actions.closeTheRest();
  Attributes attributes(true);
  Argv argv = argumentsOf(program, args);
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.get(), environ);
  if (failed != 0) throw systemError(program, failed);
  // Without this wait the ended child would remain a zombie for as long as the host runs.
  std::thread([pid] { waitFor(pid); }).detach();
}

// Runs on the caller's thread and blocks it until both streams have closed and the child has
// ended. Polling the two pipes together keeps the child from stalling on a full one while the host
// waits for the other.
ExecResult execute(const fs::path& program, const std::vector<std::string>& args, std::size_t limit) {
  Pipe out, err;
  FileActions actions;
  actions.devNull(0, O_RDONLY);
  actions.dup(out.write(), 1);
  actions.dup(err.write(), 2);
  actions.closeTheRest();
  Attributes attributes(false);
  Argv argv = argumentsOf(program.string(), args);
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.get(), environ);
  out.closeWrite();
  err.closeWrite();
  if (failed != 0) throw systemError(program.string(), failed);

  ExecResult result;
  pollfd fds[2] = {{out.read(), POLLIN, 0}, {err.read(), POLLIN, 0}};
  // Same order as `fds`, so one index picks the descriptor and its text.
  std::string* texts[2] = {&result.stdoutText, &result.stderrText};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors, which is how a finished stream drops out. A hang-up also
      // sets revents, and the read below then reports end-of-file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;  // closed with its Pipe
        --open;
        continue;
      }
      std::string& text = *texts[i];
      // With a limit of 10, 8 bytes held and a chunk of 5, room is 2 and 3 bytes are dropped.
      // Reading goes on past the limit so that the child can still finish writing.
      const std::size_t room = limit > text.size() ? limit - text.size() : 0;
      text.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
  }
  // Closed before the wait: if poll failed, a child still writing gets an error or SIGPIPE instead
  // of blocking on a full pipe for good.
  out.closeRead();
  err.closeRead();
  result.status = waitFor(pid);
  return result;
}

}  // namespace pelorant::host::platform
