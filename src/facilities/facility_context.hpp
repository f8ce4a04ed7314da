#pragma once
// What the facilities share: the app's identity, the page's events and resources, the
// worker threads, the window once it exists, and the folders they work in.

#include "bridge/events.hpp"
#include "bridge/resources.hpp"
#include "bridge/responder.hpp"
#include "common/worker_pool.hpp"
#include "platform/webview.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pelorant::host::facilities {

struct FacilityContext {
  platform::AppIdentity identity;
  std::string frameworkVersion;
  /// How the app was packaged ("app", "deb", ...), or nothing when run from a build folder.
  std::optional<std::string> bundleType;
  bridge::EventHub& events;
  bridge::ResourceTable& resources;
  WorkerPool& workers;
  bridge::Responder::Post post;
  /// The window, or nullptr before it exists.
  std::function<platform::Window*()> window;
  /// Where store files live (the app's data folder).
  std::filesystem::path storeFolder;
  /// The folder that holds the bundled desktop-server.
  std::filesystem::path sidecarFolder;
};

}  // namespace pelorant::host::facilities
