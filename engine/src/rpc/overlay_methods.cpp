// Methods over what the editor draws beside the diagram without storing it: suggestion
// nodes for validation findings, shadow nodes of shadowed edges, and decision trees derived
// from a transform's upstream data flow. Each reads the held document, or `document` when
// given.

#include "analysis/decision_tree.hpp"
#include "analysis/graph.hpp"
#include "analysis/shadows.hpp"
#include "analysis/suggestions.hpp"
#include "analysis/validation.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <array>
#include <limits>

namespace pelorant {

namespace {

// The `mode` argument as an EditorMode, with Design standing in when none is given. The methods
// that use it call it before they set up the graph argument, so the mode is settled first.
EditorMode overlayMode(const Json& args) {
  const auto mode = args::optionalString(args, "mode");
  return mode ? parseEditorMode(*mode) : EditorMode::Design;
}

// For the held document, the graph and the validation are the ones the analyses keep.
Json suggestionsOf(args::GraphArg& graph, EditorMode mode, JsonAllocator& a) {
  return toJson(suggest(*graph, graph.validation(mode)), a);
}

std::string suggestionsMethod(Engine& engine, Call& call) {
  const EditorMode mode = overlayMode(call.args);
  args::GraphArg graph(engine, call);
  // The tree itself carries no answer here. It lends its allocator to the value suggestionsOf
  // returns, so it has to outlive the writeJson call that reads that value.
  JsonTree out;
  return writeJson(suggestionsOf(graph, mode, out.GetAllocator()));
}

std::string shadowsMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  JsonTree out;
  return writeJson(computeShadows(doc.index(), out.GetAllocator()));
}

std::string overlaysMethod(Engine& engine, Call& call) {
  const EditorMode mode = overlayMode(call.args);
  // One graph argument serves both halves of the answer, so the suggestions and the shadows
  // describe the same document.
  args::GraphArg graph(engine, call);
  JsonTree out;
  auto& a = out.GetAllocator();
  out.SetObject();
  out.AddMember("suggestions", suggestionsOf(graph, mode, a), a);
  out.AddMember("shadows", computeShadows(graph.index(), a), a);
  return writeJson(out);
}

// The transform a tree is asked for, and how far upstream to trace.
struct TreeRequest {
  // A node of kind Transform, since treeRequest throws before it returns any other kind.
  NodeRef transform;
  // At least 1. It is the limit asked for, not the depth a trace turns out to reach.
  std::size_t depth;
};

// Checks the arguments in a fixed order and throws at the first failure: the id, the node, its
// kind, then the depth. A call with an unknown id and no depth is therefore answered with
// kNotFound and not with the missing depth.
TreeRequest treeRequest(const DocumentIndex& index, const Json& args) {
  const std::string id = args::requireString(args, "transformId");
  const auto node = index.node(id);
  if (!node) throw EngineError(errc::kNotFound, "no node has the id " + quoteText(id));
  if (!node->is(NodeKind::Transform)) {
    throw EngineError(errc::kBadArguments, "the node " + quoteText(id) + " is not a transform");
  }
  // The depth has no default, so a caller has to say how far to trace.
  const Json* depth = member(args, "depth");
  if (depth == nullptr) throw EngineError(errc::kBadArguments, "argument \"depth\" is missing");
  // The type test comes first because GetUint64 may only be called on a value that holds an
  // unsigned integer. -1 and 2.5 fail the first half, 0 fails the second, and 1 is the smallest
  // depth accepted.
  if (!depth->IsUint64() || depth->GetUint64() < 1) {
    throw EngineError(errc::kBadArguments, "argument \"depth\" must be a whole number of hops, at least 1");
  }
  return {*node, static_cast<std::size_t>(depth->GetUint64())};
}

std::string upstreamTraceMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const TreeRequest request = treeRequest(doc.index(), call.args);
  const Trace trace = upstreamTrace(doc.index(), request.transform.id(), request.depth);
  JsonTree out;
  auto& a = out.GetAllocator();
  // The three arrays are built on their own in the arena of `out` and moved into the answer at the
  // end.
  Json nodeIds(rapidjson::kArrayType), edgeIds(rapidjson::kArrayType), starts(rapidjson::kArrayType);
  for (const NodeRef node : trace.nodes) nodeIds.PushBack(jsonString(node.id(), a), a);
  for (const EdgeRef edge : trace.edges) edgeIds.PushBack(jsonString(edge.id(), a), a);
  for (const StartPoint& start : trace.startPoints) {
    // PushBack moves the value it is given and leaves null behind, so each start point needs an
    // object of its own, declared inside the loop.
    Json point(rapidjson::kObjectType);
    point.AddMember("nodeId", jsonString(start.node.id(), a), a);
    point.AddMember("nodeLabel", jsonString(start.label, a), a);
    point.AddMember("nodeType", jsonString(start.kind, a), a);
    point.AddMember("reason", jsonString(start.reason, a), a);
    starts.PushBack(point, a);
  }
  // Making the root an object does not clear the allocator, so the arrays built above stay valid
  // until they are added.
  out.SetObject();
  out.AddMember("nodeIds", nodeIds, a);
  out.AddMember("edgeIds", edgeIds, a);
  out.AddMember("startPoints", starts, a);
  // This is the depth the trace itself reports, which is separate from the limit in request.depth.
  out.AddMember("maxDepthReached", Json(static_cast<std::uint64_t>(trace.maxDepthReached)), a);
  out.AddMember("summary", jsonString(traceSummary(trace), a), a);
  return writeJson(out);
}

std::string decisionTreeMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const TreeRequest request = treeRequest(doc.index(), call.args);
  // Kept in a local variable because deriveTree receives a view into this string. Without the
  // argument it receives nullopt.
  const auto startPoint = args::optionalString(call.args, "startPointNodeId");
  // Same call and same arguments as in upstreamTraceMethod, so for equal `transformId` and `depth`
  // the tree rests on the trace that method reports.
  const Trace trace = upstreamTrace(doc.index(), request.transform.id(), request.depth);
  JsonTree out;
  auto& a = out.GetAllocator();
  Json tree =
      deriveTree(trace, request.transform, startPoint ? std::optional<std::string_view>(*startPoint) : std::nullopt, a);
  // The depth is added after deriveTree returns, which needs that result to be a JSON object.
  tree.AddMember("traceDepth", Json(static_cast<std::uint64_t>(trace.maxDepthReached)), a);
  return writeJson(tree);
}

// The element type and the length are deduced from the entries, so each one is spelled out as a
// Method. The unnamed namespace keeps this kMethods apart from the table of the same name in the
// specification file methods.
constexpr std::array kMethods{
    Method{"overlays", "the suggestions of {mode} and the shadows, in one answer", overlaysMethod},
    Method{"suggestions", "suggestion nodes for the validation findings of {mode}", suggestionsMethod},
    Method{"shadows", "shadow nodes, hidden transforms and redirected edge ends", shadowsMethod},
    Method{"upstreamTrace", "what feeds {transformId} within {depth} hops: nodes, edges, start points, summary",
           upstreamTraceMethod},
    Method{"decisionTree", "the decision tree of {transformId} traced {depth} hops from {startPointNodeId}",
           decisionTreeMethod},
};

}  // namespace

// The span points at a constant with static storage, so callers may keep it for the life of the
// program.
std::span<const Method> overlayMethods() { return kMethods; }

}  // namespace pelorant
