/*
 * Lets page scripts work on key-value stores through numbered handles. Loading a store checks its
 * name, then reuses the page's handle, or the store in memory, or opens the file, in that order.
 * The other store operations turn the call's "rid" back into a store, except the lookup by path,
 * and answer in JSON text. Stores are owned by a map that outlasts the handles, so closing a
 * handle, or clearing the table on a page load, does not lose what a store holds in memory.
 */
#include "facilities/store_facility.hpp"

#include "bridge/call.hpp"

namespace pelorant::host::facilities {
namespace {

// A handle holds a share of the store, not the store alone: the facility's map keeps another, so
// closing the handle frees only the number.
struct StoreHandle : bridge::Resource {
  explicit StoreHandle(std::shared_ptr<KvStore> s) : store(std::move(s)) {}
  std::shared_ptr<KvStore> store;
};

std::string keysJson(const Json& object) {
  std::string out = "[";
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    // out starts as "[", so a length above 1 means an item has been written and a comma is due.
    // For {"a":1,"b":2} the keys are ["a","b"], and the two functions below give [1,2] and
    // [["a",1],["b",2]].
    if (out.size() > 1) out += ',';
    out += bridge::jsonText(view(it->name));
  }
  return out + "]";
}

std::string valuesJson(const Json& object) {
  std::string out = "[";
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (out.size() > 1) out += ',';
    out += bridge::jsonText(it->value);
  }
  return out + "]";
}

std::string entriesJson(const Json& object) {
  std::string out = "[";
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    if (out.size() > 1) out += ',';
    out += "[" + bridge::jsonText(view(it->name)) + "," + bridge::jsonText(it->value) + "]";
  }
  return out + "]";
}

}  // namespace

StoreFacility::StoreFacility(std::filesystem::path folder, bridge::ResourceTable& resources)
    : folder_(std::move(folder)), resources_(resources) {}

// Operations on an open store find it here, so an unknown or closed handle gives the same error in
// each, led by the operation's own name.
std::shared_ptr<KvStore> StoreFacility::storeOf(const bridge::Call& call) const {
  const auto rid = call.integer("rid");
  auto handle = resources_.get<StoreHandle>(rid);
  if (!handle) throw HostError(call.name() + ": no open store has the handle " + std::to_string(rid));
  return handle->store;
}

void StoreFacility::addOperations(bridge::Dispatcher& dispatcher) {
  using bridge::Call;
  using bridge::Responder;
  using bridge::jsonText;

  // The page's handle for the store at `file`, if it holds one.
  const auto handleFor = [this](const std::filesystem::path& file) -> std::optional<std::int64_t> {
    for (const auto& [rid, resource] : resources_.all()) {
      auto handle = std::dynamic_pointer_cast<StoreHandle>(resource);
      if (handle && handle->store->file() == file) return rid;
    }
    return std::nullopt;
  };

  dispatcher.addOperation("store:load", [this, handleFor](const Call& call, const Responder& r) {
    const auto file = storeFile(folder_, call.string("path"));
    const Json* defaults = call.value("defaults");
    if (defaults != nullptr && !defaults->IsObject() && !defaults->IsNull()) throw call.badArgument("defaults", "an object");
    const bool autoSave = call.flag("autoSave", true);
    // Loading the same path twice gives the same handle, so a single close ends it for both users.
    // The "defaults" and "autoSave" of the second call have no effect.
    if (auto rid = handleFor(file)) {
      r.succeed(std::to_string(*rid));
      return;
    }
    // A store opened before the page was reloaded is found here and gets a new handle, still with
    // its first defaults and autoSave. If the constructor throws, the entry stays null and the
    // next load tries the file again.
    auto& store = open_[file];
    if (!store) {
      const Json empty(rapidjson::kObjectType);
      store = std::make_shared<KvStore>(file, defaults != nullptr && defaults->IsObject() ? *defaults : empty, autoSave);
    }
    r.succeed(std::to_string(resources_.add(std::make_shared<StoreHandle>(store))));
  });
  // Looks at the page's handles only: a store that is in memory but has no handle answers null,
  // and no file is opened.
  dispatcher.addOperation("store:get_store", [this, handleFor](const Call& call, const Responder& r) {
    const auto rid = handleFor(storeFile(folder_, call.string("path")));
    r.succeed(rid ? std::to_string(*rid) : "null");
  });
  dispatcher.addOperation("store:get", [this](const Call& call, const Responder& r) {
    // The pointer leads into the store's own data. It outlives the temporary share from storeOf()
    // because the map still holds the store. "exists" tells a stored null from a missing key.
    const Json* value = storeOf(call)->get(call.string("key"));
    r.succeed(value == nullptr ? std::string("{\"exists\":false,\"value\":null}")
                               : "{\"exists\":true,\"value\":" + jsonText(*value) + "}");
  });
  dispatcher.addOperation("store:set", [this](const Call& call, const Responder& r) {
    storeOf(call)->set(call.string("key"), call.requiredValue("value"));
    r.succeed("null");
  });
  dispatcher.addOperation("store:has", [this](const Call& call, const Responder& r) {
    r.succeed(storeOf(call)->get(call.string("key")) != nullptr ? "true" : "false");
  });
  dispatcher.addOperation("store:delete", [this](const Call& call, const Responder& r) {
    r.succeed(storeOf(call)->erase(call.string("key")) ? "true" : "false");
  });
  dispatcher.addOperation("store:clear", [this](const Call& call, const Responder& r) {
    storeOf(call)->clear();
    r.succeed("null");
  });
  dispatcher.addOperation("store:reset", [this](const Call& call, const Responder& r) {
    storeOf(call)->reset();
    r.succeed("null");
  });
  dispatcher.addOperation("store:keys", [this](const Call& call, const Responder& r) {
    r.succeed(keysJson(storeOf(call)->data()));
  });
  dispatcher.addOperation("store:values", [this](const Call& call, const Responder& r) {
    r.succeed(valuesJson(storeOf(call)->data()));
  });
  dispatcher.addOperation("store:entries", [this](const Call& call, const Responder& r) {
    r.succeed(entriesJson(storeOf(call)->data()));
  });
  dispatcher.addOperation("store:length", [this](const Call& call, const Responder& r) {
    r.succeed(std::to_string(storeOf(call)->data().MemberCount()));
  });
  dispatcher.addOperation("store:reload", [this](const Call& call, const Responder& r) {
    storeOf(call)->reload();
    r.succeed("null");
  });
  dispatcher.addOperation("store:save", [this](const Call& call, const Responder& r) {
    storeOf(call)->save();
    r.succeed("null");
  });
  // Closes a resource of whatever kind is in the table. For a store nothing is written: unsaved
  // changes stay in memory and are there again after the next load.
  dispatcher.addOperation("resources:close", [this](const Call& call, const Responder& r) {
    const auto rid = call.integer("rid");
    if (!resources_.close(rid)) throw HostError("resources:close: nothing is open under the handle " + std::to_string(rid));
    r.succeed("null");
  });
}

}  // namespace pelorant::host::facilities
