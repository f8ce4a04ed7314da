#pragma once
// A key-value store file: a JSON object in the app's data folder, held in memory and
// written whole, atomically, readable by the user only (it holds the session token).

#include "support/json.hpp"

#include <filesystem>
#include <string_view>

namespace pelorant::host::facilities {

class KvStore {
 public:
  /// Opens `file`: its object when it exists, `defaults` (an object) otherwise. Throws
  /// HostError, leaving the file alone, when it cannot be read or holds no JSON object.
  KvStore(std::filesystem::path file, const Json& defaults, bool autoSave);

  const std::filesystem::path& file() const { return file_; }
  /// The whole object.
  const Json& data() const { return data_; }

  /// The value at `key`, or nullptr.
  const Json* get(std::string_view key) const;
  // Changes. With autoSave each is written at once; when that write fails the change is
  // undone and HostError thrown, so memory and file agree.
  void set(std::string_view key, const Json& value);
  /// Answers whether `key` was there.
  bool erase(std::string_view key);
  void clear();
  /// Back to the defaults.
  void reset();

  /// Reads the file again (defaults when it is gone). Throws HostError like the constructor.
  void reload();
  /// Writes the file. Throws HostError.
  void save() const;

 private:
  template <typename Change>
  void change(Change&& apply);

  std::filesystem::path file_;
  JsonTree defaults_;
  JsonTree data_;
  bool autoSave_;
};

/// The file of the store named `name` inside `folder`. Names are relative: letters, digits,
/// ".", "_" and "-", with "/" between folders, no "." or ".." parts. Throws HostError.
std::filesystem::path storeFile(const std::filesystem::path& folder, std::string_view name);

}  // namespace pelorant::host::facilities
