#pragma once

#include <string>

namespace pelorant::host::platform {

/// The program that opens an address with the user's default handler ("xdg-open" on
/// Linux, "open" on macOS).
const char* systemOpener();

/// Hands `address` to the system opener as its one argument (no shell), detached: answers
/// once the opener has started, without waiting for it. Throws HostError when it cannot
/// be started.
void openWithSystem(const std::string& address);

}  // namespace pelorant::host::platform
