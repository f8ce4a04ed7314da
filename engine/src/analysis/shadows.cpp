/*
 * Makes a shadow node for each edge that is flagged as shadowed and touches a transform, and lists
 * the transforms that can be hidden. The pass over the edges tallies each transform's edges and
 * pushes a node and a redirect together, so entry i of one array belongs to entry i of the other.
 * The pass over the nodes then compares the tallies, which must be complete by that time.
 */
#include "analysis/shadows.hpp"

#include <string>
#include <unordered_map>

namespace pelorant {

namespace {

// Where the shadow of an edge goes: where the user last put it, else 30 % of the way from the
// other end towards the transform, else beside the transform.
Point shadowPlace(const EdgeRef& edge, const Point& transform, const std::optional<NodeRef>& other) {
  const Json* data = edge.data();
  const Json* stored = data != nullptr ? member(*data, "shadowPosition") : nullptr;
  if (stored != nullptr && stored->IsObject()) {
    const auto x = numberAt(*stored, "x");
    const auto y = numberAt(*stored, "y");
    // Both numbers are needed: a stored position with only one of them is passed over as if there
    // were none.
    if (x && y) return {*x, *y};
  }
  if (other) {
    const Point p = other->position();
    // With the other end at (10, 20) and the transform at (110, 220), the shadow goes to (40, 80).
    // For an edge from a transform to itself, it lands on the transform.
    return {p.x + 0.3 * (transform.x - p.x), p.y + 0.3 * (transform.y - p.y)};
  }
  return {transform.x + 100, transform.y + 150};
}

}  // namespace

Json computeShadows(const DocumentIndex& index, JsonAllocator& a) {
  struct Tally {
    std::size_t edges = 0;
    std::size_t shadowed = 0;
  };
  std::unordered_map<std::string_view, Tally> tallies;
  Json nodes(rapidjson::kArrayType);
  Json redirects(rapidjson::kArrayType);
  for (const EdgeRef edge : index.document().edges()) {
    const auto source = index.node(edge.source());
    const auto target = index.node(edge.target());
    const bool sourceIsTransform = source && source->is(NodeKind::Transform);
    const bool targetIsTransform = target && target->is(NodeKind::Transform);
    if (sourceIsTransform) ++tallies[source->id()].edges;
    // An edge from a transform to itself counts once, while one between two transforms counts once
    // for each.
    if (targetIsTransform && !(sourceIsTransform && source->id() == target->id())) ++tallies[target->id()].edges;
    // This comes after the edge counts, because edges without a shadow must count too: they are
    // what keeps a transform in view.
    if (!edge.dataFlag("shadowed") || !(sourceIsTransform || targetIsTransform)) continue;

    // The source end when it is a transform, else the target end. Only the transform drawn
    // through the shadow counts it as shadowed: the other end keeps its edge in view.
    const bool atSource = sourceIsTransform;
    const NodeRef transform = atSource ? *source : *target;
    const std::optional<NodeRef> other = atSource ? target : source;
    // For a shadowed edge from transform A to transform B, with no other edges, A has 1 of 1
    // shadowed and is hidden, while B has 0 of 1 and stays.
    ++tallies[transform.id()].shadowed;

    const Point at = shadowPlace(edge, transform.position(), other);
    Json position(rapidjson::kObjectType);
    position.AddMember("x", jsNumber(at.x), a);
    position.AddMember("y", jsNumber(at.y), a);
    const std::string_view label = transform.label();
    Json data(rapidjson::kObjectType);
    data.AddMember("label", jsonString(label.empty() ? "Transform" : label, a), a);
    data.AddMember("isShadow", true, a);
    data.AddMember("sourceTransformId", jsonString(transform.id(), a), a);
    data.AddMember("shadowEdgeId", jsonString(edge.id(), a), a);
    data.AddMember("logicType", jsonString(transform.dataString("type", "formula"), a), a);
    Json node(rapidjson::kObjectType);
    // Derived from the edge's id, so two shadowed edges of one transform get separate nodes.
    node.AddMember("id", jsonString("shadow-" + std::string(edge.id()), a), a);
    node.AddMember("type", "shadow", a);
    node.AddMember("position", position, a);
    node.AddMember("data", data, a);
    nodes.PushBack(node, a);

    Json redirect(rapidjson::kObjectType);
    redirect.AddMember("edgeId", jsonString(edge.id(), a), a);
    redirect.AddMember("end", atSource ? "source" : "target", a);
    redirects.PushBack(redirect, a);
  }

  Json hidden(rapidjson::kArrayType);
  // Walking the nodes rather than the map gives the ids in document order.
  for (const NodeRef node : index.document().nodes()) {
    if (!node.is(NodeKind::Transform)) continue;
    const auto found = tallies.find(node.id());
    // A transform without edges has no tally and is never hidden.
    if (found == tallies.end() || found->second.edges == 0 || found->second.shadowed < found->second.edges) continue;
    hidden.PushBack(jsonString(node.id(), a), a);
    tallies.erase(found);  // each id once, when ids repeat
  }

  Json out(rapidjson::kObjectType);
  out.AddMember("nodes", nodes, a);
  out.AddMember("hiddenTransformIds", hidden, a);
  out.AddMember("redirects", redirects, a);
  return out;
}

}  // namespace pelorant
