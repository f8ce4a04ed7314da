#pragma once
// The JSON forms of the analyses, as every transport answers them (field names as in
// interfaces/analysis.ts).
//
// The JSON refers to the strings of the result and of the document it was computed from
// rather than copying them (a large result is mostly labels and ids): write it out before
// either goes away.

#include "analysis/structure.hpp"
#include "analysis/validation.hpp"
#include "support/json.hpp"

namespace pelorant {

Json toJson(const ValidationResult& result, JsonAllocator& allocator);
Json toJson(const StructureAnalysis& result, JsonAllocator& allocator);

}  // namespace pelorant
