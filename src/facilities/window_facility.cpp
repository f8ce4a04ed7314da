/*
 * Answers page scripts' questions about the app's window and its web view. Most operations are
 * made by one helper that pairs a name with a small function turning the window's state into JSON
 * text; the rest give the window's label or toggle its maximized state. The window is looked up on
 * each call and not at registration, as it may not exist yet, and a call that comes too early gets
 * an error.
 */
#include "bridge/call.hpp"
#include "facilities/facilities.hpp"

#include <cmath>

namespace pelorant::host::facilities {
namespace {

// Builds the JSON by hand, which is enough as only integers go in: 1400 and 900 give
// {"width":1400,"height":900}.
std::string size(int width, int height) {
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string position(int x, int y) { return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}"; }

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

void addWindowOperations(bridge::Dispatcher& dispatcher, FacilityContext& context) {
  // Each query reads one field of the window's state.
  const auto query = [&dispatcher, &context](const char* name, std::string (*answer)(const platform::WindowState&)) {
    // dispatcher is needed only while registering, so the stored handler does not capture it. name
    // is kept as a bare pointer, so it must be a string literal or live as long. answer is a plain
    // function pointer, so the functions passed below cannot capture anything.
    dispatcher.addOperation(name, [&context, name, answer](const bridge::Call&, const bridge::Responder& r) {
      platform::Window* window = context.window();
      if (window == nullptr) throw HostError(std::string(name) + ": the window does not exist yet");
      // The state is asked for anew on each call; nothing is kept between queries.
      r.succeed(answer(window->state()));
    });
  };
  using State = platform::WindowState;
  query("window:title", [](const State& s) { return bridge::jsonText(s.title); });
  // An empty theme is answered as null, not as an empty string.
  query("window:theme", [](const State& s) { return s.theme.empty() ? std::string("null") : bridge::jsonText(s.theme); });
  // Goes through the JSON writer because std::to_string would write 1.5 as 1.500000.
  query("window:scale_factor", [](const State& s) { return writeJson(jsNumber(s.scaleFactor)); });
  query("window:inner_size", [](const State& s) { return size(s.innerWidth, s.innerHeight); });
  query("window:outer_size", [](const State& s) { return size(s.outerWidth, s.outerHeight); });
  query("window:inner_position", [](const State& s) { return position(s.innerX, s.innerY); });
  query("window:outer_position", [](const State& s) { return position(s.outerX, s.outerY); });
  query("window:is_enabled", [](const State& s) { return flag(s.enabled); });
  query("window:is_focused", [](const State& s) { return flag(s.focused); });
  query("window:is_visible", [](const State& s) { return flag(s.visible); });
  query("window:is_decorated", [](const State& s) { return flag(s.decorated); });
  query("window:is_resizable", [](const State& s) { return flag(s.resizable); });
  query("window:is_maximizable", [](const State& s) { return flag(s.maximizable); });
  query("window:is_minimizable", [](const State& s) { return flag(s.minimizable); });
  query("window:is_closable", [](const State& s) { return flag(s.closable); });
  query("window:is_maximized", [](const State& s) { return flag(s.maximized); });
  query("window:is_minimized", [](const State& s) { return flag(s.minimized); });
  query("window:is_fullscreen", [](const State& s) { return flag(s.fullscreen); });
  query("window:is_always_on_top", [](const State& s) { return flag(s.alwaysOnTop); });
  query("webview:position", [](const State& s) { return position(s.viewX, s.viewY); });
  query("webview:size", [](const State& s) { return size(s.viewWidth, s.viewHeight); });

  // Captured by value in the three handlers below, as this local is gone when they run. Its error
  // does not name the operation, unlike the one in query.
  const auto label = [&context]() -> std::string {
    platform::Window* window = context.window();
    if (window == nullptr) throw HostError("the window does not exist yet");
    return window->label();
  };
  dispatcher.addOperation("window:current", [label](const bridge::Call&, const bridge::Responder& r) {
    r.succeed("{\"label\":" + bridge::jsonText(label()) + "}");
  });
  dispatcher.addOperation("window:all", [label](const bridge::Call&, const bridge::Responder& r) {
    // The host has one window, so the list has exactly one entry.
    r.succeed("[{\"label\":" + bridge::jsonText(label()) + "}]");
  });
  dispatcher.addOperation("webview:all", [label](const bridge::Call&, const bridge::Responder& r) {
    const std::string name = bridge::jsonText(label());
    // The web view goes by its window's label, so the same text fills both members.
    r.succeed("[{\"label\":" + name + ",\"windowLabel\":" + name + "}]");
  });
  dispatcher.addOperation("window:toggle_maximize", [&context](const bridge::Call&, const bridge::Responder& r) {
    platform::Window* window = context.window();
    if (window == nullptr) throw HostError("window:toggle_maximize: the window does not exist yet");
    window->toggleMaximize();
    // The answer does not tell the new state; a page that needs it asks window:is_maximized.
    r.succeed("null");
  });
}

}  // namespace pelorant::host::facilities
