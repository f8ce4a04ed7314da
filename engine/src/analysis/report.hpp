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

/// `nodeLists` false leaves the lists of findings about single nodes (see NodeFindings)
/// empty, for a caller that writes them itself.
Json toJson(const ValidationResult& result, JsonAllocator& allocator, bool nodeLists = true);
Json toJson(const StructureAnalysis& result, JsonAllocator& allocator);

// One entry of a list of findings.
Json toJson(const SourceFinding& finding, JsonAllocator& allocator);
Json toJson(const TransformFinding& finding, JsonAllocator& allocator);
Json toJson(const ComponentFinding& finding, JsonAllocator& allocator);
Json toJson(const TypeMismatch& finding, JsonAllocator& allocator);
Json toJson(const Cycle& finding, JsonAllocator& allocator);
Json toJson(const DetailFinding& finding, JsonAllocator& allocator);
Json toJson(const OrphanFinding& finding, JsonAllocator& allocator);
Json toJson(const ScreenFinding& finding, JsonAllocator& allocator);
Json toJson(const DuplicateLabel& finding, JsonAllocator& allocator);

}  // namespace pelorant
