#pragma once
// The method tables of each area of the engine; Engine::methods() joins them in this order.
// A new area adds its table here and in rpc/engine.cpp.

#include "rpc/engine.hpp"

#include <span>

namespace pelorant {

/// The document model: tables, connection rule, normalisation, integrity operations.
std::span<const Method> documentMethods();

/// Documents entity by entity: merging partial documents, differences, single-entity changes.
std::span<const Method> entityMethods();

}  // namespace pelorant
