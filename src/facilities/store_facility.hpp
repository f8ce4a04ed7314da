#pragma once
// store:* and resources:close: key-value store files for page scripts (the desktop session
// keeps its token in "auth.json"). A store stays in memory for the life of the host; the
// page holds numbered handles to it.

#include "bridge/dispatcher.hpp"
#include "bridge/resources.hpp"
#include "facilities/kv_store.hpp"

#include <filesystem>
#include <map>
#include <memory>

namespace pelorant::host::facilities {

class StoreFacility {
 public:
  StoreFacility(std::filesystem::path folder, bridge::ResourceTable& resources);
  void addOperations(bridge::Dispatcher& dispatcher);

 private:
  std::shared_ptr<KvStore> storeOf(const bridge::Call& call) const;

  std::filesystem::path folder_;
  bridge::ResourceTable& resources_;
  std::map<std::filesystem::path, std::shared_ptr<KvStore>> open_;
};

}  // namespace pelorant::host::facilities
