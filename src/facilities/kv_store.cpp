/*
 * Keeps one JSON object in memory and mirrors it to a file. Opening and reloading share one
 * reader, which takes the defaults when the file is missing and refuses anything but an object.
 * Changes run through a wrapper that, with autoSave on, writes the whole file after each one; with
 * it off they stay in memory until save() is called. A separate function turns a store name into a
 * path, checking it part by part.
 */
#include "facilities/kv_store.hpp"

#include "common/files.hpp"
#include "common/host_error.hpp"
#include "support/errors.hpp"

#include <cctype>

namespace pelorant::host::facilities {
namespace fs = std::filesystem;

namespace {

void readInto(JsonTree& data, const fs::path& file, const Json& defaults) {
  const auto text = readFileIfExists(file);
  if (!text) {
    data.CopyFrom(defaults, data.GetAllocator());
    return;
  }
  JsonTree parsed;
  try {
    parseJson(parsed, *text, file.filename().string());
  } catch (const EngineError& error) {
    throw HostError(std::string("The store ") + file.string() + " could not be opened: " + error.what());
  }
  if (!parsed.IsObject()) {
    throw HostError("The store " + file.string() + " could not be opened: it holds " +
                    std::string(describeType(parsed)) + ", not an object");
  }
  data.Swap(parsed);
}

}  // namespace

KvStore::KvStore(fs::path file, const Json& defaults, bool autoSave) : file_(std::move(file)), autoSave_(autoSave) {
  if (defaults.IsObject()) {
    defaults_.CopyFrom(defaults, defaults_.GetAllocator());
  } else {
    defaults_.SetObject();
  }
  readInto(data_, file_, defaults_);
}

const Json* KvStore::get(std::string_view key) const { return member(data_, key); }

template <typename Change>
void KvStore::change(Change&& apply) {
  if (!autoSave_) {
    apply();
    return;
  }
  // The undo copy has an allocator of its own and costs a full copy of the store per change, so it
  // is made only when a write follows.
  JsonTree before;
  before.CopyFrom(data_, before.GetAllocator());
  apply();
  try {
    save();
  } catch (...) {
    data_.Swap(before);
    throw;
  }
}

void KvStore::set(std::string_view key, const Json& value) {
  change([&] {
    Json copy(value, data_.GetAllocator());
    setMember(data_, key, std::move(copy), data_.GetAllocator());
  });
}

bool KvStore::erase(std::string_view key) {
  // A missing key returns before change(), so it causes no copy and no write.
  if (get(key) == nullptr) return false;
  change([&] { eraseMember(data_, key); });
  return true;
}

void KvStore::clear() {
  change([&] { data_.SetObject(); });
}

void KvStore::reset() {
  change([&] { data_.CopyFrom(defaults_, data_.GetAllocator()); });
}

// Reads into a fresh tree and swaps last, so a file that cannot be opened leaves the data in
// memory as it was. On success, unsaved changes are gone.
void KvStore::reload() {
  JsonTree fresh;
  readInto(fresh, file_, defaults_);
  data_.Swap(fresh);
}

void KvStore::save() const {
  createFolders(file_.parent_path(), 0700);
  writeFileAtomically(file_, writeJson(data_, 2), 0600);
}

fs::path storeFile(const fs::path& folder, std::string_view name) {
  const auto refuse = [&](std::string_view why) {
    return HostError("\"" + std::string(name) + "\" is not a store name: " + std::string(why));
  };
  if (name.empty()) throw refuse("it is empty");
  if (name.size() > 255) throw refuse("it is longer than 255 characters");
  if (name.front() == '/') throw refuse("it must be relative to the app's data folder");
  std::size_t at = 0;
  // The bound is <= so that a trailing slash yields one more, empty part: "a/" gives "a", then ""
  // at index 2, and is refused. "a/b.json" gives "a" and "b.json", then at becomes 9 and the loop
  // ends.
  while (at <= name.size()) {
    const std::size_t slash = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, slash - at);
    if (part.empty() || part == "." || part == "..") throw refuse("its parts may not be empty, \".\" or \"..\"");
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
        throw refuse("use letters, digits, \".\", \"_\" and \"-\", with \"/\" between folders");
      }
    }
    at = slash + 1;
  }
  return folder / fs::path(name);
}

}  // namespace pelorant::host::facilities
