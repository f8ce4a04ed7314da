/*
 * Answers questions about the fixed tables by scanning or indexing them, and exports them as JSON.
 * Values that refer to the tables are built afresh in the caller's allocator. catalog derives its
 * compatibility lists from typeCompatible, so the exported lists and the check itself cannot
 * disagree.
 */
#include "model/kinds.hpp"

namespace pelorant {

std::optional<NodeKind> parseKind(std::string_view name) {
  for (const auto& info : kKinds) {
    if (info.name == name) return info.kind;
  }
  return std::nullopt;
}

// The enum value is the position in kKinds, so the table must list its entries in the order of
// NodeKind. A new kind has to go to the same place in both.
const KindInfo& kindInfo(NodeKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Direction matters: "number" may flow into "string", but "string" may not flow into "number".
// "tbd" fits anything on either side, while "object" and "array" fit only themselves and "tbd".
bool typeCompatible(std::string_view source, std::string_view target) {
  if (target == "tbd" || source == target) return true;
  if (source == "tbd") return true;
  if (source == "number" || source == "boolean") return target == "string";
  return false;
}

Json edgeMarker(std::string_view edgeKind, JsonAllocator& allocator) {
  // The first table entry supplies the colour unless a name matches below.
  std::string_view colour = kEdgeKinds.front().colour;
  for (const auto& info : kEdgeKinds) {
    if (info.name == edgeKind) colour = info.colour;
  }
  Json marker(rapidjson::kObjectType);
  marker.AddMember("type", "arrowclosed", allocator);
  marker.AddMember("color", jsonString(colour, allocator), allocator);
  marker.AddMember("width", 20, allocator);
  marker.AddMember("height", 20, allocator);
  return marker;
}

std::string reverseHandle(std::string_view handle) {
  constexpr std::string_view kSource = "source-";
  constexpr std::string_view kTarget = "target-";
  // "target-top" becomes "source-top": only the prefix is exchanged and the side is kept.
  if (handle.starts_with(kTarget)) return std::string(kSource) + std::string(handle.substr(kTarget.size()));
  if (handle.starts_with(kSource)) return std::string(kTarget) + std::string(handle.substr(kSource.size()));
  return std::string(handle);
}

Json catalog(JsonAllocator& a) {
  auto str = [&](std::string_view text) { return jsonString(text, a); };
  Json kinds(rapidjson::kArrayType);
  for (const auto& k : kKinds) {
    Json entry(rapidjson::kObjectType);
    entry.AddMember("kind", str(k.name), a).AddMember("label", str(k.label), a).AddMember("colour", str(k.colour), a);
    kinds.PushBack(entry, a);
  }
  Json dataTypes(rapidjson::kArrayType);
  for (const auto& t : kDataTypes) {
    Json compatible(rapidjson::kArrayType);
    // The targets come out in table order. For "number" they are "string", "number" and "tbd"; for
    // "tbd" they are all six types.
    for (const auto& target : kDataTypes) {
      if (typeCompatible(t.name, target.name)) compatible.PushBack(str(target.name), a);
    }
    Json entry(rapidjson::kObjectType);
    entry.AddMember("type", str(t.name), a).AddMember("colour", str(t.colour), a);
    entry.AddMember("compatibleTargets", compatible, a);
    dataTypes.PushBack(entry, a);
  }
  Json edgeKinds(rapidjson::kArrayType);
  for (const auto& e : kEdgeKinds) {
    Json entry(rapidjson::kObjectType);
    entry.AddMember("kind", str(e.name), a).AddMember("colour", str(e.colour), a).AddMember("line", str(e.line), a);
    edgeKinds.PushBack(entry, a);
  }
  Json handles(rapidjson::kArrayType);
  for (const auto h : kHandleIds) handles.PushBack(str(h), a);
  Json out(rapidjson::kObjectType);
  // AddMember moves the arrays into the result, so the local values must not be read afterwards.
  out.AddMember("kinds", kinds, a).AddMember("dataTypes", dataTypes, a);
  out.AddMember("edgeKinds", edgeKinds, a).AddMember("handles", handles, a);
  return out;
}

}  // namespace pelorant
