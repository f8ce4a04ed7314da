// The start-up step: the port is freed of every process on it (listening or connected),
// then the sidecar starts with the version and the start-up line is printed.
#include "main/startup.hpp"
#include "platform/ports.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pelorant::host {
namespace {
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Only children of this test may be killed: other programs on the machine can hold the
// same ephemeral port numbers.
bool ownChild(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  fields >> state >> parent;
  return parent == ::getpid();
}

// A listening socket on an ephemeral port of 127.0.0.1.
int listenOnAnyPort(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) return -1;
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A child process that holds a socket: listening on a port of its own, or connected to `port`.
pid_t childWithSocket(bool listen, std::uint16_t& port) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::uint16_t own = port;
    int fd = -1;
    if (listen) {
      fd = listenOnAnyPort(own);
    } else {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(2);
    }
    if (::write(ready[1], &own, sizeof own) != sizeof own) _exit(3);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  if (::read(ready[0], &port, sizeof port) != sizeof port) port = 0;
  ::close(ready[0]);
  return pid;
}

// How a child ended: the signal that killed it, or 0 while it is still running after `ms`.
int killedBy(pid_t pid, int ms = 5000) {
  int status = 0;
  for (int waited = 0; waited < ms; waited += 10) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    ::usleep(10000);
  }
  return 0;
}

TEST(FreeTcpPort, KillsTheListenerAndEveryConnectedProcessButNotThisOne) {
  std::uint16_t port = 0;
  const pid_t listener = childWithSocket(true, port);
  ASSERT_GT(port, 0);
  std::uint16_t target = port;
  const pid_t client = childWithSocket(false, target);

  // A listener of this process on another port, and an unrelated child on yet another.
  std::uint16_t ownPort = 0;
  const int own = listenOnAnyPort(ownPort);
  std::uint16_t otherPort = 0;
  const pid_t bystander = childWithSocket(true, otherPort);

  const auto found = platform::processesOnTcpPort(port);
  EXPECT_NE(std::find(found.begin(), found.end(), listener), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), client), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), ::getpid()), found.end());

  platform::freeTcpPort(port, ownChild);
  EXPECT_EQ(killedBy(listener), SIGKILL);
  EXPECT_EQ(killedBy(client), SIGKILL);
  EXPECT_EQ(killedBy(bystander, 200), 0) << "a process on another port keeps running";

  // This process holding the port itself is spared.
  platform::freeTcpPort(ownPort, ownChild);
  ::kill(bystander, SIGKILL);
  ::waitpid(bystander, nullptr, 0);
  ::close(own);
  // Port 0 names no endpoint (every listener shows it as its remote port): nobody is found.
  EXPECT_TRUE(platform::processesOnTcpPort(0).empty());
}

TEST(StartupStep, FreesThePortWaitsAndStartsTheSidecarWithTheVersion) {
  TempDir dir;
  std::uint16_t port = 0;
  const pid_t leftover = childWithSocket(true, port);
  writeFile(dir / "desktop-server",
            "#!/bin/sh\ncat > /dev/null\nhead -c 4194304 /dev/zero\nprintf '%s' \"$PELORANT_APP_VERSION\" > " +
                (dir / "started").string() + "\n",
            0755);
  std::ostringstream out;
  const auto start = std::chrono::steady_clock::now();
  runStartupStep({port, std::chrono::milliseconds(300), dir / "desktop-server", "4.3.0", ownChild}, out);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(out.str(), "Desktop server sidecar started (v4.3.0)\n");
  EXPECT_EQ(killedBy(leftover), SIGKILL);
  // The sidecar reads end-of-file at once and its output is drained, so it gets to the end.
  ASSERT_TRUE(testing::eventually([&] { return readFile(dir / "started") == "4.3.0"; }));
}

TEST(StartupStep, AMissingSidecarEndsWithItsText) {
  TempDir dir;
  std::ostringstream out;
  try {
    runStartupStep({0, std::chrono::milliseconds(0), dir / "desktop-server", "4.3.0", ownChild}, out);
    FAIL();
  } catch (const HostError& error) {
    EXPECT_EQ(std::string(error.what()),
              "failed to spawn desktop-server sidecar: " + (dir / "desktop-server").string() + ": No such file or directory");
  }
  EXPECT_EQ(out.str(), "");
}

TEST(StartupStep, TheSidecarLivesBesideTheExecutable) {
  const auto sidecar = bundledSidecar();
  EXPECT_EQ(sidecar.filename(), "desktop-server");
  EXPECT_TRUE(std::filesystem::exists(sidecar.parent_path() / "host_tests"));
}

}  // namespace
}  // namespace pelorant::host
