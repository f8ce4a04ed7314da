/*
 * Lets page scripts subscribe to, leave and raise events in the shared EventHub. Event names pass
 * through eventName before they reach the hub. The handlers keep references to the hub or the
 * context, so both must outlive the dispatcher's use of them.
 */
#include "bridge/call.hpp"
#include "facilities/facilities.hpp"

namespace pelorant::host::facilities {
namespace {

std::string eventName(const bridge::Call& call) {
  std::string event = call.string("event");
  if (!bridge::validEventName(event)) {
    throw call.badArgument("event", "1 to 128 letters, digits, \"-\", \"_\", \":\", \"/\" or \".\"");
  }
  return event;
}

std::string payloadOf(const bridge::Call& call) {
  // A call without a payload is emitted with null.
  const Json* payload = call.value("payload");
  return payload == nullptr ? "null" : bridge::jsonText(*payload);
}

}  // namespace

void addEventOperations(bridge::Dispatcher& dispatcher, FacilityContext& context) {
  bridge::EventHub& events = context.events;
  dispatcher.addOperation("event:listen", [&events](const bridge::Call& call, const bridge::Responder& r) {
    // The page hands this number back as "id" to event:unlisten; its digits are already valid
    // JSON.
    r.succeed(std::to_string(events.listen(eventName(call))));
  });
  dispatcher.addOperation("event:unlisten", [&events](const bridge::Call& call, const bridge::Responder& r) {
    events.unlisten(eventName(call), call.integer("id"));
    r.succeed("null");
  });
  dispatcher.addOperation("event:emit", [&events](const bridge::Call& call, const bridge::Responder& r) {
    const std::string event = eventName(call);
    // The caller is answered before listeners are notified. The name is checked earlier still,
    // because Responder ignores any answer after the first.
    r.succeed("null");
    events.emit(event, payloadOf(call));
  });
  dispatcher.addOperation("event:emit_to", [&context](const bridge::Call& call, const bridge::Responder& r) {
    const std::string target = call.string("target");
    const std::string event = eventName(call);
    // The window is looked up on each call, as it may not exist yet at registration.
    platform::Window* window = context.window();
    if (window == nullptr || window->label() != target) {
      throw HostError("event:emit_to: there is no window \"" + target + "\"");
    }
    r.succeed("null");
    context.events.emit(event, payloadOf(call));
  });
}

}  // namespace pelorant::host::facilities
