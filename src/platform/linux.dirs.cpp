// The user's folders on Linux, after the XDG base directory conventions.
#include "platform/dirs.hpp"

#include "common/host_error.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pelorant::host::platform {
namespace fs = std::filesystem;

namespace {

fs::path requireHome() {
  auto home = homeDirectory();
  if (!home) throw HostError("Could not resolve home directory");
  return *home;
}

// $NAME when it holds an absolute path, else home / fallback.
fs::path xdg(const char* name, const char* fallback) {
  // A relative value counts as unset: XDG_DATA_HOME=data still gives ~/.local/share.
  const char* value = std::getenv(name);
  if (value != nullptr && value[0] == '/') return value;
  // The home folder is looked up only here, so an absolute variable works for a user who has none.
  return requireHome() / fallback;
}

}  // namespace

std::optional<fs::path> homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return fs::path(home);
  // sysconf answers -1 when the system states no limit; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an account entry is no error to getpwuid_r: it returns 0 and leaves `found`
  // null, so both are checked. The strings of the entry lie in `buffer`, and the returned path
  // copies them before it goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

fs::path dataDirectory() { return xdg("XDG_DATA_HOME", ".local/share"); }
fs::path configDirectory() { return xdg("XDG_CONFIG_HOME", ".config"); }
fs::path cacheDirectory() { return xdg("XDG_CACHE_HOME", ".cache"); }

// Needs no home folder, so unlike the other folders it does not throw for lack of one.
fs::path tempDirectory() {
  const char* value = std::getenv("TMPDIR");
  return value != nullptr && value[0] == '/' ? fs::path(value) : fs::path("/tmp");
}

fs::path appDataDirectory(std::string_view identifier) { return dataDirectory() / identifier; }
// Linux gets no separate local folder: this is the same path as appDataDirectory.
fs::path appLocalDataDirectory(std::string_view identifier) { return dataDirectory() / identifier; }
fs::path appConfigDirectory(std::string_view identifier) { return configDirectory() / identifier; }
fs::path appCacheDirectory(std::string_view identifier) { return cacheDirectory() / identifier; }

}  // namespace pelorant::host::platform
