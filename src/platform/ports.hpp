#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace pelorant::host::platform {

/// Every process (other than this one) with a TCP endpoint on `port`, listening on it or
/// connected to it, as far as this user may see them.
std::vector<pid_t> processesOnTcpPort(std::uint16_t port);

/// Which of the processes found may be killed; empty means all of them. Tests narrow it to
/// their own children, because other programs on the machine may hold the same port numbers.
using KillFilter = std::function<bool(pid_t)>;

/// Sends SIGKILL to each of processesOnTcpPort(port) that `mayKill` allows. Every failure is
/// ignored: a process that is already gone, one that belongs to someone else, a /proc that
/// cannot be read.
void freeTcpPort(std::uint16_t port, const KillFilter& mayKill = {});

}  // namespace pelorant::host::platform
