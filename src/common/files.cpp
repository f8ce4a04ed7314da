/*
 * Reads, replaces and creates files through POSIX calls and turns their errno values into
 * HostError. writeFileAtomically finds the real target with writeTarget, fills a temporary file
 * beside it and renames that into place. Contents, mode and fsync must all come before the rename,
 * so the target's name is not given to unfinished data.
 */
#include "common/files.hpp"

#include "common/host_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace pelorant::host {
namespace fs = std::filesystem;

namespace {

// Closes a descriptor when the scope ends.
struct Descriptor {
  // -1 means there is nothing to close. Code that closes by hand must set it, or the destructor
  // would close the same number again.
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// umask() tells the old mask only while setting a new one, so it is read by setting 0 and putting
// the value back.
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

std::optional<std::string> readFileIfExists(const fs::path& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    // ENOENT also covers a missing parent folder and a link whose target is gone.
    if (errno == ENOENT) return std::nullopt;
    throw systemError("Could not read " + path.string(), errno);
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) throw systemError("Could not read " + path.string(), errno);
  // Opening a folder read-only succeeds, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) throw systemError("Could not read " + path.string(), EISDIR);
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw systemError("Could not read " + path.string(), errno);
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return contents;
}

fs::path writeTarget(const fs::path& path) {
  fs::path current = path;
  // The limit ends circular links: a -> b -> a fails with ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    // A path that does not exist is not a link either, so a new file is its own target.
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    fs::path next = fs::read_symlink(current, error);
    if (error) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  throw systemError("Could not write " + path.string(), ELOOP);
}

void writeFileAtomically(const fs::path& path, std::string_view contents, std::optional<mode_t> mode) {
  const fs::path target = writeTarget(path);
  const std::string what = "Could not write " + target.string();
  // With a umask of 022 a new file gets 0644; an existing file's bits replace that below.
  mode_t bits = mode.value_or(0666 & ~currentUmask());
  if (!mode) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) bits = existing.st_mode & 07777;
  }

  // The temporary file shares the target's folder because rename cannot cross file systems. A bare
  // file name has no parent, hence ".".
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkostemp writes the chosen name into its argument, so it needs a mutable buffer ending in NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  Descriptor temp{::mkostemp(name.data(), O_CLOEXEC)};
  if (temp.fd < 0) throw systemError(what, errno);
  // The errno value is passed in before unlink can overwrite it.
  const auto fail = [&](int errnum) {
    ::unlink(name.data());
    return systemError(what, errnum);
  };

  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    // write may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = ::write(temp.fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // mkostemp creates the file as 0600, and fchmod is not subject to the umask.
  if (::fchmod(temp.fd, bits) != 0) throw fail(errno);
  if (::fsync(temp.fd) != 0) throw fail(errno);
  if (::close(temp.fd) != 0) {
    temp.fd = -1;
    throw fail(errno);
  }
  temp.fd = -1;
  if (::rename(name.data(), target.c_str()) != 0) throw fail(errno);
  // Make the rename itself durable.
  Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // The new file is already in place, so a failure here is not reported.
  if (dir.fd >= 0) ::fsync(dir.fd);
}

void createFolders(const fs::path& folder, mode_t mode) {
  if (folder.empty()) return;
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // EEXIST is passed over even if the name belongs to a regular file; the stat after the loop
    // settles what the last one is.
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      throw systemError("Could not create the folder " + partial.string(), errno);
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) throw systemError("Could not create the folder " + folder.string(), errno);
  if (!S_ISDIR(info.st_mode)) throw systemError("Could not create the folder " + folder.string(), ENOTDIR);
}

}  // namespace pelorant::host
