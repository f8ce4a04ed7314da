#pragma once
// The user's folders as this platform names them.

#include <filesystem>
#include <optional>
#include <string_view>

namespace pelorant::host::platform {

/// $HOME when set and not empty, else the home folder of the user's account, else nothing.
std::optional<std::filesystem::path> homeDirectory();

/// The folders of the user (data, config, cache) and the temporary folder. Throw HostError
/// when there is no home folder to derive them from.
std::filesystem::path dataDirectory();
std::filesystem::path configDirectory();
std::filesystem::path cacheDirectory();
std::filesystem::path tempDirectory();

/// The app's own folders: the user's folder followed by the app's identifier.
std::filesystem::path appDataDirectory(std::string_view identifier);
std::filesystem::path appConfigDirectory(std::string_view identifier);
std::filesystem::path appCacheDirectory(std::string_view identifier);
std::filesystem::path appLocalDataDirectory(std::string_view identifier);

}  // namespace pelorant::host::platform
