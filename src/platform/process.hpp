#pragma once
// Child processes, started directly (never through a shell): each argument reaches the
// program as one argv entry, exactly as given.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant::host::platform {

/// The folder that holds the running executable. Throws HostError when it cannot be found.
std::filesystem::path executableDirectory();

/// How a child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

enum class Stream { Stdout, Stderr };

struct PipedChild {
  std::filesystem::path program;
  std::vector<std::string> args;
  /// Added to (or replacing in) the host's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  /// Receives what the child writes, chunk by chunk, on a background thread; when empty,
  /// the output is read and thrown away.
  std::function<void(Stream, std::string_view)> onOutput;
  /// Called once on a background thread when the child has ended and its pipes are closed.
  std::function<void(ExitStatus)> onExit;
};

/// Starts a child whose standard input is a pipe closed at once (it reads end-of-file) and
/// whose standard output and error are pipes that two background threads read until they
/// close, so the child never blocks on a full pipe; a third reaps it when it ends. The host
/// keeps no handle. Answers the child's process id. Throws HostError with the system's
/// reason when the child cannot be started (missing file, not executable, ...).
pid_t spawnPiped(const PipedChild& child);

/// Starts `program` (looked up on PATH when it has no slash) with `args`, detached: its own
/// session, standard streams on /dev/null, reaped in the background, never waited for.
/// Throws HostError when it cannot be started.
void spawnDetached(const std::string& program, const std::vector<std::string>& args);

struct ExecResult {
  ExitStatus status;
  std::string stdoutText;
  std::string stderrText;
};

/// Runs a child to its end (standard input closed) and collects at most `limit` bytes of
/// each output stream (the rest is read and dropped). Throws HostError when it cannot start.
ExecResult execute(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::size_t limit = 16 * 1024 * 1024);

}  // namespace pelorant::host::platform
