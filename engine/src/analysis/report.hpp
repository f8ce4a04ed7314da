#pragma once
// The JSON forms of the analyses, as every transport answers them (field names as in
// interfaces/analysis.ts).

#include "analysis/structure.hpp"
#include "analysis/validation.hpp"
#include "support/json.hpp"

namespace pelorant {

Json toJson(const ValidationResult& result, JsonAllocator& allocator);
Json toJson(const StructureAnalysis& result, JsonAllocator& allocator);

}  // namespace pelorant
