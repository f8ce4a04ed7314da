// Paths as page scripts work with them (POSIX rules, the way Node's path module answers),
// and the folders the app uses.
#include "bridge/call.hpp"
#include "facilities/facilities.hpp"
#include "platform/dirs.hpp"

#include <unistd.h>

#include <vector>

namespace pelorant::host::facilities {
namespace {

// Resolves "." and ".." and repeated slashes; keeps a leading "/" and a trailing one.
std::string normalize(std::string_view path) {
  // An empty path means the current folder, and the test must come first because front() and
  // back() need at least one character.
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." removes the part before it, unless that is itself a kept "..". With nothing to
      // remove, a relative path keeps the ".." and an absolute one drops it, as nothing lies above
      // the root: "../a/.." gives "..", while "/a/../../b/" gives "/b/".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) return absolute ? "/" : ".";
  // For the root, out is already "/", and a second slash would make it "//".
  if (trailing && out != "/") out += '/';
  return out;
}

// The size test keeps one character, so "///" becomes "/" and not an empty string.
std::string stripTrailing(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Trailing slashes go first, so "/a/b/" answers "/a". The second strip is for repeated slashes in
// the middle: "a//b" is cut to "a/" and then to "a". A path with no slash left answers ".".
std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const std::string trimmed = stripTrailing(path);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return stripTrailing(trimmed.substr(0, slash));
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string name = stripTrailing(path);
  if (name == "/") return "";
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  // The name must be longer than ext, so ".txt" with ext ".txt" stays whole, while "/a/b.txt/"
  // with ".txt" gives "b".
  if (!ext.empty() && name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext) {
    name.resize(name.size() - ext.size());
  }
  return name;
}

// Works on the last part alone, so a dot in a folder name does not count: "/a.b/c" has no
// extension. A dot in first place marks a hidden file and gives "" for ".profile"; "a.tar.gz"
// gives ".gz".
std::string extname(std::string_view path) {
  const std::string name = basename(path, "");
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

// An absolute part does not start the path again, unlike in resolve(): "a" and "/b" become "a//b",
// which normalize() turns into "a/b". With no parts, or only empty ones, the answer is ".".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string workingFolder() {
  std::vector<char> buffer(4096);
  // ERANGE means that the path did not fit, so the buffer doubles and the call is repeated; other
  // errors are thrown.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) throw systemError("Could not read the working folder", errno);
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Goes from left to right, and an absolute part discards what came before: "/a", "b", "/c", "../d"
// builds "/c/../d" and answers "/d". The working folder is read only when the result is still
// relative or empty. The answer has no trailing slash, except for the root itself.
std::string resolve(const std::vector<std::string>& parts) {
  std::string path;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    path = part.front() == '/' ? part : (path.empty() ? part : path + "/" + part);
  }
  if (path.empty() || path.front() != '/') path = workingFolder() + (path.empty() ? "" : "/" + path);
  return stripTrailing(normalize(path));
}

std::filesystem::path folder(std::string_view name, const std::string& identifier) {
  if (name == "home") {
    auto home = platform::homeDirectory();
    if (!home) throw HostError("Could not resolve home directory");
    return *home;
  }
  if (name == "temp") return platform::tempDirectory();
  if (name == "data") return platform::dataDirectory();
  if (name == "config") return platform::configDirectory();
  if (name == "cache") return platform::cacheDirectory();
  if (name == "appData") return platform::appDataDirectory(identifier);
  if (name == "appLocalData") return platform::appLocalDataDirectory(identifier);
  if (name == "appConfig") return platform::appConfigDirectory(identifier);
  if (name == "appCache") return platform::appCacheDirectory(identifier);
  throw HostError("path:resolve_directory: unknown folder \"" + std::string(name) +
                  "\" (home, temp, data, config, cache, appData, appLocalData, appConfig, appCache)");
}

}  // namespace

void addPathOperations(bridge::Dispatcher& dispatcher, FacilityContext& context) {
  using bridge::Call;
  using bridge::Responder;
  using bridge::jsonText;
  dispatcher.addOperation("path:resolve_directory", [&context](const Call& call, const Responder& r) {
    std::string base = folder(call.string("directory"), context.identity.identifier).string();
    const auto rest = call.optionalString("path");
    // Without a "path" the folder is answered just as the platform gave it, not normalized.
    r.succeed(jsonText(rest && !rest->empty() ? resolve({base, *rest}) : base));
  });
  dispatcher.addOperation("path:resolve", [](const Call& call, const Responder& r) {
    r.succeed(jsonText(resolve(call.strings("paths", true))));
  });
  dispatcher.addOperation("path:normalize", [](const Call& call, const Responder& r) {
    r.succeed(jsonText(normalize(call.string("path"))));
  });
  dispatcher.addOperation("path:join", [](const Call& call, const Responder& r) {
    r.succeed(jsonText(join(call.strings("paths", true))));
  });
  dispatcher.addOperation("path:dirname", [](const Call& call, const Responder& r) {
    r.succeed(jsonText(dirname(call.string("path"))));
  });
  dispatcher.addOperation("path:basename", [](const Call& call, const Responder& r) {
    r.succeed(jsonText(basename(call.string("path"), call.optionalString("ext").value_or(""))));
  });
  dispatcher.addOperation("path:extname", [](const Call& call, const Responder& r) {
    r.succeed(jsonText(extname(call.string("path"))));
  });
  dispatcher.addOperation("path:is_absolute", [](const Call& call, const Responder& r) {
    const std::string path = call.string("path");
    // The empty test guards front(), which needs a character; an empty path is not absolute.
    r.succeed(!path.empty() && path.front() == '/' ? "true" : "false");
  });
}

}  // namespace pelorant::host::facilities
