#pragma once
// Reading the user's source files for the AI chat: one text file, or the list of text files
// under a folder. Only text comes back (well-formed UTF-8 without NUL), bounded in size; a
// scan skips version-control and dependency folders and binary files, and stops at a depth
// and a count. Only regular files of ordinary file systems are read, opened so that opening
// never waits, and a read that takes too long is given up: the system's own files under
// /proc, /sys and /dev (endless, blocking or the kernel's) are refused outright.
// Failures are RequestError with a message that names the path.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace pelorant::service {

struct FileLimits {
  std::size_t maxFileBytes = 1u << 20;  // a larger file is refused, and left out of scans
  std::size_t maxScanFiles = 500;
  int maxScanDepth = 8;                 // folders below the scanned one
  std::chrono::milliseconds readTime{5000};  // for reading one file
};

/// Is this well-formed UTF-8 text without NUL: no overlong forms, surrogates, code points
/// beyond U+10FFFF or stray bytes. With `prefix`, a sequence cut by the end is accepted (the
/// text is the start of a longer file).
bool isUtf8Text(std::string_view bytes, bool prefix = false);

/// {"content": text} of an absolute path ("~/" means the home folder).
std::string readLocalFile(std::string_view path, const FileLimits& limits = {});
/// {"files": [absolute paths], "truncated": bool} of the text files under a folder: each
/// folder's own files in name order, then its subfolders' in name order.
std::string scanLocalFolder(std::string_view path, const FileLimits& limits = {});

}  // namespace pelorant::service
