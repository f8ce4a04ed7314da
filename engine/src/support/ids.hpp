#pragma once
// Injected sources of identifiers and time: the engine never makes up either itself.

#include <functional>
#include <string>

namespace pelorant {

/// Returns a fresh identifier on every call (the UI passes UUID v4, tests a counter).
using IdFactory = std::function<std::string()>;

/// Returns the current time as ISO 8601 text in UTC with a trailing "Z".
using Clock = std::function<std::string()>;

}  // namespace pelorant
