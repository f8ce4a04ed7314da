// pelorant-desktop: the desktop app. Opens the window "main" with the UI compiled into this
// executable, then starts the bundled local server (desktop-server) and runs until the
// window is closed. The local server keeps running afterwards.
#include "build_settings.hpp"
#include "common/host_error.hpp"
#include "main/host.hpp"
#include "main/identity.hpp"
#include "main/startup.hpp"
#include "platform/dirs.hpp"
#include "platform/process.hpp"
#include "platform/webview.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

using namespace pelorant::host;

namespace {

[[noreturn]] void fail(std::string_view message) {
  std::cerr << message << std::endl;
  std::fflush(stdout);
  // The window and the web view's helper processes go with the process.
  ::_exit(1);
}

[[noreturn]] void failToRun(std::string_view reason) {
  fail("error while running Pelorant Desktop: " + std::string(reason));
}

bool automationRequested() {
  const char* value = std::getenv("PELORANT_AUTOMATION");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // The framework's application; its facilities and the host commands are registered
    // by Host, in order: child processes, the HTTP client, the key-value store.
    auto app = platform::createApplication(argc, argv);
    HostOptions options;
    options.cloudBaseUrl = std::string(kCloudBaseUrl);
    options.dataFolder = platform::appDataDirectory(kBundleIdentifier);
    options.cacheFolder = platform::appCacheDirectory(kBundleIdentifier);
    options.automation = automationRequested();
    try {
      options.sidecarFolder = platform::executableDirectory();
    } catch (const HostError&) {
      // The start-up step reports this; the child-process facility then finds nothing.
    }
    const std::string version = appVersion().text();

    Host host(*app, options);
    platform::AppSettings settings = host.settings();

    app->run(std::move(settings), [&](platform::Window& window) {
      host.attach(window);
      try {
        StartupStep step;
        step.sidecar = bundledSidecar();
        step.version = version;
        runStartupStep(step, std::cout);
      } catch (const HostError& error) {
        fail(error.what());
      }
    });
    // The window is closed: end here, without waiting for work still running on other
    // threads (a child process run to its end through the bridge, say).
    std::fflush(nullptr);
    ::_exit(0);
  } catch (const std::exception& error) {
    failToRun(error.what());
  }
}
