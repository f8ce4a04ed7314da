#pragma once
// Which flows-to connections may be drawn, and what drawing one does to the document.

#include "model/index.hpp"
#include "model/patch.hpp"
#include "support/ids.hpp"

#include <optional>
#include <string>

namespace pelorant {

enum class EditorMode { Strict, Design };

/// "strict" or "design"; throws EngineError "bad-arguments" for anything else.
EditorMode parseEditorMode(std::string_view mode);

struct ProposedConnection {
  std::string source;
  std::string target;
  std::optional<std::string> sourceHandle;
  std::optional<std::string> targetHandle;
};

/// The transform a shadow node ("shadow-" + edge id) stands for, or the id itself when it
/// names no shadowed edge with a transform end.
std::string resolveShadow(std::string_view id, const DocumentIndex& index);

/// Why the connection rule refuses the connection (after shadow ends are replaced by their
/// transforms), as one short sentence for the user; nothing when the rule allows it.
std::optional<std::string> connectionRefusal(const ProposedConnection& connection, const DocumentIndex& index,
                                             EditorMode mode);

/// The connection rule, after shadow ends are replaced by their transforms.
bool connectionAllowed(const ProposedConnection& connection, const DocumentIndex& index, EditorMode mode);

struct ConnectOutcome {
  bool allowed = false;
  DocumentPatch patch;               // the new edge and, by the table-column rule, the grown table
  std::optional<std::string> toast;  // success message to show when a column was added
  std::optional<std::string> refusal;  // why the rule refused the connection
};

/// A new "flows-to" edge record between two nodes, with the standard arrow head.
Json flowsToEdge(std::string_view id, std::string_view source, std::string_view target,
                 std::string_view sourceHandle, std::string_view targetHandle, JsonAllocator& allocator);
/// The same without handles (the renderer picks the sides).
Json flowsToEdge(std::string_view id, std::string_view source, std::string_view target, JsonAllocator& allocator);

/// The user finished drawing a connection: the edge to append and its consequences.
ConnectOutcome connect(const ProposedConnection& connection, const DocumentIndex& index, EditorMode mode,
                       const IdFactory& newId);

}  // namespace pelorant
