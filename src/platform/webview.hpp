#pragma once
// The web-view layer: one application with one window holding one web view, an asset
// scheme, a bridge from page scripts to the host, and a script injected into the app's own
// pages. Shared code sees only this header; a backend (webkitgtk.*.cpp) implements it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant::host::platform {

/// What the application says about itself (the About item, the automation session).
struct AppIdentity {
  std::string productName;
  std::string version;  // "4.3.0"
  int major = 0, minor = 0, patch = 0;
  std::string description;
  std::string identifier;  // "com.pelorant.desktop"
};

/// The window's settings, in logical pixels.
struct WindowSettings {
  std::string label;
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool fullscreen = false;
  bool maximized = false;
  bool alwaysOnTop = false;
  bool skipTaskbar = false;
};

struct SchemeRequest {
  std::string method;
  std::string uri;
};

struct SchemeResponse {
  int status = 200;
  std::string reason = "OK";
  std::string mimeType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Answers one bridge message: exactly once, on the main thread.
using BridgeReply = std::function<void(bool ok, std::string text)>;

struct WebViewSettings {
  /// The app's own scheme and origin ("pelorant", "pelorant://localhost"); only pages of
  /// this origin get the injected script and may use the bridge.
  std::string scheme;
  std::string trustedOrigin;
  std::string startUrl;
  /// Serves a request to the scheme, on the main thread.
  std::function<SchemeResponse(const SchemeRequest&)> serve;
  /// The bridge: page scripts post text messages under this name and get a Promise.
  std::string bridgeName;
  std::function<void(std::string message, BridgeReply reply)> onMessage;
  /// Injected at document start, before the page's own scripts.
  std::string initScript;
  /// Called when the web view starts loading a new document (page state is gone).
  std::function<void()> onPageLoadStarted;
  /// Where the web view keeps local storage, IndexedDB and its caches.
  std::filesystem::path dataDirectory;
  std::filesystem::path cacheDirectory;
  /// Lets a WebDriver session drive the web view (tests only).
  bool automation = false;
};

/// A snapshot of the window's state (sizes and positions in physical pixels).
struct WindowState {
  std::string title;
  std::string theme;  // "light", "dark" or empty when unknown
  double scaleFactor = 1;
  int innerWidth = 0, innerHeight = 0, outerWidth = 0, outerHeight = 0;
  int innerX = 0, innerY = 0, outerX = 0, outerY = 0;
  int viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
  bool enabled = true, focused = false, visible = false, decorated = true, resizable = true;
  bool maximizable = true, minimizable = true, closable = true;
  bool maximized = false, minimized = false, fullscreen = false, alwaysOnTop = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  /// Runs `script` in the current page (main thread only).
  virtual void runScript(std::string_view script) = 0;
  virtual WindowState state() const = 0;
  virtual void toggleMaximize() = 0;
};

struct AppSettings {
  AppIdentity identity;
  WindowSettings window;
  WebViewSettings webView;
};

class Application {
 public:
  virtual ~Application() = default;
  /// Creates the window, then calls `onWindowCreated` once on the main thread with the
  /// event loop running; returns when the window has closed. Throws HostError when the
  /// framework fails.
  virtual void run(AppSettings settings, std::function<void(Window&)> onWindowCreated) = 0;
  /// Runs `task` on the main thread soon. Any thread may call it.
  virtual void post(std::function<void()> task) = 0;
  /// The web view's engine and version, e.g. "WebKitGTK 2.50.6".
  virtual std::string frameworkVersion() const = 0;
};

/// This platform's application. Throws HostError when it cannot start (no display, ...).
std::unique_ptr<Application> createApplication(int& argc, char**& argv);

}  // namespace pelorant::host::platform
