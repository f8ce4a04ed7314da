// Methods of automatic layout: laying out a request or a document, the layout health
// check of a document as it is opened, and the plain layered layout with edge routes that
// the decision-tree viewer draws.

#include "layout/compute.hpp"
#include "layout/health.hpp"
#include "layout/layered.hpp"
#include "layout/sides.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "support/errors.hpp"
#include "support/text.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pelorant {

namespace {

using layout::Direction;
using layout::LayoutRequest;

// The largest width, height, separation or margin a layered layout takes, in pixels.
constexpr double kMostPixels = 100000;

// Being noreturn, it lets callers use a pointer or optional straight after the test that rejects
// an empty one.
[[noreturn]] void badArgument(const std::string& message) { throw EngineError(errc::kBadArguments, message); }

// Names a list entry in messages, counted from zero: at("nodes", 3) gives nodes[3].
std::string at(const char* list, std::size_t i) { return std::string(list) + "[" + std::to_string(i) + "]"; }

// The result refers into the call's own tree, so it must not be used after that tree is gone.
const Json& listArgument(Call& call, const char* key) {
  const Json& value = args::require(call, key);
  if (!value.IsArray()) badArgument(std::string("argument \"") + key + "\" must be a list, not " + std::string(describeType(value)));
  return value;
}

Direction directionArgument(const Json& args) {
  const auto name = args::optionalString(args, "direction");
  // A direction that is left out means top to bottom, while one that cannot be parsed is an error
  // and does not fall back.
  if (!name) return Direction::TopBottom;
  const auto direction = layout::parseDirection(*name);
  if (!direction) badArgument("argument \"direction\" must be \"TB\", \"BT\", \"LR\" or \"RL\", not " + quoteText(*name));
  return *direction;
}

// The set holds views of the strings in the arguments, so it is good only while the call's tree
// lives. A missing or null list pins nothing, and a repeated id counts once. Ids are not compared
// with the graph's nodes here.
std::unordered_set<std::string_view> pinnedArgument(const Json& args) {
  std::unordered_set<std::string_view> pinned;
  const Json* list = member(args, "pinned");
  if (list == nullptr || list->IsNull()) return pinned;
  if (!list->IsArray()) badArgument("argument \"pinned\" must be a list of node ids, not " + std::string(describeType(*list)));
  for (rapidjson::SizeType i = 0; i < list->Size(); ++i) {
    if (!(*list)[i].IsString()) badArgument(at("pinned", i) + " must be a string, not " + std::string(describeType((*list)[i])));
    pinned.insert(view((*list)[i]));
  }
  return pinned;
}

double numberArgument(const Json& args, const char* key, double fallback) {
  const Json* value = member(args, key);
  if (value == nullptr || value->IsNull()) return fallback;
  // The type is tested first because rapidjson may read a double only from a number. Both ends of
  // the range are allowed, so 0 and 100000 pass.
  if (!value->IsNumber() || value->GetDouble() < 0 || value->GetDouble() > kMostPixels) {
    badArgument(std::string("argument \"") + key + "\" must be a number from 0 to 100000");
  }
  return value->GetDouble();
}

// A string member of a request record; `where` names the record in messages.
std::string_view stringField(const Json& record, const char* key, const std::string& where, bool nonEmpty) {
  // A missing member and one of the wrong type get different messages; null counts as the wrong
  // type. The view returned points into the record.
  const Json* value = member(record, key);
  if (value == nullptr) badArgument(where + "." + key + " is missing");
  if (!value->IsString() || (nonEmpty && value->GetStringLength() == 0)) {
    badArgument(where + "." + key + " must be a " + (nonEmpty ? "non-empty " : "") + "string, not " +
                std::string(describeType(*value)));
  }
  return view(*value);
}

void checkCount(std::size_t count, std::size_t most, const char* what) {
  // A count equal to the limit still passes. Going over it is reported as too-large, not as a bad
  // argument, since the request itself is well formed.
  if (count > most) {
    throw EngineError(errc::kTooLarge, "the graph is too large to lay out: " + std::to_string(count) + " " + what +
                                           " (at most " + std::to_string(most) + ")");
  }
}

// The `nodes` and `edges` of a graph request: lists within the limits, node ids present and
// unique, edges whose ends name nodes.
struct GraphArguments {
  // Both are references into the call's tree, so this struct must not outlive the call.
  const Json& nodes;
  const Json& edges;
  std::vector<std::pair<int, int>> ends;  // each edge's source and target, as node indices
};

GraphArguments graphArguments(Call& call) {
  // Braced initialisers run from left to right, so a fault in nodes is reported before one in
  // edges.
  GraphArguments graph{listArgument(call, "nodes"), listArgument(call, "edges"), {}};
  // The limits are tested before the loops, so an oversized request is turned down without reading
  // its records.
  checkCount(graph.nodes.Size(), layout::kMaxLayoutNodes, "nodes");
  checkCount(graph.edges.Size(), layout::kMaxLayoutEdges, "edges");
  std::unordered_map<std::string_view, int> index;
  index.reserve(graph.nodes.Size());
  for (rapidjson::SizeType i = 0; i < graph.nodes.Size(); ++i) {
    const std::string where = at("nodes", i);
    if (!graph.nodes[i].IsObject()) badArgument(where + " must be an object, not " + std::string(describeType(graph.nodes[i])));
    const auto id = stringField(graph.nodes[i], "id", where, true);
    // emplace keeps the entry already there, so on a repeat it->second is the earlier index. With
    // the ids a, b, a the message says that nodes[2].id repeats nodes[0].id.
    const auto [it, added] = index.emplace(id, static_cast<int>(i));
    if (!added) badArgument(where + ".id " + quoteText(id) + " repeats " + at("nodes", it->second) + ".id");
  }
  graph.ends.reserve(graph.edges.Size());
  for (rapidjson::SizeType i = 0; i < graph.edges.Size(); ++i) {
    const std::string where = at("edges", i);
    if (!graph.edges[i].IsObject()) badArgument(where + " must be an object, not " + std::string(describeType(graph.edges[i])));
    std::array<int, 2> ends{};
    for (std::size_t k = 0; k < 2; ++k) {
      const char* key = k == 0 ? "source" : "target";
      // An empty end is let through at this point, but the lookup below then fails, because node
      // ids were required to be non-empty.
      const auto id = stringField(graph.edges[i], key, where, false);
      const auto it = index.find(id);
      if (it == index.end()) badArgument(where + "." + key + " " + quoteText(id) + " names no node");
      ends[k] = it->second;
    }
    // One pair is added per edge, in order, so ends[i] belongs to edges[i]; layeredLayoutMethod
    // relies on this.
    graph.ends.emplace_back(ends[0], ends[1]);
  }
  return graph;
}

// Document nodes may repeat an id only by mistake; a layout could not say which one moved.
void requireUniqueNodeIds(const Document& document) {
  std::unordered_map<std::string_view, std::size_t> seen;
  std::size_t i = 0;
  for (const auto node : document.nodes()) {
    // As in graphArguments, the first holder of an id stays in the map and is named in the
    // message. The error is bad-document because the ids come from a document and not from a list
    // of arguments.
    const auto [it, added] = seen.emplace(node.id(), i);
    if (!added) {
      throw EngineError(errc::kBadDocument,
                        at("nodes", i) + ".id " + quoteText(node.id()) + " repeats " + at("nodes", it->second) + ".id");
    }
    ++i;
  }
}

Json pointJson(Point p, JsonAllocator& a) {
  Json point(rapidjson::kObjectType);
  point.AddMember("x", jsNumber(p.x), a).AddMember("y", jsNumber(p.y), a);
  return point;
}

Json positionsJson(const LayoutRequest& request, const std::vector<layout::Placement>& placements, JsonAllocator& a) {
  Json positions(rapidjson::kObjectType);
  // A placement names its node by its index in request.nodes, so the request must be the one that
  // was laid out, with its nodes in the same order. Only nodes that have a placement appear in the
  // answer.
  for (const auto& p : placements) positions.AddMember(jsonString(request.nodes[p.node].id, a), pointJson(p.topLeft, a), a);
  return positions;
}

// After a layout of a document: for every edge with an end that moved, the handles at the
// sides of its two nodes that face each other in the layout's direction, by edge id (the
// first edge of a repeated id). Nodes are taken as boxes of their layout size. Edges that
// touch an image (which has no handles) or a missing node, and edges from a node to
// itself, keep theirs.
Json handlesJson(const DocumentIndex& index, const LayoutRequest& request,
                 const std::vector<layout::Placement>& placements, JsonAllocator& a) {
  // Holds just the placed nodes. The box of any other node uses its position in the document, so
  // an edge between a placed node and one that stayed is judged by where both will be.
  std::unordered_map<std::string_view, Point> moved;
  for (const auto& p : placements) moved.emplace(request.nodes[p.node].id, p.topLeft);
  auto box = [&](const NodeRef& node) {
    const auto it = moved.find(node.id());
    return layout::Box{it != moved.end() ? it->second : node.position(), layout::layoutSize(node.type())};
  };
  Json handles(rapidjson::kObjectType);
  std::unordered_set<std::string_view> answered;
  for (const auto edge : index.document().edges()) {
    if (edge.source() == edge.target()) continue;
    // One placed end is enough for new handles; an edge with neither end placed is left out of the
    // answer.
    if (!moved.contains(edge.source()) && !moved.contains(edge.target())) continue;
    const auto source = index.node(edge.source()), target = index.node(edge.target());
    if (!source || !target || source->is(NodeKind::Image) || target->is(NodeKind::Image)) continue;
    // The id is recorded only after the tests above, so an edge they skip does not use it up.
    // Without this test a repeated id would be added to the object twice.
    if (!answered.insert(edge.id()).second) continue;
    const auto sides = layout::facingSides(request.direction, box(*source), box(*target));
    Json entry(rapidjson::kObjectType);
    entry.AddMember("sourceHandle", jsonString(sides.source, a), a)
        .AddMember("targetHandle", jsonString(sides.target, a), a);
    handles.AddMember(jsonString(edge.id(), a), entry, a);
  }
  return handles;
}

std::string answerPositions(const LayoutRequest& request, const std::vector<layout::Placement>& placements) {
  JsonTree out;
  out.SetObject();
  out.AddMember("positions", positionsJson(request, placements, out.GetAllocator()), out.GetAllocator());
  return writeJson(out);
}

// A document's layout: the new positions and the edges' new handles.
std::string answerDocumentLayout(const DocumentIndex& index, const LayoutRequest& request,
                                 const std::vector<layout::Placement>& placements) {
  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  out.AddMember("positions", positionsJson(request, placements, a), a)
      .AddMember("handles", handlesJson(index, request, placements, a), a);
  return writeJson(out);
}

// Every node and edge of a document, as a layout request.
LayoutRequest documentRequest(const Document& document) {
  // Only nodes and links are filled in. Direction, pinned and strategy keep their defaults, and
  // callers set them on the result or move the two lists into a request of their own.
  LayoutRequest request;
  request.nodes.reserve(document.nodes().size());
  for (const auto node : document.nodes()) request.nodes.push_back({node.id(), node.type()});
  request.links.reserve(document.edges().size());
  for (const auto edge : document.edges()) request.links.push_back({edge.source(), edge.target()});
  return request;
}

std::string computeLayoutMethod(Engine&, Call& call) {
  const GraphArguments graph = graphArguments(call);
  LayoutRequest request;
  request.nodes.reserve(graph.nodes.Size());
  for (rapidjson::SizeType i = 0; i < graph.nodes.Size(); ++i) {
    // The id can be read without a test because graphArguments has shown it to be a non-empty
    // string. The type is tested only here: it must be a string but may be empty, and layered
    // layouts do without it.
    request.nodes.push_back({view(graph.nodes[i]["id"]), stringField(graph.nodes[i], "type", at("nodes", i), false)});
  }
  request.links.reserve(graph.ends.size());
  // The ends were resolved to node indices, so each link takes its ids from the request's own
  // nodes.
  for (const auto& [source, target] : graph.ends) request.links.push_back({request.nodes[source].id, request.nodes[target].id});
  request.direction = directionArgument(call.args);
  request.pinned = pinnedArgument(call.args);
  // Kept as a named local because the view made on the next line points into its string, which has
  // to last until the layout is done.
  const auto strategy = args::optionalString(call.args, "strategy");
  request.strategy = strategy ? std::string_view(*strategy) : "auto";
  return answerPositions(request, layout::computeLayout(request));
}

// The nodes within two edge steps of `anchor`, edges followed either way.
std::unordered_set<std::string_view> neighbourhood(const Document& document, std::string_view anchor) {
  std::unordered_map<std::string_view, std::vector<std::string_view>> next;
  for (const auto edge : document.edges()) {
    // Each edge is entered under both of its ends, which is what lets the walk go against its
    // direction.
    next[edge.source()].push_back(edge.target());
    next[edge.target()].push_back(edge.source());
  }
  std::unordered_set<std::string_view> reached{anchor};
  std::vector<std::string_view> frontier{anchor};
  // In a chain a, b, c, d with anchor a, the first step reaches b and the second c, while d stays
  // out. An anchor without edges yields only itself.
  for (int step = 0; step < 2; ++step) {
    std::vector<std::string_view> following;
    for (const auto id : frontier) {
      const auto it = next.find(id);
      if (it == next.end()) continue;
      for (const auto neighbour : it->second) {
        // A node joins the next frontier only when first reached, so cycles, self-loops and
        // parallel edges add no repeated work.
        if (reached.insert(neighbour).second) following.push_back(neighbour);
      }
    }
    frontier = std::move(following);
  }
  return reached;
}

std::string layoutSubview(const Document& document, const DocumentIndex& index, LayoutRequest request,
                          std::string_view subviewId) {
  std::optional<SubviewRef> subview;
  for (const auto s : document.subviews()) {
    // The first subview with the id is taken, should the id be repeated.
    if (s.id() == subviewId) {
      subview = s;
      break;
    }
  }
  if (!subview) throw EngineError(errc::kNotFound, "no subview has the id " + quoteText(subviewId));
  std::unordered_set<std::string_view> members;
  const Json& entries = subview->nodePositions();
  for (const auto& entry : entries.GetArray()) {
    const auto id = stringOr(entry, "nodeId", {});
    const auto node = index.node(id);
    // Entries that name no node of the document are passed over, and a node listed twice is laid
    // out once. Both kinds still appear in nodePositions below.
    if (!node || !members.insert(id).second) continue;
    request.nodes.push_back({id, node->type()});
  }
  for (const auto edge : document.edges()) {
    // Links need both ends in the subview, so an edge leading out of it has no effect on the
    // layout.
    if (members.contains(edge.source()) && members.contains(edge.target())) {
      request.links.push_back({edge.source(), edge.target()});
    }
  }
  const auto placements = layout::computeLayout(request);

  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  std::unordered_map<std::string_view, Point> moved;
  for (const auto& p : placements) moved.emplace(request.nodes[p.node].id, p.topLeft);
  Json positions(rapidjson::kArrayType);
  // Each entry is copied, placed or not, so the answered list has the length and order of the
  // subview's own. Only x and y are set: other members are kept, and repeated entries for one node
  // get the same place.
  for (const auto& entry : entries.GetArray()) {
    Json copy(entry, a);
    if (const auto it = moved.find(stringOr(entry, "nodeId", {})); it != moved.end()) {
      setMember(copy, "x", jsNumber(it->second.x), a);
      setMember(copy, "y", jsNumber(it->second.y), a);
    }
    positions.PushBack(copy, a);
  }
  out.AddMember("positions", positionsJson(request, placements, a), a);
  out.AddMember("nodePositions", positions, a);
  return writeJson(out);
}

// Lays out a subview, the surroundings of one node or the whole document, and answers the result
// without changing the document itself.
std::string layoutDocumentMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const Document& document = doc.index().document();
  // Done before any layout because the answer lists positions by node id, and two nodes sharing an
  // id could not be told apart there.
  requireUniqueNodeIds(document);
  const auto around = args::optionalString(call.args, "around");
  const auto subviewId = args::optionalString(call.args, "subviewId");
  if (around && subviewId) badArgument("give either \"around\" or \"subviewId\", not both");
  LayoutRequest request;
  request.direction = directionArgument(call.args);
  request.pinned = pinnedArgument(call.args);
  const auto strategy = args::optionalString(call.args, "strategy");
  request.strategy = strategy ? std::string_view(*strategy) : "auto";
  // The request carries only direction, pinned and strategy at this point; layoutSubview adds the
  // nodes and links of the subview.
  if (subviewId) return layoutSubview(document, doc.index(), std::move(request), *subviewId);

  LayoutRequest all = documentRequest(document);
  // Just the two lists are moved over, since taking the whole request would lose the options read
  // from the arguments.
  request.nodes = std::move(all.nodes);
  request.links = std::move(all.links);
  if (!around) return answerDocumentLayout(doc.index(), request, layout::computeLayout(request));

  // Around one node: it and its neighbourhood move, everything else stays, and the whole
  // result is shifted so that the node itself keeps its place.
  const auto anchor = doc.index().node(*around);
  if (!anchor) throw EngineError(errc::kNotFound, "no node has the id " + quoteText(*around));
  const auto near = neighbourhood(document, anchor->id());
  // Around a node, the pinned argument gives way to a set made here: each node outside the
  // neighbourhood and none inside it.
  request.pinned.clear();
  for (const auto& node : request.nodes) {
    if (!near.contains(node.id)) request.pinned.insert(node.id);
  }
  auto placements = layout::computeLayout(request);
  for (const auto& p : placements) {
    if (request.nodes[p.node].id != anchor->id()) continue;
    const Point keep = anchor->position();
    // A node at (100, 50) that was placed at (20, 30) gives dx 80 and dy 20, and each placement is
    // moved by that much, so the node is back at (100, 50) and the distances between placements
    // are kept.
    const double dx = keep.x - p.topLeft.x, dy = keep.y - p.topLeft.y;
    // This loop also moves p, which refers into the same list, so the offsets are computed
    // beforehand and the outer loop ends right after.
    for (auto& q : placements) q.topLeft = {q.topLeft.x + dx, q.topLeft.y + dy};
    break;
  }
  return answerDocumentLayout(doc.index(), request, placements);
}

std::string layoutHealthMethod(Engine& engine, Call& call) {
  const args::DocumentArg doc(engine, call);
  const Document& document = doc.index().document();
  // The ids at either end of an edge are gathered first, so the loop over the nodes needs one
  // lookup each instead of a scan of the edges.
  std::unordered_set<std::string_view> ends;
  for (const auto edge : document.edges()) {
    ends.insert(edge.source());
    ends.insert(edge.target());
  }
  // The two lists run in parallel: entry i of each belongs to node i, so both must grow in the
  // same loop.
  std::vector<Point> positions;
  std::vector<char> hasEdge;
  for (const auto node : document.nodes()) {
    positions.push_back(node.position());
    hasEdge.push_back(ends.contains(node.id()) ? 1 : 0);
  }
  const auto issues = layout::checkLayoutHealth(positions, hasEdge);

  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  Json list(rapidjson::kArrayType);
  for (const auto& issue : issues) {
    Json details(rapidjson::kObjectType);
    for (const auto& [key, value] : issue.details) details.AddMember(jsonString(key, a), jsNumber(value), a);
    Json entry(rapidjson::kObjectType);
    entry.AddMember("severity", jsonString(issue.severity, a), a)
        .AddMember("type", jsonString(issue.type, a), a)
        .AddMember("message", jsonString(issue.message, a), a)
        .AddMember("nodeCount", static_cast<std::uint64_t>(issue.nodeCount), a)
        .AddMember("details", details, a);
    list.PushBack(entry, a);
  }
  const bool critical = layout::anyCritical(issues);
  // A default Json is null, so when nothing is critical the answer still has positions, handles
  // and notice, each as null.
  Json positionsOut, handlesOut, notice;
  if (critical) {
    // Laid out afresh: top to bottom, nothing pinned, unconnected nodes in a grid.
    requireUniqueNodeIds(document);
    LayoutRequest request = documentRequest(document);
    request.strategy = "grid";
    const auto placements = layout::computeLayout(request);
    positionsOut = positionsJson(request, placements, a);
    handlesOut = handlesJson(doc.index(), request, placements, a);
    notice = jsonString(layout::correctionNotice(issues), a);
  }
  out.AddMember("issues", list, a)
      .AddMember("critical", critical, a)
      .AddMember("positions", positionsOut, a)
      .AddMember("handles", handlesOut, a)
      .AddMember("notice", notice, a);
  return writeJson(out);
}

// Unlike computeLayout, this takes each node's size from the request and answers centres instead
// of top-left corners. It works by index throughout, so nodes and edges keep the order in which
// they were given.
std::string layeredLayoutMethod(Engine&, Call& call) {
  const GraphArguments graph = graphArguments(call);
  const Json& nodes = graph.nodes;
  const Json& edges = graph.edges;
  layout::LayeredGraph layered;
  layered.nodes.reserve(nodes.Size());
  for (rapidjson::SizeType i = 0; i < nodes.Size(); ++i) {
    std::array<double, 2> size{};
    for (std::size_t k = 0; k < 2; ++k) {
      const char* key = k == 0 ? "width" : "height";
      // A node's size has no fallback, so a missing width or height is an error, and so is null.
      // The separations and margins below take null as left out.
      const Json* value = member(nodes[i], key);
      if (value == nullptr) badArgument(at("nodes", i) + "." + key + " is missing");
      if (!value->IsNumber() || value->GetDouble() < 0 || value->GetDouble() > kMostPixels) {
        badArgument(at("nodes", i) + "." + key + " must be a number from 0 to 100000");
      }
      size[k] = value->GetDouble();
    }
    layered.nodes.push_back({size[0], size[1]});
  }
  layered.edges.reserve(edges.Size());
  for (rapidjson::SizeType i = 0; i < edges.Size(); ++i) {
    // An edge may go without an id, but one that is present must be a string; null is refused.
    if (const Json* id = member(edges[i], "id"); id != nullptr && !id->IsString()) {
      badArgument(at("edges", i) + ".id must be a string, not " + std::string(describeType(*id)));
    }
    layered.edges.push_back({graph.ends[i].first, graph.ends[i].second});
  }
  layout::LayeredOptions options;
  options.direction = directionArgument(call.args);
  // The defaults are 50 between nodes and between ranks, 20 between edges and no margin. Each
  // applies when its argument is missing or null.
  options.nodeSeparation = numberArgument(call.args, "nodeSeparation", 50);
  options.rankSeparation = numberArgument(call.args, "rankSeparation", 50);
  options.edgeSeparation = numberArgument(call.args, "edgeSeparation", 20);
  options.marginX = numberArgument(call.args, "marginX", 0);
  options.marginY = numberArgument(call.args, "marginY", 0);
  const auto drawing = layout::layeredLayout(layered, options);

  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  Json centres(rapidjson::kObjectType);
  for (rapidjson::SizeType i = 0; i < nodes.Size(); ++i) {
    // The id is copied because it belongs to the call's tree, while the answer has an allocator of
    // its own. centres[i] belongs to nodes[i].
    centres.AddMember(Json(nodes[i]["id"], a), pointJson(drawing.centres[i], a), a);
  }
  Json routes(rapidjson::kArrayType);
  for (rapidjson::SizeType i = 0; i < edges.Size(); ++i) {
    Json route(rapidjson::kObjectType);
    // The id is left out when the edge had none. Routes follow the order of the given edges, so
    // such an edge can still be found by its place in the list.
    if (const Json* id = member(edges[i], "id")) route.AddMember("id", Json(*id, a), a);
    route.AddMember("source", Json(edges[i]["source"], a), a).AddMember("target", Json(edges[i]["target"], a), a);
    Json points(rapidjson::kArrayType);
    for (const Point p : drawing.routes[i]) points.PushBack(pointJson(p, a), a);
    route.AddMember("points", points, a);
    routes.PushBack(route, a);
  }
  out.AddMember("width", jsNumber(drawing.width), a)
      .AddMember("height", jsNumber(drawing.height), a)
      .AddMember("nodes", centres, a)
      .AddMember("edges", routes, a);
  return writeJson(out);
}

// The entries keep this order when Engine::methods joins the tables.
constexpr std::array kMethods{
    Method{"computeLayout", "new top-left {positions} for {nodes}, {edges}, {direction}, {pinned}, {strategy}",
           computeLayoutMethod},
    Method{"layoutDocument",
           "new top-left {positions} and edge {handles} for the held or given {document}: {direction}, {pinned}, "
           "{strategy}, {around} a node, or a {subviewId} (positions only)",
           layoutDocumentMethod},
    Method{"layoutHealth",
           "the layout issues of a {document} and, when critical, its corrected {positions} and edge {handles}",
           layoutHealthMethod},
    Method{"layeredLayout", "centres and edge routes of {nodes} with sizes and {edges}, with separations and margins",
           layeredLayoutMethod},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Method> layoutMethods() { return kMethods; }

}  // namespace pelorant
