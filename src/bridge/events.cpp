/*
 * Keeps a map from listener id to event name and delivers an emission by running one script in the
 * page, which receives the ids of all matching listeners at once. The map has no lock, so its
 * users must stay on one thread.
 */
#include "bridge/events.hpp"

#include "bridge/call.hpp"

#include <cctype>

namespace pelorant::host::bridge {

EventHub::EventHub(RunScript run) : run_(std::move(run)) {}

std::int64_t EventHub::listen(std::string event) {
  // Ids keep counting up even after clear, so an old id cannot come to mean a newer listener.
  const std::int64_t id = next_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

bool EventHub::unlisten(std::string_view event, std::int64_t id) {
  const auto it = listeners_.find(id);
  // The id alone is not enough: it must have been registered for this same event, or nothing is
  // removed.
  if (it == listeners_.end() || it->second != event) return false;
  listeners_.erase(it);
  return true;
}

// With listeners 1 and 4 on the event, the script's second argument is [1,4]. The event name is
// quoted as JSON here, but the payload goes in as it stands and must already be JSON text. No
// script runs when nobody listens.
void EventHub::emit(std::string_view event, std::string_view payloadJson) {
  std::string ids;
  for (const auto& [id, name] : listeners_) {
    if (name != event) continue;
    if (!ids.empty()) ids += ',';
    ids += std::to_string(id);
  }
  if (ids.empty()) return;
  // The injected runtime defines the receiver; a page without it ignores the event.
  run_("window.__PELORANT_HOST_DELIVER__ && window.__PELORANT_HOST_DELIVER__(" + jsonText(event) + ", [" + ids +
       "], " + std::string(payloadJson) + ");");
}

void EventHub::clear() { listeners_.clear(); }

bool validEventName(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != ':' && c != '/' && c != '.') {
      return false;
    }
  }
  return true;
}

}  // namespace pelorant::host::bridge
