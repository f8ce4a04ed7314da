#pragma once
// The method tables of each area of the engine; Engine::methods() joins them in this order.
// A new area adds its table here and in rpc/engine.cpp.

#include "rpc/engine.hpp"

#include <span>

namespace pelorant {

/// The document model: tables, connection rule, normalisation, integrity operations.
std::span<const Method> documentMethods();

/// What is wrong with a diagram: validation, structure analysis, fix prompt.
std::span<const Method> analysisMethods();
/// What is drawn beside the diagram and never stored: suggestions, shadows, decision trees.
std::span<const Method> overlayMethods();

/// Automatic layout: requests, documents, subviews, the health check, the layered layout.
std::span<const Method> layoutMethods();
/// Documents entity by entity: merging partial documents, differences, single-entity changes.
std::span<const Method> entityMethods();

/// The canvas builder: its prompt, reading replies, carrying out their actions.
std::span<const Method> builderMethods();

/// The diagram specification file: export, import, and the YAML reader.
std::span<const Method> specFileMethods();

}  // namespace pelorant
