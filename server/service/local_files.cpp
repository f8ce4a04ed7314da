#include "service/local_files.hpp"

#include "service/errors.hpp"
#include "service/json_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace pelorant::service {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 8192;

std::string mib(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

fs::path absolutePath(std::string_view text) {
  if (text.empty()) throw badRequest("The path is empty");
  if (text.find('\0') != std::string_view::npos) throw badRequest("The path contains a NUL character");
  std::string expanded(text);
  if (expanded == "~" || expanded.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') throw badRequest("\"~\" cannot be used: the home folder is unknown");
    expanded = std::string(home) + expanded.substr(1);
  }
  fs::path path(expanded);
  if (!path.is_absolute()) throw badRequest("The path must be absolute: " + std::string(text));
  return path.lexically_normal();
}

// Is this text: no NUL bytes and well-formed UTF-8 (a sequence cut by the end of a sniffed
// prefix counts as well formed).
bool isText(std::string_view bytes, bool prefixOnly) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) return false;
    std::size_t extra;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
    } else {
      return false;
    }
    if (i + extra >= bytes.size() && extra > 0) return prefixOnly;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xc0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string readBytes(const fs::path& path, std::size_t limit, const std::string& shown) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw forbidden("Cannot read " + shown + ": permission denied");
  std::string bytes(limit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void requireExisting(const fs::path& path, const fs::file_status& status, const std::error_code& error,
                     const std::string& shown) {
  if (status.type() == fs::file_type::not_found) throw notFound("No such file or folder: " + shown);
  if (error) {
    if (error == std::errc::permission_denied) throw forbidden("Cannot read " + shown + ": permission denied");
    throw badRequest("Cannot read " + shown + ": " + error.message());
  }
  (void)path;
}

bool skippedFolder(const fs::path& name) { return name == ".git" || name == "node_modules"; }

}  // namespace

std::string readLocalFile(std::string_view text, const FileLimits& limits) {
  const fs::path path = absolutePath(text);
  const std::string shown = path.string();
  std::error_code error;
  const auto status = fs::status(path, error);
  requireExisting(path, status, error, shown);
  if (fs::is_directory(status)) throw badRequest(shown + " is a folder; scan it to list its files");
  if (!fs::is_regular_file(status)) throw badRequest(shown + " is not a regular file");
  const auto size = fs::file_size(path, error);
  if (error) throw badRequest("Cannot read " + shown + ": " + error.message());
  if (size > limits.maxFileBytes) {
    throw tooLarge(shown + " is larger than " + mib(limits.maxFileBytes) + " and is not loaded");
  }
  const std::string bytes = readBytes(path, limits.maxFileBytes, shown);
  if (!isText(bytes, false)) throw unsupportedType(shown + " is not a text file");
  JsonText out;
  out.beginObject().member("content", bytes).member("path", shown).endObject();
  return out.take();
}

std::string scanLocalFolder(std::string_view text, const FileLimits& limits) {
  const fs::path root = absolutePath(text);
  const std::string shown = root.string();
  std::error_code error;
  const auto status = fs::status(root, error);
  requireExisting(root, status, error, shown);
  if (!fs::is_directory(status)) throw badRequest(shown + " is not a folder");

  std::vector<std::string> files;
  bool truncated = false;
  // Depth-first in name order; symbolic links to folders are not followed (no cycles).
  std::vector<std::pair<fs::path, int>> pending{{root, 0}};
  while (!pending.empty() && !truncated) {
    auto [folder, depth] = pending.back();
    pending.pop_back();
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    error.clear();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    std::vector<fs::path> subfolders;
    for (const auto& entry : entries) {
      std::error_code entryError;
      if (entry.is_symlink(entryError)) {
        if (!entry.is_regular_file(entryError)) continue;
      } else if (entry.is_directory(entryError)) {
        if (!skippedFolder(entry.path().filename()) && depth < limits.maxScanDepth) subfolders.push_back(entry.path());
        continue;
      }
      if (!entry.is_regular_file(entryError)) continue;
      const auto size = entry.file_size(entryError);
      if (entryError || size > limits.maxFileBytes) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      if (!in) continue;
      std::string head(kSniffBytes, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<std::size_t>(in.gcount()));
      if (!isText(head, size > head.size())) continue;
      if (files.size() == limits.maxScanFiles) {
        truncated = true;
        break;
      }
      files.push_back(entry.path().string());
    }
    // Reverse so the first subfolder is scanned next.
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.emplace_back(*it, depth + 1);
  }

  JsonText out;
  out.beginObject().key("files").beginArray();
  for (const auto& file : files) out.string(file);
  out.endArray().member("truncated", truncated).member("path", shown).endObject();
  return out.take();
}

}  // namespace pelorant::service
