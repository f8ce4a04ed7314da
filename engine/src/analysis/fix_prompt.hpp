#pragma once
// The prompt that asks a coding assistant to repair what validation found: one line per
// kind of problem, ready to copy.

#include "analysis/validation.hpp"

#include <string>

namespace pelorant {

/// Empty when the result has no finding.
std::string fixPrompt(const ValidationResult& result);

}  // namespace pelorant
