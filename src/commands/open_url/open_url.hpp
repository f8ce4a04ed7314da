#pragma once
// open_url {url}: hands an address to the system opener, which opens it with the default
// handler for its kind (web addresses in the browser). Runs on a worker thread and answers
// null as soon as the opener has started.

#include "bridge/dispatcher.hpp"
#include "common/worker_pool.hpp"

#include <functional>
#include <string>

namespace pelorant::host::commands {

/// `open` starts the opener for one address (platform::openWithSystem in the app).
void addOpenUrl(bridge::Dispatcher& dispatcher, WorkerPool& workers,
                std::function<void(const std::string&)> open);

}  // namespace pelorant::host::commands
