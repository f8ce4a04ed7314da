/*
 * Registers operations that answer with fixed facts about the app. The values are copied out of
 * the context at registration, so later changes to it do not show in the answers.
 */
#include "bridge/call.hpp"
#include "facilities/facilities.hpp"

namespace pelorant::host::facilities {

void addAppOperations(bridge::Dispatcher& dispatcher, FacilityContext& context) {
  const auto text = [&dispatcher](const char* name, std::string value) {
    dispatcher.addOperation(name, [value = bridge::jsonText(value)](const bridge::Call&, const bridge::Responder& r) {
      r.succeed(value);
    });
  };
  text("app:name", context.identity.productName);
  text("app:version", context.identity.version);
  text("app:identifier", context.identity.identifier);
  text("app:framework_version", context.frameworkVersion);
  dispatcher.addOperation("app:bundle_type", [type = context.bundleType](const bridge::Call&, const bridge::Responder& r) {
    // Without a bundle type the page gets JSON null, not an empty string.
    r.succeed(type ? bridge::jsonText(*type) : "null");
  });
}

}  // namespace pelorant::host::facilities
