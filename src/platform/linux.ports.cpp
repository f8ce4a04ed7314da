// Finding the processes on a TCP port from /proc, the way `lsof -t -i tcp:PORT` does:
// the sockets come from /proc/net/tcp and tcp6, their owners from /proc/<pid>/fd.
#include "platform/ports.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace pelorant::host::platform {
namespace {

// "0100007F:0D80" -> 0x0D80
std::optional<std::uint16_t> portOf(const std::string& address) {
  // The port is the hexadecimal number after the last colon: 0D80 is 13 * 256 + 128 = 3456.
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  unsigned value = 0;
  const char* first = address.data() + colon + 1;
  const char* last = address.data() + address.size();
  auto [end, error] = std::from_chars(first, last, value, 16);
  // The whole rest must be hexadecimal digits; an empty one is an error to from_chars.
  if (error != std::errc() || end != last || value > 0xffff) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Socket inodes with a local or remote end on `port`.
void collectSockets(const char* table, std::uint16_t port, std::set<unsigned long>& inodes) {
  // A table that cannot be opened makes every getline fail, so it simply adds nothing.
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    // The inode is the tenth column; the nine before it are read as text, most of them only to
    // step over them.
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode)) {
      continue;
    }
    if (inode == 0) continue;  // TIME_WAIT and the like: no process holds them
    if (portOf(local) == port || portOf(remote) == port) inodes.insert(inode);
  }
}

// Looks through the links in the process's fd folder for one that names a wanted socket. A folder
// that cannot be opened, because the process has ended or belongs to another user, counts as
// holding none.
bool holdsSocket(pid_t pid, const std::set<unsigned long>& inodes) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[128];
    const std::string link = folder + "/" + entry->d_name;
    // readlink writes no terminating zero, so the text is built from the length it returns.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string_view text(target, static_cast<std::size_t>(n));
    // "socket:[12345]"
    if (text.size() < 10 || text.substr(0, 8) != "socket:[" || text.back() != ']') continue;
    unsigned long inode = 0;
    // Parses what lies between the eight characters of "socket:[" and the closing bracket. The
    // shortest valid target, "socket:[1]", has ten characters, hence the size check above.
    auto [end, error] = std::from_chars(text.data() + 8, text.data() + text.size() - 1, inode);
    if (error == std::errc() && end == text.data() + text.size() - 1 && inodes.count(inode) != 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::vector<pid_t> processesOnTcpPort(std::uint16_t port) {
  // Port 0 names no endpoint; every listening socket shows it as its remote port.
  if (port == 0) return {};
  // Both tables fill one set, so /proc is walked once and a process holding several matching
  // sockets is listed once.
  std::set<unsigned long> inodes;
  collectSockets("/proc/net/tcp", port, inodes);
  collectSockets("/proc/net/tcp6", port, inodes);
  std::vector<pid_t> pids;
  if (inodes.empty()) return pids;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return pids;
  // The host may itself be connected to the port; leaving it out keeps freeTcpPort from killing
  // its own process.
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    const std::string_view name(entry->d_name);
    // Only entries whose whole name is a number are processes; "self" or "net" fail here.
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end != name.data() + name.size() || pid == self) continue;
    if (holdsSocket(pid, inodes)) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

void freeTcpPort(std::uint16_t port, const KillFilter& mayKill) {
  // The list is complete before the first signal goes out, so the kills do not disturb the walk
  // through /proc.
  for (pid_t pid : processesOnTcpPort(port)) {
    if (!mayKill || mayKill(pid)) ::kill(pid, SIGKILL);
  }
}

}  // namespace pelorant::host::platform
