/*
 * Applies a list of JSON actions to a copy of a diagram and reports which validation findings a
 * change brought with it. applyActions copies the document into a Canvas and runs the actions in
 * order through applyOne, so each one sees what earlier ones did. A handler reads its fields,
 * builds a patch and applies it to the canvas; a malformed field throws Refused, which becomes a
 * failed result while the turn goes on. The turn's patch comes from comparing the start with the
 * end, not from adding up the steps. selfCheck stands apart: it validates a before and an after
 * document and keeps the findings whose keys are new.
 */
#include "builder/actions.hpp"

#include "builder/prompt.hpp"
#include "builder/reply.hpp"

#include "analysis/fix_prompt.hpp"
#include "analysis/graph.hpp"
#include "analysis/validation.hpp"
#include "model/index.hpp"
#include "model/integrity.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace pelorant::builder {

namespace {

// Grid for new nodes that give no position. A row starting at x = 100 holds 100, 320, 540, 760 and
// 980; the last is exactly 880 from the start, which is still allowed. The next would be 1100
// away, so it goes back to x = 100, 160 lower.
constexpr double kStepX = 220;
constexpr double kWrapAfter = 880;
constexpr double kStepY = 160;
constexpr int kMaxDataDepth = 32;

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// An action that cannot be carried out as written; its text is the result's message.
struct Refused {
  std::string message;
};

// Counts nested objects and arrays along the deepest branch: a plain value is 0, {} is 1 and
// {"a":[1]} is 2. Empty containers still count as a level.
int depthOf(const Json& value) {
  int deepest = 0;
  if (value.IsObject()) {
    for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m) deepest = std::max(deepest, depthOf(m->value));
    return deepest + 1;
  }
  if (value.IsArray()) {
    for (const auto& v : value.GetArray()) deepest = std::max(deepest, depthOf(v));
    return deepest + 1;
  }
  return 0;
}

// Reads a required text field or throws Refused, so callers need no error path of their own. The
// result is a view into the action; the handlers copy it into a string before they change the
// canvas.
std::string_view stringField(const Json& action, std::string_view type, const char* key) {
  const Json* value = member(action, key);
  if (value == nullptr || !value->IsString()) {
    throw Refused{"Malformed " + std::string(type) + ": \"" + key + "\" must be text"};
  }
  if (value->GetStringLength() > kMaxLabelLength) {
    throw Refused{"Malformed " + std::string(type) + ": \"" + key + "\" is longer than " +
                  std::to_string(kMaxLabelLength) + " characters"};
  }
  return view(*value);
}

// The action's `data`: an object of bounded size and nesting, or nullptr when absent.
const Json* dataField(const Json& action, std::string_view type, bool required) {
  const Json* data = member(action, "data");
  if (data == nullptr || data->IsNull()) {
    if (required) throw Refused{"Malformed " + std::string(type) + ": \"data\" must be an object"};
    return nullptr;
  }
  if (!data->IsObject()) throw Refused{"Malformed " + std::string(type) + ": \"data\" must be an object"};
  // Depth is tested first, so only data within the nesting limit is written out to measure its
  // size in bytes.
  if (depthOf(*data) > kMaxDataDepth || writeJson(*data).size() > kMaxDataBytes) {
    throw Refused{"Malformed " + std::string(type) + ": \"data\" is too large or too deeply nested"};
  }
  // A label inside `data` ends up as the node's label without passing through stringField, so the
  // same length limit has to be applied here.
  if (const Json* label = member(*data, "label"); label != nullptr && label->IsString() &&
                                                  label->GetStringLength() > kMaxLabelLength) {
    throw Refused{"Malformed " + std::string(type) + ": the label is longer than " +
                  std::to_string(kMaxLabelLength) + " characters"};
  }
  return data;
}

// Fields a new node of each kind starts with.
void addDefaults(std::string_view kind, Json& data, JsonAllocator& a) {
  // StringRef stores only the pointer to the key, which is enough because the keys passed below
  // are literals. The value is built with the allocator.
  const auto text = [&](const char* key, std::string_view value) { data.AddMember(rapidjson::StringRef(key), jsonString(value, a), a); };
  const auto list = [&](const char* key) { data.AddMember(rapidjson::StringRef(key), Json(rapidjson::kArrayType), a); };
  // The kind is not checked against a list: one that matches no branch simply starts without extra
  // fields.
  if (kind == "datapoint") {
    text("type", "string");
    text("source", "captured");
    text("sourceDefinition", "");
    list("constraints");
  } else if (kind == "component") {
    text("wireframeRef", "");
    list("displays");
    list("captures");
  } else if (kind == "transform") {
    text("type", "formula");
    text("description", "");
    list("inputs");
    list("outputs");
    Json logic(rapidjson::kObjectType);
    logic.AddMember("type", "formula", a).AddMember("content", "", a);
    data.AddMember("logic", logic, a);
  } else if (kind == "table") {
    text("sourceType", "database");
    list("columns");
    text("endpoint", "");
  }
}

// The diagram as the turn goes: a document the actions change one after another.
class Canvas {
 public:
  explicit Canvas(const Document& start) : tree_(std::make_shared<JsonTree>()) {
    // A deep copy into the canvas's own allocator, so that the actions leave the caller's document
    // as it was.
    tree_->CopyFrom(start.json(), tree_->GetAllocator());
    doc_ = std::make_unique<Document>(tree_, *tree_);
  }

  const Document& doc() const { return *doc_; }
  std::shared_ptr<JsonTree> tree() const { return tree_; }

  void apply(const DocumentPatch& patch) { applyPatch(*doc_, patch.json()); }

  /// A node by id, else the first whose label matches without regard to case.
  std::optional<NodeRef> find(std::string_view reference) const {
    // Ids get a complete pass before any label is tried. If one node is labelled "b" and a later
    // one has the id "b", the reference "b" means the later one.
    for (const auto node : doc_->nodes()) {
      if (node.id() == reference) return node;
    }
    const std::string wanted = lowerCase(reference);
    for (const auto node : doc_->nodes()) {
      if (lowerCase(node.label()) == wanted) return node;
    }
    return std::nullopt;
  }

 private:
  // Shared because applyActions hands the tree out as the turn's result, which outlives the
  // canvas; the document below reads from the same tree.
  std::shared_ptr<JsonTree> tree_;
  std::unique_ptr<Document> doc_;
};

// The place for the next node without a position. `start` stays fixed for the turn, giving every
// row the same left edge, while `at` moves along the row and down.
struct Cursor {
  Point start;
  Point at;
  void advance() {
    at.x += kStepX;
    if (at.x - start.x > kWrapAfter) {
      at.x = start.x;
      at.y += kStepY;
    }
  }
};

// A missing or incomplete position is not refused, unlike other malformed fields: the result is
// empty and createNode falls back to the cursor.
std::optional<Point> positionField(const Json& action) {
  const Json* position = member(action, "position");
  if (position == nullptr || !position->IsObject()) return std::nullopt;
  const auto x = numberAt(*position, "x");
  const auto y = numberAt(*position, "y");
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

Json pointJson(Point p, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  out.AddMember("x", jsNumber(p.x), a).AddMember("y", jsNumber(p.y), a);
  return out;
}

// Adds one node built in layers: the defaults of its kind, then the action's `data` over them. The
// new id is returned with the result; later actions can also refer to the node by its label, since
// it is on the canvas at once.
ActionResult createNode(Canvas& canvas, const Json& action, Cursor& cursor, const IdFactory& newId) {
  const std::string kind(stringField(action, "create_node", "nodeType"));
  const std::string label(stringField(action, "create_node", "label"));
  const Json* given = dataField(action, "create_node", false);
  const auto position = positionField(action);
  const Point at = position ? *position : cursor.at;
  // Moves on even when the action gave its own position, so each create that gets this far uses up
  // a grid place. A create refused for a malformed field has thrown before this and uses none.
  cursor.advance();

  DocumentPatch patch;
  auto& a = patch.allocator();
  Json fields(rapidjson::kObjectType);
  addDefaults(kind, fields, a);
  if (given != nullptr) {
    // Values are deep-copied with the patch's allocator, because RapidJSON values must not depend
    // on the memory of the tree they came from. A given field replaces the whole default, so a
    // given "logic" object is not merged with the default one.
    for (auto m = given->MemberBegin(); m != given->MemberEnd(); ++m) setMember(fields, view(m->name), Json(m->value, a), a);
  }
  Json data(rapidjson::kObjectType);
  // The action's label goes in first and the fields are set after it, so a "label" inside `data`
  // wins. The result message still quotes the action's own label.
  data.AddMember("label", jsonString(label, a), a);
  for (auto m = fields.MemberBegin(); m != fields.MemberEnd(); ++m) setMember(data, view(m->name), Json(m->value, a), a);

  const std::string id = "node-" + newId();
  Json node(rapidjson::kObjectType);
  node.AddMember("id", jsonString(id, a), a)
      .AddMember("type", jsonString(kind, a), a)
      .AddMember("position", pointJson(at, a), a)
      .AddMember("data", data, a)
      .AddMember("class", "", a);
  patch.adopt(Collection::Nodes, node);
  canvas.apply(patch);
  return {true, "Created " + kind + " " + quoted(label), id};
}

// Connects two nodes that must already be on the canvas, so the actions creating them have to come
// earlier in the list. The edge stores the ids found, while the messages quote the references as
// written.
ActionResult createEdge(Canvas& canvas, const Json& action, const IdFactory& newId) {
  const std::string source(stringField(action, "create_edge", "source"));
  const std::string target(stringField(action, "create_edge", "target"));
  const Json* labelValue = member(action, "label");
  // Called only for its checks: a label that is neither absent nor null must be text of allowed
  // length, or the action is refused before anything changes.
  if (labelValue != nullptr && !labelValue->IsNull()) stringField(action, "create_edge", "label");
  const auto from = canvas.find(source);
  if (!from) return {false, "Source node not found: " + quoted(source), {}};
  const auto to = canvas.find(target);
  if (!to) return {false, "Target node not found: " + quoted(target), {}};

  DocumentPatch patch;
  auto& a = patch.allocator();
  const std::string id = "edge-" + newId();
  Json edge(rapidjson::kObjectType);
  edge.AddMember("id", jsonString(id, a), a)
      .AddMember("source", jsonString(from->id(), a), a)
      .AddMember("target", jsonString(to->id(), a), a)
      .AddMember("type", "typed", a);
  if (labelValue != nullptr && labelValue->IsString()) edge.AddMember("label", Json(*labelValue, a), a);
  edge.AddMember("data", Json(rapidjson::kObjectType), a);
  patch.adopt(Collection::Edges, edge);
  canvas.apply(patch);
  return {true, "Connected " + quoted(source) + " → " + quoted(target), id};
}

// Replaces the whole node record with a copy in which the given fields are set. The merge is one
// level deep: fields of `data` not mentioned stay, but a given list or object replaces the old one
// entirely.
ActionResult updateNode(Canvas& canvas, const Json& action) {
  const std::string reference(stringField(action, "update_node", "nodeRef"));
  const Json* given = dataField(action, "update_node", true);
  const auto node = canvas.find(reference);
  if (!node) return {false, "Node not found: " + quoted(reference), {}};
  DocumentPatch patch;
  auto& a = patch.allocator();
  Json copy(node->json(), a);
  Json* data = member(copy, "data");
  // A node whose `data` is missing or not an object gets an empty one. The pointer is looked up
  // again afterwards, since the old one may be null and setting a member can move the others.
  if (data == nullptr || !data->IsObject()) {
    setMember(copy, "data", Json(rapidjson::kObjectType), a);
    data = member(copy, "data");
  }
  for (auto m = given->MemberBegin(); m != given->MemberEnd(); ++m) setMember(*data, view(m->name), Json(m->value, a), a);
  patch.adopt(Collection::Nodes, copy);
  canvas.apply(patch);
  return {true, "Updated " + quoted(reference), {}};
}

ActionResult deleteNode(Canvas& canvas, const Json& action) {
  const std::string reference(stringField(action, "delete_node", "nodeRef"));
  const auto node = canvas.find(reference);
  if (!node) return {false, "Node not found: " + quoted(reference), {}};
  // Copied before the patch is applied, because the node's id and label are views into the
  // document that is about to change. The id stands in for an empty label.
  const std::string name(node->label().empty() ? node->id() : node->label());
  const DocumentIndex index(canvas.doc());
  // The qualified name selects the function that builds a patch from an index, not the handler of
  // the same name here. The index is made from the canvas as it stands now, so it includes earlier
  // actions.
  canvas.apply(pelorant::deleteNode(index, std::string(node->id())));
  return {true, "Deleted " + quoted(name), {}};
}

ActionResult deleteEdge(Canvas& canvas, const Json& action) {
  const std::string source(stringField(action, "delete_edge", "source"));
  const std::string target(stringField(action, "delete_edge", "target"));
  const auto from = canvas.find(source);
  const auto to = canvas.find(target);
  if (!from || !to) return {false, "Could not find nodes for edge deletion", {}};
  // Direction matters, and only the first match goes: with two parallel edges it takes two actions
  // to remove both. Returning straight after the patch also ends the loop before it could step
  // through a changed list.
  for (const auto edge : canvas.doc().edges()) {
    if (edge.source() == from->id() && edge.target() == to->id()) {
      DocumentPatch patch;
      patch.remove(Collection::Edges, edge.id());
      canvas.apply(patch);
      return {true, "Removed edge " + quoted(source) + " → " + quoted(target), {}};
    }
  }
  return {false, "No edge found from " + quoted(source) + " to " + quoted(target), {}};
}

ActionResult clearCanvas(Canvas& canvas) {
  const std::size_t count = canvas.doc().nodes().size();
  std::vector<std::string> ids;
  // The ids are copied out first, since deleting while walking the node list would change the list
  // under the loop and leave views into it dangling.
  for (const auto node : canvas.doc().nodes()) ids.emplace_back(node.id());
  for (const auto& id : ids) {
    // Rebuilt for every node, because each deletion changes the document that the index describes.
    const DocumentIndex index(canvas.doc());
    canvas.apply(pelorant::deleteNode(index, id));
  }
  return {true, "Cleared canvas (removed " + std::to_string(count) + " nodes)", {}};
}

ActionResult applyOne(Canvas& canvas, const Json& action, Cursor& cursor, const IdFactory& newId) {
  if (!action.IsObject()) return {false, "Malformed action: expected an object, got " + std::string(describeType(action)), {}};
  const Json* typeValue = member(action, "type");
  // A type that is missing or not text becomes an empty view, matches no branch and ends as an
  // unknown action.
  const std::string_view type = typeValue != nullptr && typeValue->IsString() ? view(*typeValue) : std::string_view();
  try {
    if (type == "create_node") return createNode(canvas, action, cursor, newId);
    if (type == "create_edge") return createEdge(canvas, action, newId);
    if (type == "update_node") return updateNode(canvas, action);
    if (type == "delete_node") return deleteNode(canvas, action);
    if (type == "delete_edge") return deleteEdge(canvas, action);
    if (type == "clear_canvas") return clearCanvas(canvas);
    if (type == "describe_canvas") return {true, describeCanvas(canvas.doc()), {}};
  } catch (const Refused& refused) {
    return {false, refused.message, {}};
  }
  return {false, "Unknown action type", {}};
}

// The records of one list that are new or changed in `after`, and the ids gone from it.
void diffList(const Json* before, const Json* after, Collection collection, DocumentPatch& patch) {
  // Records are matched by id, not by place in the list, so a record that only moved within it
  // yields no change. For a repeated id, emplace keeps the first record of the old list.
  const auto idOf = [](const Json& record) { return stringOr(record, "id", {}); };
  std::map<std::string_view, const Json*> old;
  if (before != nullptr && before->IsArray()) {
    for (const auto& record : before->GetArray()) old.emplace(idOf(record), &record);
  }
  std::set<std::string_view> kept;
  if (after != nullptr && after->IsArray()) {
    for (const auto& record : after->GetArray()) {
      kept.insert(idOf(record));
      const auto found = old.find(idOf(record));
      if (found == old.end() || !sameJson(*found->second, record)) patch.upsert(collection, record);
    }
  }
  for (const auto& [id, record] : old) {
    if (!kept.contains(id)) patch.remove(collection, id);
  }
}

}  // namespace

// Puts new nodes to the right of the existing ones, level with the topmost. Nodes at (0, 50) and
// (400, 300) give (650, 50). The empty diagram is handled first, as the infinities below would
// otherwise remain.
Point startPoint(const Document& document) {
  if (document.nodes().size() == 0) return {100, 100};
  double maxX = -std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  for (const auto node : document.nodes()) {
    const Point p = node.position();
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
  }
  return {maxX + 250, minY};
}

// Runs one turn on a copy and returns the results, the net patch and the changed tree. Anything
// but a list of actions throws; a bad entry within the list only gives a failed result.
Turn applyActions(const Document& document, const Json& actions, const IdFactory& newId) {
  if (!actions.IsArray()) throw EngineError(errc::kBadArguments, "argument \"actions\" must be a list");
  Canvas canvas(document);
  const Point start = startPoint(document);
  Cursor cursor{start, start};
  Turn turn;
  for (const auto& action : actions.GetArray()) {
    // Past the limit a single "Skipped" result stands for all remaining actions, so the results
    // can number one more than kMaxActions.
    if (turn.results.size() >= kMaxActions) {
      turn.results.push_back({false, "Skipped: a turn applies at most " + std::to_string(kMaxActions) + " actions", {}});
      break;
    }
    turn.results.push_back(applyOne(canvas, action, cursor, newId));
  }
  const Json& before = document.json();
  const Json& after = canvas.doc().json();
  // Comparing the ends keeps passing states out of the patch: a node created and deleted in the
  // same turn does not appear, and one updated twice appears once, in its final form.
  for (const auto& [key, collection] : std::array<std::pair<const char*, Collection>, 4>{
           {{"nodes", Collection::Nodes}, {"edges", Collection::Edges}, {"screens", Collection::Screens},
            {"subviews", Collection::Subviews}}}) {
    diffList(member(before, key), member(after, key), collection, turn.patch);
  }
  turn.after = canvas.tree();
  return turn;
}

namespace {

// What names a finding across two validations of nearly the same diagram.
std::string keyOf(const NodeFinding& f) { return std::string(ruleId(f.rule)) + "|" + std::string(f.nodeId); }
std::string keyOf(const ScreenFinding& f) { return std::string(ruleId(f.rule)) + "|" + std::string(f.screenId); }
template <typename WithIds>
std::string idsKey(const WithIds& f) {
  std::vector<std::string_view> ids(f.nodeIds.begin(), f.nodeIds.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::string key(ruleId(f.rule));
  for (const auto id : ids) key += "|" + std::string(id);
  return key;
}
std::string keyOf(const Cycle& f) { return idsKey(f); }
std::string keyOf(const DuplicateLabel& f) { return idsKey(f); }

std::string nameOf(const NodeFinding& f) { return f.label.empty() ? "Untitled" : std::string(f.label); }
std::string nameOf(const ScreenFinding& f) { return std::string(f.name); }
std::string nameOf(const Cycle& f) {
  std::string out;
  for (std::size_t i = 0; i < f.labels.size(); ++i) out += (i > 0 ? " → " : "") + std::string(f.labels[i]);
  return out;
}
std::string nameOf(const DuplicateLabel& f) { return std::string(f.label); }

struct Listed {
  Severity severity;
  std::string text;
};

template <typename Finding>
void keepNew(std::vector<Finding>& after, const std::vector<Finding>& before, std::vector<Listed>& listed) {
  std::set<std::string> old;
  for (const auto& f : before) old.insert(keyOf(f));
  std::erase_if(after, [&](const Finding& f) {
    const bool fresh = !old.contains(keyOf(f));
    if (fresh) {
      std::string rule(ruleId(f.rule));
      // Makes the rule id readable: "no-inputs" on a node labelled A is listed as "A (no inputs)".
      std::replace(rule.begin(), rule.end(), '-', ' ');
      listed.push_back({f.severity, nameOf(f) + " (" + rule + ")"});
    }
    return !fresh;
  });
}

}  // namespace

// Validates both documents in the same mode and reports only what is new in the second, so
// problems that were there before are not blamed on the change. Findings that have gone away are
// not mentioned.
SelfCheck selfCheck(const Document& before, const Document& after, EditorMode mode) {
  const DocumentIndex beforeIndex(before);
  const DocumentIndex afterIndex(after);
  const ValidationResult old = validate(FlowGraph(beforeIndex), mode);
  ValidationResult now = validate(FlowGraph(afterIndex), mode);
  std::vector<Listed> listed;
  keepNew(now.datapointSources, old.datapointSources, listed);
  keepNew(now.transforms, old.transforms, listed);
  keepNew(now.componentReferences, old.componentReferences, listed);
  keepNew(now.typeMismatches, old.typeMismatches, listed);
  keepNew(now.cycles, old.cycles, listed);
  keepNew(now.workflows, old.workflows, listed);
  keepNew(now.orphans, old.orphans, listed);
  keepNew(now.tbd, old.tbd, listed);
  keepNew(now.screens, old.screens, listed);
  keepNew(now.duplicateLabels, old.duplicateLabels, listed);

  // Worst first; each severity one part: "2 new errors: A (no inputs), B (orphan node)".
  struct Part {
    Severity severity;
    std::string_view word;
    std::size_t count = 0;
    std::string items;
  };
  std::array<Part, 4> parts{{{Severity::Error, "error", 0, {}},
                             {Severity::Warning, "warning", 0, {}},
                             {Severity::Info, "note", 0, {}},
                             {Severity::Hint, "hint", 0, {}}}};
  // validate() counted the old findings as well, so these counters are set again from the new ones
  // before `now` goes to fixPrompt.
  now.errorCount = now.warningCount = now.infoCount = 0;
  for (const auto& item : listed) {
    for (auto& part : parts) {
      if (part.severity != item.severity) continue;
      // The count is tested before it is raised, so the first item of a part gets no comma in
      // front.
      part.items += (part.count++ > 0 ? ", " : "") + item.text;
    }
    if (item.severity == Severity::Error) ++now.errorCount;
    if (item.severity == Severity::Warning) ++now.warningCount;
    if (item.severity == Severity::Info) ++now.infoCount;
  }
  now.total = listed.size();
  SelfCheck out;
  out.findings = listed.size();
  out.errors = now.errorCount;
  for (const auto& part : parts) {
    // Severities without new findings are left out, so the summary stays empty when nothing is
    // new.
    if (part.count == 0) continue;
    if (!out.summary.empty()) out.summary += "; ";
    out.summary += std::to_string(part.count) + " new " + std::string(part.word) + (part.count == 1 ? "" : "s") +
                   ": " + part.items;
  }
  if (!listed.empty()) out.fixPrompt = fixPrompt(now);
  return out;
}

}  // namespace pelorant::builder
