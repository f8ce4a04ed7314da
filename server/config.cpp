/*
 * Builds the server's configuration from the command line first and the environment second. Flags
 * overwrite defaults already present in the Config, and each number is checked against its range
 * before it is stored. Environment values are then filled in, with an empty variable treated like
 * an unset one. Anything unusable is thrown as std::invalid_argument with a message that names the
 * flag or variable concerned.
 */
#include "config.hpp"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace pelorant {

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Both bounds are inclusive. The whole text must be consumed, so "80x" is refused because parsing
// stops before its end; empty text, a leading space or plus sign, and values too large for long
// are refused too.
long number(const std::string& flag, const std::string& text, long low, long high) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    throw std::invalid_argument(flag + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) +
                                ", not \"" + text + "\"");
  }
  return value;
}

std::filesystem::path defaultDataDir() {
  const std::string home = env("HOME");
#ifdef __APPLE__
  if (home.empty()) throw std::invalid_argument("HOME is not set; set PELORANT_DATA_DIR");
  return std::filesystem::path(home) / "Library" / "Application Support" / "com.pelorant.desktop";
#else
  const std::string xdg = env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over in favour of HOME, as it would make the folder depend
  // on the directory the server was started in.
  if (!xdg.empty() && std::filesystem::path(xdg).is_absolute()) {
    return std::filesystem::path(xdg) / "com.pelorant.desktop";
  }
  if (home.empty()) throw std::invalid_argument("HOME is not set; set PELORANT_DATA_DIR");
  return std::filesystem::path(home) / ".local" / "share" / "com.pelorant.desktop";
#endif
}

}  // namespace

std::string usage() {
  return "usage: desktop-server [--port N] [--heartbeat-ms N] [--header-timeout-ms N] [--forward-timeout-ms N]\n"
         "                      [--max-body-bytes N] [--log-requests]\n"
         "\n"
         "Serves Pelorant's projects on http://localhost:N (default 3456).\n"
         "  --port N                port to listen on, 0 for any free port (printed at start)\n"
         "  --heartbeat-ms N        interval of the event streams' keep-alive comments (default 15000)\n"
         "  --header-timeout-ms N   time for a request's headers to arrive, idle time included (default 10000)\n"
         "  --forward-timeout-ms N  time for a model server's whole answer (default 30000 for the model\n"
         "                          list, 150000 for a chat turn)\n"
         "  --max-body-bytes N      largest request body, and largest project (default 33554432, 32 MiB)\n"
         "  --log-requests          print each request (method, path, status) on standard error\n"
         "\n"
         "Environment:\n"
         "  PELORANT_DATA_DIR         folder of the database (default: the user's data folder)\n"
         "  PELORANT_APP_VERSION      version reported by /health (default 0.0.0)\n"
         "  PELORANT_ALLOWED_ORIGINS  further origins allowed to call the server, comma-separated\n";
}

// Arguments are read left to right, so a repeated flag takes its last value. --help only sets a
// flag and reading goes on, so a bad option after it still throws.
Config readConfig(const std::vector<std::string>& args) {
  Config config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i onto the value so that the loop does not read it as an option. It takes whatever
    // comes next: in "--port --help" the second word becomes the port's text and is refused by
    // number.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--help" || arg == "-h") {
      config.help = true;
    } else if (arg == "--port") {
      config.server.port = static_cast<int>(number(arg, value(), 0, 65535));
    } else if (arg == "--heartbeat-ms") {
      config.server.heartbeat = std::chrono::milliseconds(number(arg, value(), 10, 3'600'000));
    } else if (arg == "--header-timeout-ms") {
      config.server.headerDeadline = std::chrono::milliseconds(number(arg, value(), 10, 3'600'000));
    } else if (arg == "--forward-timeout-ms") {
      // One flag sets both limits; without it the model list and the chat turn keep their separate
      // defaults.
      const std::chrono::milliseconds whole(number(arg, value(), 10, 3'600'000));
      config.server.forwardLimits.tagsWhole = whole;
      config.server.forwardLimits.chatWhole = whole;
    } else if (arg == "--max-body-bytes") {
      // The upper bound of 1 GiB fits a long even where that has 32 bits.
      config.server.maxBodyBytes = static_cast<std::size_t>(number(arg, value(), 1024, 1L << 30));
    } else if (arg == "--log-requests") {
      config.server.logRequests = true;
    } else {
      throw std::invalid_argument("unknown option \"" + arg + "\" (see --help)");
    }
  }
  const std::string version = env("PELORANT_APP_VERSION");
  config.server.version = version.empty() ? "0.0.0" : version;
  config.server.allowedOrigins = http::allowedOrigins(env("PELORANT_ALLOWED_ORIGINS"));
  const std::string dataDir = env("PELORANT_DATA_DIR");
  // The default folder is worked out only when no folder is given, so a missing HOME does no harm
  // if PELORANT_DATA_DIR is set.
  config.dataDir = dataDir.empty() ? defaultDataDir() : std::filesystem::path(dataDir);
  return config;
}

}  // namespace pelorant
