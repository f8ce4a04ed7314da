#pragma once
// New identifiers: random version-4 UUIDs.

#include <string>

namespace pelorant::service {

/// A random version-4 UUID in its usual text form.
std::string newUuid();

}  // namespace pelorant::service
