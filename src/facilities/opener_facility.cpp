#include "bridge/call.hpp"
#include "facilities/facilities.hpp"
#include "platform/opener.hpp"

namespace pelorant::host::facilities {

void addOpenerOperations(bridge::Dispatcher& dispatcher, FacilityContext& context) {
  // The permission set has already held "url" to http, https, mailto and tel addresses.
  dispatcher.addOperation("opener:open_url", [&context](const bridge::Call& call, const bridge::Responder& r) {
    context.workers.submit([url = call.string("url"), r] {
      try {
        platform::openWithSystem(url);
        r.succeed("null");
      } catch (const std::exception& error) {
        r.fail(error.what());
      }
    });
  });
}

}  // namespace pelorant::host::facilities
