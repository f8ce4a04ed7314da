/*
 * Locates the server program beside the running executable and launches it on a port cleared
 * beforehand. Platform errors are rethrown with a prefix that names the failed stage, so a caller
 * can print the message as it stands.
 */
#include "main/startup.hpp"

#include "common/host_error.hpp"
#include "platform/ports.hpp"
#include "platform/process.hpp"

#include <thread>

namespace pelorant::host {

std::filesystem::path bundledSidecar() {
  try {
    return platform::executableDirectory() / "desktop-server";
  } catch (const HostError& error) {
    throw HostError(std::string("failed to create sidecar command: ") + error.what());
  }
}

void runStartupStep(const StartupStep& step, std::ostream& out) {
  platform::freeTcpPort(step.port, step.mayKill);
  // SIGKILL is sent without waiting for its effect; the port is only free once the killed process
  // is really gone.
  std::this_thread::sleep_for(step.pause);

  platform::PipedChild child;
  child.program = step.sidecar;
  child.environment = {{"PELORANT_APP_VERSION", step.version}};
  try {
    platform::spawnPiped(child);
  } catch (const HostError& error) {
    throw HostError(std::string("failed to spawn desktop-server sidecar: ") + error.what());
  }
  out << "Desktop server sidecar started (v" << step.version << ")\n" << std::flush;
}

}  // namespace pelorant::host
