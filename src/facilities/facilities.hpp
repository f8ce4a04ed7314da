#pragma once
// The facility operations page scripts may call through the bridge (each one still passes
// the window's permission set). Each adds its operations to the dispatcher.

#include "bridge/dispatcher.hpp"
#include "facilities/facility_context.hpp"

namespace pelorant::host::facilities {

/// app:name, app:version, app:identifier, app:framework_version, app:bundle_type.
void addAppOperations(bridge::Dispatcher& dispatcher, FacilityContext& context);
/// event:listen, event:unlisten, event:emit, event:emit_to.
void addEventOperations(bridge::Dispatcher& dispatcher, FacilityContext& context);
/// window:* queries and window:toggle_maximize; webview:all, webview:position, webview:size.
void addWindowOperations(bridge::Dispatcher& dispatcher, FacilityContext& context);
/// path:*.
void addPathOperations(bridge::Dispatcher& dispatcher, FacilityContext& context);
/// process:execute, process:spawn.
void addProcessOperations(bridge::Dispatcher& dispatcher, FacilityContext& context);
/// opener:open_url.
void addOpenerOperations(bridge::Dispatcher& dispatcher, FacilityContext& context);

}  // namespace pelorant::host::facilities
