/*
 * Assembles the prompt from fixed text and text drawn from the current document. systemPrompt puts
 * the listing from describeCanvas straight after the fixed head, whose last line is the heading
 * for it, then the files section if there is one, and the tips last. It takes the files as
 * finished text, the form filesText returns, so cutting to size happens before the prompt is put
 * together. The functions keep no state between calls.
 */
#include "builder/prompt.hpp"

#include "support/text.hpp"

#include <string_view>

namespace pelorant::builder {

namespace {

// Both limits are in UTF-16 units, not bytes. Four files cut at 4000 units cannot all fit: each
// block adds 16 units for the truncation line and 19 for heading and fences, besides its path, so
// four come to more than 16140 and the fourth is dropped.
constexpr std::size_t kFileCut = 4000;
constexpr std::size_t kFilesTotal = 16000;

// Lengths are counted as the UI counts them (UTF-16 code units), so the size the chat shows
// for a loaded file and the cut here agree.
std::size_t unitsOf(unsigned char lead) {
  // Lead bytes from 0xF0 up start four-byte sequences, which UTF-16 writes as a surrogate pair. A
  // two-byte letter such as C3 A9 counts 1 + 0 = 1, and a four-byte emoji 2 + 0 + 0 + 0 = 2.
  if (lead >= 0xF0) return 2;
  if ((lead & 0xC0) == 0x80) return 0;  // a continuation byte
  return 1;
}

std::size_t textLength(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) units += unitsOf(static_cast<unsigned char>(c));
  return units;
}

// The first `limit` units of `text`, never splitting a character.
std::string_view textPrefix(std::string_view text, std::size_t limit) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t add = unitsOf(static_cast<unsigned char>(text[i]));
    // The cut falls only on a byte that starts a character, because continuation bytes add 0 and
    // stay with their lead. A pair that would straddle the limit is dropped whole: with a limit of
    // 3, two letters and an emoji reach 2 + 2 > 3, so just the two letters come back.
    if (add > 0 && units + add > limit) return text.substr(0, i);
    units += add;
  }
  return text;
}

// An unlabelled node goes by its id, which the node list shows in brackets, so its edge lines can
// still be matched to it.
std::string nameOf(const NodeRef& node) {
  return node.label().empty() ? std::string(node.id()) : std::string(node.label());
}

// The reply format described here has to agree with parseReply, which looks for these actions tags
// and accepts nothing but a JSON array between them; change both together. The text must end with
// the canvas heading and a blank line, since the listing is appended directly. Inside this raw
// literal, a closing parenthesis followed at once by a double quote would end the string.
constexpr std::string_view kHead = R"(You are a Pelorant Canvas Builder — an expert at creating data flow architecture diagrams.

Pelorant maps how data moves through an application: where it comes from, how it transforms, and where it displays.

## NODE TYPES

### datapoint
Represents a single piece of data.
Fields: label (string), type (string|number|boolean|object|array|tbd), source (captured|retrieved|inferred), sourceDefinition (string), constraints (string[])
- captured: user input (from UI/forms)
- retrieved: fetched from a database/API
- inferred: calculated by a transform

### component
Represents a UI element.
Fields: label (string), wireframeRef (string?), displays (string[] — labels of datapoints shown), captures (string[] — labels of datapoints captured)

### transform
Represents business logic / computation.
Fields: label (string), type (formula|validation|workflow), description (string), inputs (string[]), outputs (string[]), logic.type (formula|decision_table|steps), logic.content (string)

### table
Represents a data source (database table, API, file).
Fields: label (string), sourceType (database|api|file|manual), endpoint (string?), columns (Array<{name: string, type: string}>)

## EDGE (DATA FLOW) RULES — CRITICAL

Edges represent DATA FLOW direction (not containment):
- captured datapoint: Screen/Component → DataPoint (UI captures input, sends to DP)
- retrieved datapoint: Table → DataPoint (data source feeds DP)
- inferred datapoint: Transform → DataPoint (computed output)
- display: DataPoint → Component/Screen (data flows to UI for rendering)
- transform input: DataPoint → Transform (DP feeds into logic)
- transform output: Transform → DataPoint (result flows out)

Edge type is always "flows-to". Always use source → target following the data direction above.

## AVAILABLE ACTIONS

When you want to modify the canvas, output a JSON actions block EXACTLY like this:

<actions>
[
  {
    "type": "create_node",
    "nodeType": "datapoint",
    "label": "User Email",
    "data": { "type": "string", "source": "captured", "sourceDefinition": "Login form email field", "constraints": ["required", "valid email format"] }
  },
  {
    "type": "create_node",
    "nodeType": "table",
    "label": "Users",
    "data": { "sourceType": "database", "columns": [{"name": "id", "type": "string"}, {"name": "email", "type": "string"}] }
  },
  {
    "type": "create_edge",
    "source": "Login Form",
    "target": "User Email"
  }
]
</actions>

### Action reference:

**create_node**: Creates a new node.
  - nodeType: "datapoint" | "component" | "transform" | "table"
  - label: unique name for the node
  - data: type-specific fields (see NODE TYPES above)
  - position: optional {x, y} — auto-placed if omitted

**create_edge**: Connects two nodes (data flows from source to target).
  - source: node label OR node ID
  - target: node label OR node ID
  - label: optional edge label

**update_node**: Updates an existing node's data.
  - nodeRef: node label OR node ID
  - data: partial fields to update

**delete_node**: Removes a node (and its connected edges).
  - nodeRef: node label OR node ID

**delete_edge**: Removes an edge between two nodes.
  - source: node label
  - target: node label

**clear_canvas**: Removes ALL nodes and edges (use with caution).

## RESPONSE FORMAT

Always:
1. Respond in plain English first — explain what you're building and why
2. Then output your actions block (if making canvas changes)
3. After actions, confirm what was created

Never output raw JSON without the <actions>...</actions> wrapper.
If you only want to answer a question without modifying the canvas, just reply in text — no actions block needed.

## CURRENT CANVAS STATE

)";

constexpr std::string_view kTips = R"(## TIPS

- Build incrementally: create nodes first, then edges
- For a typical screen/feature, create: Table (data source) → Retrieved DataPoints → Transform (if logic needed) → Component (UI) → Captured DataPoints
- Use descriptive labels that match the actual application domain
- When given code/files to analyse, extract real field names, table names, and business logic
- Group related nodes: create all nodes for a feature, then wire them up)";

}  // namespace

std::string filesText(const std::vector<SourceFile>& files) {
  std::string out;
  std::size_t total = 0;
  bool first = true;
  for (const auto& file : files) {
    std::string block = "### File: " + file.path + "\n```\n";
    // Content of exactly 4000 units is kept whole, without the truncation line.
    if (textLength(file.content) > kFileCut) {
      block += textPrefix(file.content, kFileCut);
      block += "\n... [truncated]";
    } else {
      block += file.content;
    }
    block += "\n```";
    // The whole block counts towards the total, heading and fences included; the blank line put
    // between blocks does not.
    total += textLength(block);
    // Stops at the first block that does not fit instead of skipping it, so a small file later in
    // the list is left out too. The order of the files therefore decides which ones the model
    // sees.
    if (total > kFilesTotal) break;
    if (!first) out += "\n\n";
    out += block;
    first = false;
  }
  return out;
}

std::string describeCanvas(const Document& document) {
  const auto nodes = document.nodes();
  const auto edges = document.edges();
  // A document with edges but no nodes still gets the full listing, starting with a node count of
  // 0.
  if (nodes.size() == 0 && edges.size() == 0) return "Canvas is empty — no nodes or edges yet.";
  std::string out = "Nodes (" + std::to_string(nodes.size()) + "):";
  for (const auto node : nodes) {
    out += "\n  - [";
    out += node.id();
    out += "] ";
    out += node.label().empty() ? std::string_view("Untitled") : node.label();
    out += " (";
    out += node.type();
    const Json& data = node.data();
    if (node.type() == "datapoint") {
      out += ": ";
      out += stringOr(data, "type", {});
      out += ", ";
      out += stringOr(data, "source", {});
    } else if (node.type() == "table") {
      // Columns that are missing or not an array are reported as 0 cols.
      const Json* columns = member(data, "columns");
      out += ": ";
      out += stringOr(data, "sourceType", {});
      out += ", " + std::to_string(columns != nullptr && columns->IsArray() ? columns->Size() : 0) + " cols";
    } else if (node.type() == "transform") {
      out += ": ";
      out += stringOr(data, "type", {});
    }
    out += ")";
  }
  out += "\n\nEdges (" + std::to_string(edges.size()) + "):";
  // Scans the nodes for each edge end, so the cost grows with nodes times edges. An end that
  // matches no node is shown by its raw id.
  const auto end = [&](std::string_view id) {
    for (const auto node : nodes) {
      if (node.id() == id) return nameOf(node);
    }
    return std::string(id);
  };
  for (const auto edge : edges) out += "\n  - " + end(edge.source()) + " → " + end(edge.target());
  if (edges.size() == 0) out += "\n  (none)";
  return out;
}

std::string systemPrompt(const Document& document, const std::string& files) {
  std::string out(kHead);
  out += describeCanvas(document);
  out += "\n\n";
  if (!files.empty()) out += "## CODEBASE CONTEXT\n\n" + files + "\n\n";
  out += kTips;
  return out;
}

}  // namespace pelorant::builder
