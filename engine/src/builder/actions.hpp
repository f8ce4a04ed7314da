#pragma once
// Carrying out a model's actions on a diagram: one patch for the whole turn (so the editor
// applies and undoes it as one change) and one result per action, in order. Each action
// sees the diagram as the ones before it left it.

#include "model/connection.hpp"
#include "model/document.hpp"
#include "model/patch.hpp"
#include "support/ids.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pelorant::builder {

inline constexpr std::size_t kMaxLabelLength = 500;
inline constexpr std::size_t kMaxDataBytes = 64u << 10;

struct ActionResult {
  bool success = false;
  std::string message;
  std::string id;  // the created node's or edge's id, else empty
};

/// Where the first new node goes: right of the rightmost node, level with the topmost.
Point startPoint(const Document& document);

struct Turn {
  DocumentPatch patch;
  std::vector<ActionResult> results;
  /// The diagram after the turn (the patch applied to a copy of the input).
  std::shared_ptr<JsonTree> after;
};

/// Applies `actions` (a JSON array) to a copy of `document`; new ids are "node-"/"edge-"
/// followed by `newId()`.
Turn applyActions(const Document& document, const Json& actions, const IdFactory& newId);

/// What a turn broke or left open: the validation findings of `after`, in `mode`, that
/// `before` did not have (in design mode every finding is a hint).
struct SelfCheck {
  std::size_t findings = 0;
  std::size_t errors = 0;
  std::string summary;    // "2 new errors: A (no inputs), ...; 1 new warning: ..." or empty
  std::string fixPrompt;  // the fix prompt for just those findings, or empty
};
SelfCheck selfCheck(const Document& before, const Document& after, EditorMode mode);

}  // namespace pelorant::builder
