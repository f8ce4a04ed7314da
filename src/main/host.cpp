/*
 * Builds the host and connects it to the platform layer. Construction creates the shared parts and
 * registers the operations with the dispatcher; settings() then hands the platform callbacks that
 * lead back here, for bridge messages, for requests to the app's scheme and for the start of a
 * page load. Messages go to the dispatcher, requests to the built-in assets. The callbacks hold a
 * pointer to the host, so it must stay at its address and outlive the web view.
 */
#include "main/host.hpp"

#include "assets/content_policy.hpp"
#include "bridge/permissions.hpp"
#include "bridge/runtime.hpp"
#include "commands/claude_config/claude_config.hpp"
#include "commands/open_url/open_url.hpp"
#include "facilities/facilities.hpp"
#include "main/identity.hpp"
#include "platform/opener.hpp"

namespace pelorant::host {

namespace {
constexpr std::string_view kScheme = "pelorant";
// The host part must agree with the one serve() accepts, and the part before it with kScheme, or
// the start page would get a 404.
constexpr std::string_view kOrigin = "pelorant://localhost";
// 64 MiB, or 67,108,864 bytes; the HTTP client is created with it.
constexpr std::size_t kMaxHttpBody = 64 * 1024 * 1024;
}  // namespace

platform::WindowSettings mainWindowSettings() {
  platform::WindowSettings window;
  window.label = "main";
  window.title = "Pelorant";
  window.width = 1400;
  window.height = 900;
  // Everything else keeps its default: resizable, maximizable, minimizable, closable,
  // decorated, visible and focused; not full screen, maximised, on top or off the task bar.
  return window;
}

// Members are built in the order the class declares them, not the order written here. options_
// comes early because later ones read it after the argument has been moved from, and events_,
// resources_ and workers_ precede context_, which is given all three.
Host::Host(platform::Application& app, HostOptions options)
    : app_(app),
      options_(std::move(options)),
      workers_(2),
      events_([this](const std::string& script) {
        // Until attach() is called there is no window, and a script sent by then is dropped, not
        // queued.
        if (window_ != nullptr) window_->runScript(script);
      }),
      dispatcher_(bridge::PermissionSet(bridge::mainWindowGrants(), {options_.cloudBaseUrl, "desktop-server"}),
                  [&app](std::function<void()> task) { app.post(std::move(task)); }),
      context_{appIdentity(),
               app.frameworkVersion(),
               std::nullopt,
               events_,
               resources_,
               workers_,
               [&app](std::function<void()> task) { app.post(std::move(task)); },
               [this] { return window_; },
               options_.dataFolder,
               options_.sidecarFolder},
      store_(options_.dataFolder, resources_),
      http_(platform::createHttpClient(kMaxHttpBody)),
      assets_(assets::builtInAssets(), assets::appPolicy(options_.cloudBaseUrl)) {
  // The HTTP and store facilities are members because they keep requests and stores between calls;
  // the others work from context_ alone.
  facilities::addProcessOperations(dispatcher_, context_);
  http_.addOperations(dispatcher_);
  store_.addOperations(dispatcher_);
  facilities::addOpenerOperations(dispatcher_, context_);
  facilities::addAppOperations(dispatcher_, context_);
  facilities::addEventOperations(dispatcher_, context_);
  facilities::addWindowOperations(dispatcher_, context_);
  facilities::addPathOperations(dispatcher_, context_);

  commands::addOpenUrl(dispatcher_, workers_, platform::openWithSystem);
  commands::addConfigureClaudeCode(dispatcher_, commands::systemClaudeConfigEnvironment());
}

void Host::pageLoadStarted() {
  // What the old page held goes with it.
  events_.clear();
  // Drops the page's handles. The stores behind them stay open in store_, so the new page can load
  // them again without reading the files.
  resources_.clear();
  http_.clear();
}

platform::SchemeResponse Host::serve(const platform::SchemeRequest& request) const {
  platform::SchemeResponse response;
  const auto address = assets::parseAppAddress(request.uri, kScheme);
  // The host is checked before the method, so a wrong address gets 404 whatever the method is.
  if (!address || address->host != "localhost") {
    response.status = 404;
    response.reason = "Not Found";
    response.mimeType = "text/plain";
    response.body = "Only pelorant://localhost/ is served.";
    return response;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    response.status = 405;
    response.reason = "Method Not Allowed";
    response.mimeType = "text/plain";
    response.headers.emplace_back("Allow", "GET, HEAD");
    response.body = "The app's own files can only be read.";
    return response;
  }
  assets::AssetAnswer answer = assets_.serve(address->path);
  response.status = answer.status;
  // Only two wordings exist here: a status other than 200 is worded as an internal error.
  response.reason = answer.status == 200 ? "OK" : "Internal Server Error";
  response.mimeType = std::string(answer.mimeType);
  if (answer.contentSecurityPolicy) response.headers.emplace_back("Content-Security-Policy", *answer.contentSecurityPolicy);
  // HEAD gets the same status, type and policy header as GET, but no body.
  if (request.method != "HEAD") response.body = std::move(answer.body);
  return response;
}

platform::AppSettings Host::settings() {
  platform::AppSettings settings;
  settings.identity = appIdentity();
  settings.window = mainWindowSettings();
  auto& view = settings.webView;
  view.scheme = std::string(kScheme);
  view.trustedOrigin = std::string(kOrigin);
  view.startUrl = std::string(kOrigin) + "/";
  view.serve = [this](const platform::SchemeRequest& request) { return serve(request); };
  view.bridgeName = std::string(bridge::kChannelName);
  view.onMessage = [this](std::string message, platform::BridgeReply reply) {
    dispatcher_.handle(message, std::move(reply));
  };
  view.initScript = std::string(bridge::runtimeScript());
  view.onPageLoadStarted = [this] { pageLoadStarted(); };
  // The web view gets a subfolder of its own, as the store files live in the same data folder.
  view.dataDirectory = options_.dataFolder / "webview";
  view.cacheDirectory = options_.cacheFolder / "webview";
  view.automation = options_.automation;
  return settings;
}

}  // namespace pelorant::host
