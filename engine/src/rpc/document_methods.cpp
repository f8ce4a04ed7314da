// Methods over the diagram document: the tables, the connection rule, normalisation and
// the integrity operations.

#include "model/columns.hpp"
#include "model/connection.hpp"
#include "model/integrity.hpp"
#include "model/kinds.hpp"
#include "model/normalise.hpp"
#include "model/patch.hpp"
#include "model/regions.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "support/errors.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace pelorant {

namespace {

// Gives the JSON literal; std::to_string() would turn a bool into 1 or 0, which the caller would
// read as a number.
std::string boolean(bool value) { return value ? "true" : "false"; }

// Written by hand because the values are plain numbers that need no escaping: two nodes joined by
// one edge give {"nodes":2,"edges":1,"screens":0}.
std::string counts(const Document& doc) {
  return R"({"nodes":)" + std::to_string(doc.nodes().size()) + R"(,"edges":)" + std::to_string(doc.edges().size()) +
         R"(,"screens":)" + std::to_string(doc.screens().size()) + "}";
}

// A missing argument throws before hold() is reached, so the document held until then stays. The
// counts are read back from the engine because the document has been handed over by that time.
std::string setDocument(Engine& engine, Call& call) {
  engine.hold(args::document(call));
  return counts(engine.held().document());
}

std::string getDocument(Engine& engine, Call&) { return engine.held().document().write(); }

// The ids of a patch that only upserts nodes (an edit of their fields, a new node), each
// once; nothing for any other patch.
std::optional<std::vector<std::string_view>> upsertedNodes(const Json& patch) {
  // Any second member, even an empty list, rules the patch out. Types are not tested here: the
  // caller must have run checkPatch() first, since GetArray() needs a list.
  const Json* upserts = member(patch, "upsertNodes");
  if (upserts == nullptr || patch.MemberCount() != 1) return std::nullopt;
  // These are views into the patch's own strings, so the patch must outlive them and stay
  // unaltered while they are in use.
  std::vector<std::string_view> ids;
  for (const Json& node : upserts->GetArray()) {
    const std::string_view id = stringOr(node, "id", {});
    // A repeated id gives up on the whole patch: n1, n2 returns both, but n1, n2, n1 returns
    // nothing and leads to a full reindex. Nodes without an id read as the empty text, so two of
    // those count as a repeat too.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return std::nullopt;
    ids.push_back(id);
  }
  return ids;
}

std::string applyPatchMethod(Engine& engine, Call& call) {
  const Json& patch = args::require(call, "patch");
  // Checked before the held document is touched, so a patch refused here leaves it as it was.
  checkPatch(patch);
  Document& document = engine.heldDocument();
  // upsertHeldNodes() is handed the edit as a callback and may answer false. The flag records
  // whether the callback ran by then, so that the fallback below does not apply the patch a second
  // time.
  bool applied = false;
  const auto apply = [&] {
    applyPatch(document, patch);
    applied = true;
  };
  // Nodes replaced where they are held, or appended, leave the index as it was but for
  // their entries.
  const auto upserted = upsertedNodes(patch);
  // This tests whether there is a list, not whether it has entries: a patch with an empty
  // "upsertNodes" still takes the first way. In every other case the patch is applied exactly once
  // and the index is then rebuilt, in that order, because the index has to describe the patched
  // document.
  if (!upserted || !engine.upsertHeldNodes(*upserted, apply)) {
    if (!applied) apply();
    engine.reindex();
  }
  return counts(engine.held().document());
}

// The tables are built in the call's own tree, whose allocator lives long enough for them to be
// written out as text.
std::string catalogMethod(Engine&, Call& call) { return writeJson(catalog(call.tree->GetAllocator())); }

std::string typeCompatibleMethod(Engine&, Call& call) {
  // C++ leaves the order of these two reads open, so when both arguments are missing either may be
  // the one named in the error.
  return boolean(typeCompatible(args::requireString(call.args, "source"), args::requireString(call.args, "target")));
}

std::string edgeMarkerMethod(Engine&, Call& call) {
  // Absent and null both fall back to kFlowsTo; a value of another type is an error and not a
  // reason for the default.
  const auto kind = args::optionalString(call.args, "edgeType").value_or(std::string(kFlowsTo));
  return writeJson(edgeMarker(kind, call.tree->GetAllocator()));
}

std::string reverseHandleMethod(Engine&, Call& call) {
  JsonTree out;
  return writeJson(jsonString(reverseHandle(args::requireString(call.args, "handle")), out.GetAllocator()));
}

std::string canConnect(Engine& engine, Call& call) {
  // The small arguments are read first, so a mistake in them is reported before a document sent
  // with the call is taken over and indexed. The other methods here that take a DocumentArg keep
  // the same order.
  const auto connection = args::connection(call);
  const auto mode = args::mode(call.args);
  const args::DocumentArg doc(engine, call);
  return boolean(connectionAllowed(connection, doc.index(), mode));
}

std::string connectMethod(Engine& engine, Call& call) {
  const auto connection = args::connection(call);
  const auto mode = args::mode(call.args);
  const args::DocumentArg doc(engine, call);
  const ConnectOutcome outcome = connect(connection, doc.index(), mode, engine.newId());
  JsonTree out;
  // A default Json is null, so a missing toast or reason is written as null and all four members
  // are present whatever the outcome. The tree `out` serves just as the allocator for the two
  // strings.
  Json toast;
  if (outcome.toast) toast = jsonString(*outcome.toast, out.GetAllocator());
  Json reason;
  if (outcome.refusal) reason = jsonString(*outcome.refusal, out.GetAllocator());
  return R"({"allowed":)" + boolean(outcome.allowed) + R"(,"patch":)" + writeJson(outcome.patch.json()) +
         R"(,"toast":)" + writeJson(toast) + R"(,"reason":)" + writeJson(reason) + "}";
}

std::string dropColumnMethod(Engine& engine, Call& call) {
  ColumnDrop drop;
  drop.tableNodeId = args::requireString(call.args, "tableNodeId");
  // Only the table's id is required. A column without a name gets the empty text and one without a
  // type gets "tbd".
  drop.columnName = args::optionalString(call.args, "columnName").value_or("");
  drop.columnType = args::optionalString(call.args, "columnType").value_or("tbd");
  const Json* at = member(call.args, "position");
  // A missing position leaves both values empty, so it meets the same error as one whose x or y is
  // not a number. Zero is a valid coordinate, since the test is on the optional and not on the
  // number in it.
  const auto x = at != nullptr ? numberAt(*at, "x") : std::nullopt;
  const auto y = at != nullptr ? numberAt(*at, "y") : std::nullopt;
  if (!x || !y) throw EngineError(errc::kBadArguments, "argument \"position\" must be an object with numeric x and y");
  drop.position = {*x, *y};
  const args::DocumentArg doc(engine, call);
  const ColumnDropOutcome outcome = dropColumn(doc.index(), drop, engine.newId());
  JsonTree out;
  auto& a = out.GetAllocator();
  out.SetObject();
  out.AddMember("patch", Json(outcome.patch.json(), a), a)
      .AddMember("nodeId", jsonString(outcome.nodeId, a), a)
      .AddMember("toast", jsonString(outcome.toast, a), a);
  return writeJson(out);
}

std::string normaliseEdgesMethod(Engine&, Call& call) {
  Json& edges = args::require(call, "edges");
  if (!edges.IsArray()) throwBadDocument("edges", "must be a list, not " + std::string(describeType(edges)));
  // Every edge is checked before normaliseEdges() changes the list in place, and the error names
  // the position, such as edges[2].
  for (rapidjson::SizeType i = 0; i < edges.Size(); ++i) checkEdge(edges[i], "edges[" + std::to_string(i) + "]");
  // New values must come from the call's allocator, because the edges belong to that tree. The
  // list returned holds positions, so changes to the first and third edge give "changed":[0,2].
  const auto changed = normaliseEdges(edges, call.tree->GetAllocator());
  std::string list = "[";
  for (std::size_t i = 0; i < changed.size(); ++i) list += (i ? "," : "") + std::to_string(changed[i]);
  return R"({"edges":)" + writeJson(edges) + R"(,"changed":)" + list + "]}";
}

std::string normaliseDocumentMethod(Engine& engine, Call& call) {
  // Works on the document sent with the call and takes just new ids from the engine, so the held
  // document is not replaced.
  Document document = args::document(call);
  normaliseDocument(document, engine.newId());
  return document.write();
}

// The set-aside records as the UI keeps them beside the document: list, place, reason and
// the record itself.
Json setAsideList(const Document& document, JsonAllocator& a) {
  Json list(rapidjson::kArrayType);
  for (const auto& record : document.setAside()) {
    // A record is kept as text and has to be parsed to be nested as JSON and not as a quoted
    // string. The parsed tree ends with each turn of the loop, hence the copy into `a` below.
    JsonTree parsed;
    parseJson(parsed, record.text, "a set-aside record");
    Json entry(rapidjson::kObjectType);
    entry.AddMember("list", jsonString(record.list, a), a)
        .AddMember("index", Json(static_cast<std::uint64_t>(record.index)), a)
        .AddMember("reason", jsonString(record.reason, a), a)
        .AddMember("record", Json(parsed, a), a);
    list.PushBack(entry, a);
  }
  return list;
}

std::string readDocumentMethod(Engine& engine, Call& call) {
  Document document = args::document(call);
  // Has to come before the answer is put together, so that the document written is the normalised
  // one.
  normaliseDocument(document, engine.newId());
  JsonTree out;
  auto& a = out.GetAllocator();
  out.SetObject();
  // The document keeps its own tree, so its JSON is copied into the answer's.
  out.AddMember("document", Json(document.json(), a), a)
      .AddMember("repaired", Json(static_cast<std::uint64_t>(document.repaired())), a)
      .AddMember("setAside", setAsideList(document, a), a);
  return writeJson(out);
}

std::string writeDocumentMethod(Engine&, Call& call) {
  Document document = args::document(call);
  const Json* setAside = member(call.args, "setAside");
  // Null is treated like an absent list, and the document is then written back with nothing added.
  if (setAside != nullptr && !setAside->IsNull()) {
    if (!setAside->IsArray()) throw EngineError(errc::kBadArguments, "argument \"setAside\" must be a list");
    for (rapidjson::SizeType i = 0; i < setAside->Size(); ++i) {
      const Json& entry = (*setAside)[i];
      const std::string where = "argument \"setAside\"[" + std::to_string(i) + "]";
      const Json* list = entry.IsObject() ? member(entry, "list") : nullptr;
      const Json* index = entry.IsObject() ? member(entry, "index") : nullptr;
      const Json* record = entry.IsObject() ? member(entry, "record") : nullptr;
      // The index must be a whole number from 0 up, so -1 and 1.5 are refused. The record may be
      // any JSON value, even null, as just its presence is tested. The reason is optional and
      // falls back to the empty text.
      if (list == nullptr || !list->IsString() || index == nullptr || !index->IsUint64() || record == nullptr) {
        throw EngineError(errc::kBadArguments, where + " must be an object with list (text), index (a whole number) and record");
      }
      // Records go back one at a time in the order given. A bad later entry throws out of the
      // method, and since the document is local to this call, no half-restored one is answered.
      document.setAsideRecord(view(*list), static_cast<std::size_t>(index->GetUint64()), std::string(stringOr(entry, "reason", {})),
                              *record);
    }
  }
  return document.write();
}

std::string screenNodeMethod(Engine& engine, Call& call) {
  Json& screen = args::require(call, "screen");
  // The shape is checked before ScreenRef wraps the value for screenNode().
  checkScreen(screen, "screen");
  // Used when the position is absent or null. One that is given must have both numbers: {"x":10}
  // is an error and does not become (10, 50).
  Point position{50, 50};
  if (const Json* at = member(call.args, "position"); at != nullptr && !at->IsNull()) {
    const auto x = numberAt(*at, "x");
    const auto y = numberAt(*at, "y");
    if (!x || !y) throw EngineError(errc::kBadArguments, "argument \"position\" must be an object with numeric x and y");
    position = {*x, *y};
  }
  return writeJson(screenNode(ScreenRef(screen), engine.newId(), position, call.tree->GetAllocator()));
}

// Answers a patch and changes nothing itself; the held document changes once the caller sends the
// patch to applyPatch. The same goes for the other methods below that answer a patch.
std::string deleteNodeMethod(Engine& engine, Call& call) {
  const std::string id = args::requireString(call.args, "nodeId");
  const args::DocumentArg doc(engine, call);
  return writeJson(deleteNode(doc.index(), id).json());
}

std::string deleteScreenMethod(Engine& engine, Call& call) {
  const std::string id = args::requireString(call.args, "screenId");
  const args::DocumentArg doc(engine, call);
  return writeJson(deleteScreen(doc.index(), id).json());
}

std::string renameComponentMethod(Engine& engine, Call& call) {
  const std::string id = args::requireString(call.args, "nodeId");
  // An empty label is accepted here, since requireString() tests for presence and type but not for
  // length.
  const std::string label = args::requireString(call.args, "label");
  const args::DocumentArg doc(engine, call);
  return writeJson(renameComponent(doc.index(), id, label).json());
}

std::string updateRegionsMethod(Engine& engine, Call& call) {
  const std::string screenId = args::requireString(call.args, "screenId");
  // A reference into the call's arguments and not a copy, so the call's tree has to stay in place
  // until the patch has been made.
  const Json& regions = args::require(call, "regions");
  const args::DocumentArg doc(engine, call);
  return writeJson(updateRegions(doc.index(), screenId, regions, engine.newId()).json());
}

std::string promoteRegionMethod(Engine& engine, Call& call) {
  const std::string screenId = args::requireString(call.args, "screenId");
  const std::string regionId = args::requireString(call.args, "regionId");
  const Json* at = member(call.args, "position");
  // Unlike in screenNodeMethod(), there is no default place: the caller must say where the
  // component goes, or the call is refused.
  const auto x = at != nullptr ? numberAt(*at, "x") : std::nullopt;
  const auto y = at != nullptr ? numberAt(*at, "y") : std::nullopt;
  if (!x || !y) throw EngineError(errc::kBadArguments, "argument \"position\" must be an object with numeric x and y");
  const args::DocumentArg doc(engine, call);
  const PromoteOutcome outcome = promoteRegion(doc.index(), screenId, regionId, {*x, *y}, engine.newId());
  JsonTree out;
  // The patch is already JSON text and is joined in as it is, while the id goes through
  // writeJson() to be quoted and escaped.
  return R"({"patch":)" + writeJson(outcome.patch.json()) + R"(,"nodeId":)" +
         writeJson(jsonString(outcome.nodeId, out.GetAllocator())) + "}";
}

std::string demoteRegionMethod(Engine& engine, Call& call) {
  const std::string screenId = args::requireString(call.args, "screenId");
  const std::string regionId = args::requireString(call.args, "regionId");
  const args::DocumentArg doc(engine, call);
  // Removing a component creates nothing, so unlike promoteRegion() this takes no new ids from the
  // engine.
  return writeJson(demoteRegion(doc.index(), screenId, regionId).json());
}

// Each entry pairs the method's name with its help text and its function, the braces in the text
// marking argument names. The text is not tied to the code, so a renamed argument has to be
// changed in both.
constexpr std::array kMethods{
    Method{"catalog", "the kind, data-type, edge-kind and handle tables", catalogMethod},
    Method{"setDocument", "hold {document} for the queries that follow", setDocument},
    Method{"getDocument", "the held document", getDocument},
    Method{"applyPatch", "apply {patch} to the held document", applyPatchMethod},
    Method{"typeCompatible", "may data type {source} flow into {target}", typeCompatibleMethod},
    Method{"edgeMarker", "the arrow head of {edgeType}", edgeMarkerMethod},
    Method{"reverseHandle", "the opposite-direction handle of {handle}", reverseHandleMethod},
    Method{"canConnect", "may {connection} be drawn in {mode}", canConnect},
    Method{"connect", "the edge and column changes of drawing {connection}, or why it is refused", connectMethod},
    Method{"dropColumn", "the data point (and edge from its table) a column {tableNodeId, columnName, columnType} dropped at {position} becomes",
           dropColumnMethod},
    Method{"normaliseEdges", "complete {edges}; lists the positions that changed", normaliseEdgesMethod},
    Method{"normaliseDocument", "bring a stored {document} into the current shape", normaliseDocumentMethod},
    Method{"readDocument", "read a stored {document}: normalised, how many records were mended, the records set aside",
           readDocumentMethod},
    Method{"writeDocument", "{document} with the records {setAside} back in their places", writeDocumentMethod},
    Method{"screenNode", "the screen node of {screen} at {position}", screenNodeMethod},
    Method{"deleteNode", "the patch that deletes {nodeId} and its references", deleteNodeMethod},
    Method{"deleteScreen", "the patch that deletes {screenId} and its screen nodes", deleteScreenMethod},
    Method{"updateRegions", "the patch that gives {screenId} the region list {regions}, with its components and screen node following",
           updateRegionsMethod},
    Method{"promoteRegion", "the component {regionId} of {screenId} becomes, placed at {position}", promoteRegionMethod},
    Method{"demoteRegion", "the patch that removes the component of {regionId} of {screenId}", demoteRegionMethod},
    Method{"renameComponent", "the region labels that follow renaming {nodeId} to {label}", renameComponentMethod},
};

}  // namespace

// The span points at the constant table and owns nothing; it stays valid for the whole run.
std::span<const Method> documentMethods() { return kMethods; }

}  // namespace pelorant
