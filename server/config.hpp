#pragma once
// How the server is started: its command line and environment.
//
//   desktop-server [--port N] [--heartbeat-ms N] [--header-timeout-ms N] [--forward-timeout-ms N]
//                  [--max-body-bytes N] [--log-requests]
//
//   PELORANT_DATA_DIR          the folder of the database (default: the user's data folder,
//                              $XDG_DATA_HOME/com.pelorant.desktop or
//                              ~/.local/share/com.pelorant.desktop on Linux,
//                              ~/Library/Application Support/com.pelorant.desktop on macOS)
//   PELORANT_APP_VERSION       the version /health reports (default 0.0.0)
//   PELORANT_ALLOWED_ORIGINS   further origins allowed to call the server, comma-separated

#include "http/server.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace pelorant {

struct Config {
  http::ServerOptions server;
  std::filesystem::path dataDir;
  bool help = false;
};

/// Reads the command line and the environment. Throws std::invalid_argument with a message
/// for people when either is wrong.
Config readConfig(const std::vector<std::string>& args);

/// The usage text of --help.
std::string usage();

}  // namespace pelorant
