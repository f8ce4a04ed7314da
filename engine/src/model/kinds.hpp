#pragma once
// The fixed tables of the diagram: node kinds, data types, edge kinds, handles, and the
// type compatibility between data points.

#include "support/json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace pelorant {

enum class NodeKind { Datapoint, Component, Transform, Table, Screen, Image, Actor };

struct KindInfo {
  NodeKind kind;
  std::string_view name;    // stored `type` of the node
  std::string_view label;   // shown wherever the kind is named
  std::string_view colour;
};

inline constexpr std::array<KindInfo, 7> kKinds{{
    {NodeKind::Datapoint, "datapoint", "Data Points", "#3b82f6"},
    {NodeKind::Component, "component", "Components", "#8b5cf6"},
    {NodeKind::Transform, "transform", "Transforms", "#f59e0b"},
    {NodeKind::Table, "table", "Tables", "#10b981"},
    {NodeKind::Screen, "screen", "Screens", "#6366f1"},
    {NodeKind::Image, "image", "Images", "#94a3b8"},
    {NodeKind::Actor, "actor", "Actors", "#ec4899"},
}};

/// The kind stored under `name`, or nothing for names outside the kind table.
std::optional<NodeKind> parseKind(std::string_view name);
const KindInfo& kindInfo(NodeKind kind);

struct DataTypeInfo {
  std::string_view name;
  std::string_view colour;
};

inline constexpr std::array<DataTypeInfo, 6> kDataTypes{{
    {"string", "#22c55e"},
    {"number", "#3b82f6"},
    {"boolean", "#f97316"},
    {"object", "#a855f7"},
    {"array", "#ec4899"},
    {"tbd", "#9ca3af"},
}};

/// May a value of data type `source` flow into a data point of data type `target`.
bool typeCompatible(std::string_view source, std::string_view target);

struct EdgeKindInfo {
  std::string_view name;
  std::string_view colour;
  std::string_view line;
};

inline constexpr std::string_view kFlowsTo = "flows-to";
inline constexpr std::array<EdgeKindInfo, 1> kEdgeKinds{{{kFlowsTo, "#6b7280", "solid"}}};

/// The arrow head drawn at the end of an edge of `edgeKind`; unknown kinds take the
/// "flows-to" colour.
Json edgeMarker(std::string_view edgeKind, JsonAllocator& allocator);

/// The eight connection points of an ordinary node, in drawing order.
inline constexpr std::array<std::string_view, 8> kHandleIds{
    "target-left", "target-top",  "target-right", "target-bottom",
    "source-right", "source-top", "source-left",  "source-bottom",
};
inline constexpr std::string_view kDefaultSourceHandle = "source-right";
inline constexpr std::string_view kDefaultTargetHandle = "target-left";

/// The handle on the same side with the other direction ("target-top" <-> "source-top");
/// anything else comes back unchanged.
std::string reverseHandle(std::string_view handle);

/// Every table above as one JSON object, for callers that show kinds and colours.
Json catalog(JsonAllocator& allocator);

}  // namespace pelorant
