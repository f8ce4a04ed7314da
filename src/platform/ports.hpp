#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace pelorant::host::platform {

/// Every process (other than this one) with a TCP endpoint on `port`, listening on it or
/// connected to it, as far as this user may see them.
std::vector<pid_t> processesOnTcpPort(std::uint16_t port);

/// Sends SIGKILL to each of processesOnTcpPort(port). Every failure is ignored: a process
/// that is already gone, one that belongs to someone else, a /proc that cannot be read.
void freeTcpPort(std::uint16_t port);

}  // namespace pelorant::host::platform
