#pragma once
// What the canvas builder tells the language model: the system prompt with the node kinds,
// the data-flow rules and the actions block format, the current canvas, and the source
// files the user loaded.

#include "model/document.hpp"

#include <string>
#include <vector>

namespace pelorant::builder {

struct SourceFile {
  std::string path;
  std::string content;
};

/// The files as fenced blocks: each cut to 4,000 characters, the blocks kept while their
/// running total stays within 16,000 characters.
std::string filesText(const std::vector<SourceFile>& files);

/// One line per node and per edge, or the empty-canvas line.
std::string describeCanvas(const Document& document);

/// The whole system prompt; `files` empty leaves out the codebase section.
std::string systemPrompt(const Document& document, const std::string& files);

}  // namespace pelorant::builder
