#pragma once
// Reading and replacing whole files without ever leaving a half-written one behind.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelorant::host {

/// The file's bytes, or nothing when it does not exist. Throws HostError ("Could not read
/// <path>: <reason>") for every other failure (permissions, a folder in its place, ...).
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);

/// Where a write to `path` has to land so that a symbolic link at `path` stays a link: the
/// end of its chain of links (relative targets resolved against each link's folder).
std::filesystem::path writeTarget(const std::filesystem::path& path);

/// Replaces the file at `path` (following symbolic links, see writeTarget) with `contents`:
/// written to a temporary file in the same folder, flushed, then renamed over the old one,
/// so a crash or a full disk leaves either the old file or the new one, never a mix.
/// `mode`: the new file's permission bits; when absent, those of the file it replaces, or
/// 0666 less the umask for a new file. The folder must exist. Throws HostError.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         std::optional<mode_t> mode = std::nullopt);

/// Creates `folder` and any missing parents with `mode` (less the umask). Throws HostError.
void createFolders(const std::filesystem::path& folder, mode_t mode = 0777);

}  // namespace pelorant::host
