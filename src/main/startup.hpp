#pragma once
// The step that runs once the window exists: free the local server's port, give the old
// server a moment to go, and start the bundled desktop-server beside this executable.

#include "platform/ports.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace pelorant::host {

struct StartupStep {
  std::uint16_t port = 3456;
  std::chrono::milliseconds pause{300};
  /// The local server executable to start.
  std::filesystem::path sidecar;
  /// Handed to it as PELORANT_APP_VERSION.
  std::string version;
  /// Which processes on the port may be killed; all of them unless a test narrows it.
  platform::KillFilter mayKill;
};

/// "desktop-server" in the folder of the running executable. Throws HostError with the
/// text "failed to create sidecar command: <reason>" when that folder cannot be found.
std::filesystem::path bundledSidecar();

/// Kills every process with a TCP endpoint on the port (failures ignored), waits the pause,
/// starts the sidecar (standard input closed at once, its output drained and thrown away
/// on background threads, no handle kept) and writes "Desktop server sidecar started
/// (v<version>)" and a line feed to `out`. Throws HostError with the text "failed to spawn
/// desktop-server sidecar: <reason>" when it cannot start. Blocks for the pause at least.
void runStartupStep(const StartupStep& step, std::ostream& out);

}  // namespace pelorant::host
