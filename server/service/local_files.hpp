#pragma once
// Reading the user's source files for the AI chat: one text file, or the list of text files
// under a folder. Only text comes back, bounded in size; a scan skips version-control and
// dependency folders and binary files, and stops at a depth and a count.
// Failures are RequestError with a message that names the path.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorant::service {

struct FileLimits {
  std::size_t maxFileBytes = 1u << 20;  // a larger file is refused, and left out of scans
  std::size_t maxScanFiles = 500;
  int maxScanDepth = 8;                 // folders below the scanned one
};

/// {"content": text} of an absolute path ("~/" means the home folder).
std::string readLocalFile(std::string_view path, const FileLimits& limits = {});
/// {"files": [absolute paths], "truncated": bool} of the text files under a folder: each
/// folder's own files in name order, then its subfolders' in name order.
std::string scanLocalFolder(std::string_view path, const FileLimits& limits = {});

}  // namespace pelorant::service
