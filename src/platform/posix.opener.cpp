/*
 * Opens an address by starting the platform's own opener through spawnDetached, which searches
 * PATH for a bare name.
 */
#include "platform/opener.hpp"

#include "platform/process.hpp"

namespace pelorant::host::platform {

const char* systemOpener() {
#if defined(__APPLE__)
  return "/usr/bin/open";
#else
  return "xdg-open";
#endif
}

void openWithSystem(const std::string& address) { spawnDetached(systemOpener(), {address}); }

}  // namespace pelorant::host::platform
