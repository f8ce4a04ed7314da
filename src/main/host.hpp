#pragma once
// The host put together: the facilities and commands behind the bridge, the asset server,
// and the settings of the window and its web view.

#include "assets/asset_server.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/events.hpp"
#include "bridge/resources.hpp"
#include "common/worker_pool.hpp"
#include "facilities/facility_context.hpp"
#include "facilities/http_facility.hpp"
#include "facilities/store_facility.hpp"
#include "platform/webview.hpp"

#include <filesystem>
#include <string>

namespace pelorant::host {

struct HostOptions {
  std::string cloudBaseUrl;
  std::filesystem::path dataFolder;   // the app's data folder (store files, web storage)
  std::filesystem::path cacheFolder;  // the app's cache folder
  std::filesystem::path sidecarFolder;
  /// Let a WebDriver session drive the web view (tests).
  bool automation = false;
};

/// The window "main": 1400 × 900, titled "Pelorant", resizable with no minimum size.
platform::WindowSettings mainWindowSettings();

class Host {
 public:
  /// Registers the facilities (child processes, HTTP client, key-value store, then the
  /// rest) and the two host commands.
  Host(platform::Application& app, HostOptions options);

  /// The compiled-in configuration: identity, window, scheme with the asset table and its
  /// policy, the bridge and the injected script.
  platform::AppSettings settings();

  /// The window exists: facilities that need it may use it from now on.
  void attach(platform::Window& window) { window_ = &window; }

  /// Serves one request to the app's scheme.
  platform::SchemeResponse serve(const platform::SchemeRequest& request) const;

 private:
  void pageLoadStarted();

  platform::Application& app_;
  HostOptions options_;
  platform::Window* window_ = nullptr;
  WorkerPool workers_;
  bridge::ResourceTable resources_;
  bridge::EventHub events_;
  bridge::Dispatcher dispatcher_;
  facilities::FacilityContext context_;
  facilities::StoreFacility store_;
  facilities::HttpFacility http_;
  assets::AssetServer assets_;
};

}  // namespace pelorant::host
