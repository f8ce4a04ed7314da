#pragma once
// Handles the page holds on host objects (open stores), by number. They belong to the page
// that opened them and go when it goes.

#include <cstdint>
#include <map>
#include <memory>

namespace pelorant::host::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::int64_t add(std::shared_ptr<Resource> resource) {
    const std::int64_t rid = next_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
  }

  /// The resource `rid` when it is a T, else nullptr.
  template <typename T>
  std::shared_ptr<T> get(std::int64_t rid) const {
    const auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

  /// Answers whether `rid` was open.
  bool close(std::int64_t rid) { return resources_.erase(rid) > 0; }
  void clear() { resources_.clear(); }
  const std::map<std::int64_t, std::shared_ptr<Resource>>& all() const { return resources_; }

 private:
  std::map<std::int64_t, std::shared_ptr<Resource>> resources_;
  std::int64_t next_ = 1;
};

}  // namespace pelorant::host::bridge
