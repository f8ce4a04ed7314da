#pragma once
// Host events: pages listen by name, the host (or a page) emits with a JSON payload, and
// each emission is delivered to the listening page by a script run in it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pelorant::host::bridge {

class EventHub {
 public:
  /// Runs a script in the page (main thread).
  using RunScript = std::function<void(const std::string& script)>;

  explicit EventHub(RunScript run);

  /// A new listener for `event`; answers its id. Main thread only, as are the others.
  std::int64_t listen(std::string event);
  /// Answers whether listener `id` of `event` existed.
  bool unlisten(std::string_view event, std::int64_t id);
  /// Delivers `event` with `payloadJson` (JSON text) to every listener of it.
  void emit(std::string_view event, std::string_view payloadJson);
  /// The page went away: its listeners with it.
  void clear();

 private:
  RunScript run_;
  std::map<std::int64_t, std::string> listeners_;
  std::int64_t next_ = 1;
};

/// Event names: 1 to 128 letters, digits, "-", "_", ":", "/" or ".".
bool validEventName(std::string_view name);

}  // namespace pelorant::host::bridge
