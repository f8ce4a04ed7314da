#include "commands/open_url/open_url.hpp"

namespace pelorant::host::commands {

void addOpenUrl(bridge::Dispatcher& dispatcher, WorkerPool& workers, std::function<void(const std::string&)> open) {
  dispatcher.addCommand("open_url", [&workers, open = std::move(open)](const bridge::Call& call,
                                                                        const bridge::Responder& responder) {
    std::string url = call.string("url");
    // The same addresses the opener facility may hand to the system: a page script cannot
    // use this command to open files or launch other URL handlers.
    if (!bridge::openableAddress(url)) throw HostError(bridge::notOpenable("open_url", url));
    workers.submit([open, url = std::move(url), responder] {
      try {
        open(url);
        responder.succeed("null");
      } catch (const std::exception& error) {
        responder.fail(error.what());
      }
    });
  });
}

}  // namespace pelorant::host::commands
