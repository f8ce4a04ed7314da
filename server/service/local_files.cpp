/*
 * Reads a text file of this machine, or lists the text files under a folder, and answers in JSON.
 * Both entry points first make the path absolute and normal and refuse the system's folders.
 * openRegular then judges the opened descriptor, readUpTo reads from it within a time limit, and
 * isUtf8Text decides whether the bytes are text. A single file is read whole and a failure reaches
 * the caller as a RequestError; a scan reads only the head of each file and passes over those that
 * fail.
 */
#include "service/local_files.hpp"

#include "service/errors.hpp"
#include "service/json_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace pelorant::service {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSniffBytes = 8192;

// Only "~" and "~/..." are expanded; "~name" stays as it is and is refused as not absolute. With
// HOME=/home/me, "~/a/../b" becomes /home/me/b; the ".." is removed from the text alone, without
// looking at links.
fs::path absolutePath(std::string_view text) {
  if (text.empty()) throw badRequest("The path is empty");
  // open() takes a C string, so a NUL would cut the path short and another file than the one named
  // would be opened.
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

// Is `path` (absolute and normal) /proc, /sys or /dev or inside them.
bool systemPath(const fs::path& path) {
  // The first part of an absolute path is "/" and the second its top folder. Whole parts are
  // compared, so /proc/cpuinfo matches while /process and "/" itself do not.
  auto part = path.begin();
  if (part == path.end() || ++part == path.end()) return false;
  return *part == "proc" || *part == "sys" || *part == "dev";
}

RequestError systemFiles(const std::string& shown) {
  return forbidden(shown + " is one of the system's own files (/proc, /sys, /dev), which are not read");
}

// Refuses the system's folders, by the path given and by the path it leads to.
void refuseSystemPath(const fs::path& path, const std::string& shown) {
  if (systemPath(path)) throw systemFiles(shown);
  // Resolves symbolic links, so that a link in an ordinary folder leading into /proc is refused as
  // well.
  std::error_code error;
  const fs::path real = fs::weakly_canonical(path, error);
  if (!error && systemPath(real)) throw systemFiles(shown);
}

// A file system whose files are made up by the kernel (or a device's): never read.
bool pseudoFileSystem([[maybe_unused]] int fd) {
#ifdef __linux__
  struct statfs about {};
  // A file system that can't be identified counts as a pseudo one, so its file is refused.
  if (fstatfs(fd, &about) != 0) return true;
  // f_type is signed on some platforms; the cast lets constants with the top bit set, such as
  // 0xcafe4a11, still match.
  switch (static_cast<unsigned long>(about.f_type)) {
    case 0x9fa0:      // proc
    case 0x62656572:  // sysfs
    case 0x64626720:  // debugfs
    case 0x74726163:  // tracefs
    case 0x73636673:  // securityfs
    case 0x27e0eb:    // cgroup
    case 0x63677270:  // cgroup2
    case 0x1cd1:      // devpts
    case 0xcafe4a11:  // bpf
    case 0x62656570:  // configfs
    case 0x6165676c:  // pstore
    case 0xde5e81e4:  // efivarfs
      return true;
    default:
      return false;
  }
#else
  return false;
#endif
}

// Owns a descriptor and closes it on every way out, exceptions included. It can't be copied, as
// two owners would close the same number twice.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Opens a file for reading without waiting on it (a FIFO or a device would block), and
// keeps it only when it is a regular file of an ordinary file system; answers its size.
std::unique_ptr<OpenFile> openRegular(const fs::path& path, const std::string& shown, std::size_t& size) {
  refuseSystemPath(path, shown);
  // O_NOCTTY keeps a terminal from becoming the process's controlling one, and O_CLOEXEC keeps the
  // descriptor from programs started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because building the messages may change errno.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) throw notFound("No such file or folder: " + shown);
    if (error == EACCES || error == EPERM) throw forbidden("Cannot read " + shown + ": permission denied");
    throw badRequest("Cannot read " + shown + ": " + std::strerror(error));
  }
  // Wrapped before the checks below, so that each throw also closes the descriptor.
  auto file = std::make_unique<OpenFile>(fd);
  struct stat about {};
  // Asks the descriptor and not the path, so type and size belong to the file that will be read
  // even if the path is replaced meanwhile.
  if (fstat(fd, &about) != 0) throw badRequest("Cannot read " + shown + ": " + std::strerror(errno));
  if (S_ISDIR(about.st_mode)) throw badRequest(shown + " is a folder; scan it to list its files");
  if (!S_ISREG(about.st_mode)) throw badRequest(shown + " is not a regular file");
  if (pseudoFileSystem(fd)) throw systemFiles(shown);
  size = static_cast<std::size_t>(about.st_size);
  return file;
}

// Up to `limit` bytes of the file, given up when they take longer than `time`.
std::string readUpTo(const OpenFile& file, std::size_t limit, std::chrono::milliseconds time, const std::string& shown) {
  // The steady clock is used because setting the system's time must not stretch or shorten the
  // limit.
  const auto end = std::chrono::steady_clock::now() + time;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const auto n = ::read(file.fd(), bytes.data() + got, limit - got);
    // End of file: the answer is then shorter than the limit, trimmed by the resize at the end.
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waits only for what remains: with 2000 ms allowed and 1500 used, poll gets 500.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd ready{file.fd(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        throw RequestError(504, "timeout", "Reading " + shown + " took too long; it was given up");
      }
      continue;
    } else if (errno != EINTR) {
      throw badRequest("Cannot read " + shown + ": " + std::strerror(errno));
    }
    // Also reached after a successful or interrupted read, so a source that keeps delivering small
    // pieces can't go on past the limit.
    if (std::chrono::steady_clock::now() > end) {
      throw RequestError(504, "timeout", "Reading " + shown + " took too long; it was given up");
    }
  }
  bytes.resize(got);
  return bytes;
}

// The missing path is tested first, because fs::status may report it through `error` as well and
// it would then be answered as a bad request.
void requireExisting(const fs::file_status& status, const std::error_code& error, const std::string& shown) {
  if (status.type() == fs::file_type::not_found) throw notFound("No such file or folder: " + shown);
  if (error) {
    if (error == std::errc::permission_denied) throw forbidden("Cannot read " + shown + ": permission denied");
    throw badRequest("Cannot read " + shown + ": " + error.message());
  }
}

// Applied to subfolders met during a scan, not to the folder asked for, so node_modules can still
// be scanned by naming it.
bool skippedFolder(const fs::path& name) { return name == ".git" || name == "node_modules"; }

}  // namespace

// `prefix` says that the bytes may have been cut from a longer text: E2 82, the start of the
// three-byte E2 82 AC, is then accepted at the end and otherwise refused. Empty input counts as
// text.
bool isUtf8Text(std::string_view bytes, bool prefix) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // NUL is valid UTF-8, but here it marks a file as not being text.
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // The lead byte gives the length and the range of the second byte, which rules out
    // overlong forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and code points beyond
    // U+10FFFF (F4 90..BF, F5..FF).
    std::size_t extra;
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= extra; ++k) {
      if (i + k >= bytes.size()) return prefix;
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
      if (k == 1 ? (next < low || next > high) : (next & 0xc0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string readLocalFile(std::string_view text, const FileLimits& limits) {
  const fs::path path = absolutePath(text);
  const std::string shown = path.string();
  std::size_t size = 0;
  const auto file = openRegular(path, shown, size);
  // Spares the reading when the reported size is already too large.
  if (size > limits.maxFileBytes) {
    throw tooLarge(shown + " is larger than " + sizeText(limits.maxFileBytes) + " and is not loaded");
  }
  // One byte more than allowed is asked for, so a file that has grown since its size was taken is
  // refused and not silently cut short.
  const std::string bytes = readUpTo(*file, limits.maxFileBytes + 1, limits.readTime, shown);
  if (bytes.size() > limits.maxFileBytes) {
    throw tooLarge(shown + " is larger than " + sizeText(limits.maxFileBytes) + " and is not loaded");
  }
  if (!isUtf8Text(bytes)) throw unsupportedType(shown + " is not a text file (UTF-8 without NUL characters)");
  JsonText out;
  out.beginObject().member("content", bytes).member("path", shown).endObject();
  return out.take();
}

std::string scanLocalFolder(std::string_view text, const FileLimits& limits) {
  const fs::path root = absolutePath(text);
  const std::string shown = root.string();
  refuseSystemPath(root, shown);
  std::error_code error;
  const auto status = fs::status(root, error);
  requireExisting(status, error, shown);
  if (!fs::is_directory(status)) throw badRequest(shown + " is not a folder");

  std::vector<std::string> files;
  bool truncated = false;
  // Depth-first in name order; symbolic links to folders are not followed (no cycles).
  std::vector<std::pair<fs::path, int>> pending{{root, 0}};
  while (!pending.empty() && !truncated) {
    // Copied out of the stack, since pop_back destroys the element.
    auto [folder, depth] = pending.back();
    pending.pop_back();
    std::vector<fs::directory_entry> entries;
    // A folder that can't be opened, or fails part way, contributes the entries read so far; the
    // error is then cleared and the scan goes on.
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
      entries.push_back(*it);
    }
    error.clear();
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    // Subfolders wait until the folder's own files are listed, so z.txt comes before a/x.txt.
    std::vector<fs::path> subfolders;
    for (const auto& entry : entries) {
      std::error_code entryError;
      // Must come before is_directory, which follows links. A link to a regular file is kept under
      // its own path, and openRegular checks where it leads.
      if (entry.is_symlink(entryError)) {
        if (!entry.is_regular_file(entryError)) continue;
      } else if (entry.is_directory(entryError)) {
        // The root has depth 0, so a maxScanDepth of 2 lists files up to two folders below it.
        if (!skippedFolder(entry.path().filename()) && depth < limits.maxScanDepth) subfolders.push_back(entry.path());
        continue;
      }
      if (!entry.is_regular_file(entryError)) continue;
      std::string head;
      std::size_t size = 0;
      try {
        // The same opening checks and size limit as readLocalFile, so files it would refuse on
        // those grounds aren't offered.
        const auto file = openRegular(entry.path(), entry.path().string(), size);
        if (size > limits.maxFileBytes) continue;
        head = readUpTo(*file, kSniffBytes, limits.readTime, entry.path().string());
      } catch (const RequestError&) {
        continue;  // not a file to offer
      }
      // A character cut at the end of the head is forgiven only when the file goes on beyond it.
      if (!isUtf8Text(head, size > head.size())) continue;
      // Tested only once a further acceptable file turns up, so a folder with exactly maxScanFiles
      // of them isn't reported as truncated. The flag also ends the outer loop.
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
