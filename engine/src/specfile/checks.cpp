// The checks of a diagram specification file before it is converted: the JSON path stops
// at the first problem; the YAML path lists every error, and warns about what the
// conversion will skip or what looks wrong.

#include "specfile/import.hpp"
#include "support/text.hpp"

#include <array>
#include <unordered_map>
#include <unordered_set>

namespace pelorant {

namespace {

// The lists of which a file needs one with an entry; the optional `actors` list names
// nodes too, so edges may end at its entries.
constexpr std::array<const char*, 4> kRequiredNodeLists{"dataPoints", "components", "transforms", "tables"};
// Kept separate from the required lists because a file holding nothing but actors does not pass
// the JSON check, while its actors still count as nodes when ids, edges and labels are examined.
constexpr std::array<const char*, 5> kNodeLists{"dataPoints", "components", "transforms", "tables", "actors"};

// An empty array counts as a list. Only a missing key or a value of another type fails.
bool isList(const Json& root, const char* key) {
  const Json* value = member(root, key);
  return value != nullptr && value->IsArray();
}

// Calls `visit` for every entry of the node lists, in their order.
template <typename Visit>
void forEachNodeEntry(const Json& root, Visit visit) {
  // The order decides which entry of a repeated id counts as the first. It matches the order in
  // which convertSpecFile reads the lists, so the warnings and the conversion agree on the entry
  // that is kept.
  for (const char* key : kNodeLists) {
    if (const Json* list = member(root, key); list != nullptr && list->IsArray()) {
      for (const auto& entry : list->GetArray()) visit(entry);
    }
  }
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Returns nullopt when the file passes. The object test has to come first, since the lookups after
// it treat the root as an object.
std::optional<std::string> jsonSpecProblem(const Json& root) {
  if (!root.IsObject()) return "Invalid JSON: not an object";
  if (!truthy(member(root, "version"))) return "Missing required field: version";
  if (const Json* metadata = member(root, "metadata"); metadata == nullptr || !metadata->IsObject()) {
    return "Missing or invalid metadata object";
  }
  // One non-empty list is enough, and its entries are not looked at: a file with `transforms`
  // holding a single empty object passes. Such entries are dealt with during conversion.
  for (const char* key : kRequiredNodeLists) {
    if (const Json* list = member(root, key); list != nullptr && list->IsArray() && !list->Empty()) {
      return std::nullopt;
    }
  }
  return "Spec must contain at least one dataPoint, component, transform, or table";
}

// Only a root that is not an object ends the check early, as no field can be looked up in it.
// Otherwise each error is added to the list, and an empty result means the file passed.
std::vector<std::string> yamlSpecErrors(const Json& root) {
  if (!root.IsObject()) return {"Not a valid YAML object"};
  std::vector<std::string> errors;
  if (!truthy(member(root, "version"))) errors.emplace_back("Missing \"version\" field");
  // This path asks for `dataFlow`, which the JSON path does not, and leaves `tables` optional.
  // Empty arrays are accepted.
  for (const char* key : {"dataPoints", "components", "transforms", "dataFlow"}) {
    if (!isList(root, key)) errors.push_back("Missing or invalid " + quoted(key) + " array");
  }
  return errors;
}

std::vector<std::string> yamlSpecWarnings(const Json& root) {
  std::vector<std::string> warnings;

  std::unordered_set<std::string> ids;
  // Counts the repeats and not the ids concerned: an id used three times gives two warnings and
  // then a total of 2.
  std::size_t duplicates = 0;
  forEachNodeEntry(root, [&](const Json& entry) {
    const auto id = idOf(member(entry, "id"));
    if (!id) {
      warnings.emplace_back("Node missing \"id\" field \xE2\x80\x94 will be skipped");
    } else if (!ids.insert(*id).second) {
      ++duplicates;
      warnings.push_back("Duplicate node ID: " + quoted(*id) + " \xE2\x80\x94 only first occurrence kept");
    }
  });
  if (duplicates > 0) warnings.push_back(std::to_string(duplicates) + " duplicate ID(s) found");

  // Filled from every edge end that has an id, even when the edge is later reported as unusable. A
  // node "a" whose only edge leads to an unknown node is therefore not counted as an orphan.
  std::unordered_set<std::string> connected;
  std::size_t issues = 0;
  if (const Json* flow = member(root, "dataFlow"); flow != nullptr && flow->IsArray()) {
    for (const auto& entry : flow->GetArray()) {
      const auto from = idOf(member(entry, "from"));
      const auto to = idOf(member(entry, "to"));
      if (from) connected.insert(*from);
      if (to) connected.insert(*to);
      // An edge lacking one or both ends is a single issue. The `continue` is needed because the
      // checks below dereference both ids.
      if (!from || !to) {
        ++issues;
        warnings.emplace_back("Edge missing \"from\" or \"to\" \xE2\x80\x94 will be skipped");
        continue;
      }
      // The two ends are checked independently, so an edge whose source and target are both
      // unknown adds two warnings and raises `issues` by 2. The total counts faulty references,
      // not edges.
      if (!ids.contains(*from)) {
        ++issues;
        warnings.push_back("Edge references non-existent source: " + quoted(*from));
      }
      if (!ids.contains(*to)) {
        ++issues;
        warnings.push_back("Edge references non-existent target: " + quoted(*to));
      }
    }
  }
  if (issues > 0) {
    warnings.push_back(std::to_string(issues) + " edge reference issue(s) \xE2\x80\x94 those edges will be skipped");
  }

  std::size_t orphans = 0;
  for (const auto& id : ids) orphans += connected.contains(id) ? 0 : 1;
  if (orphans > 0) warnings.push_back(std::to_string(orphans) + " node(s) have no edge connections (orphans)");

  // Labels are compared in the form foldLabel gives them, and those that fold to nothing are left
  // out. Entries without an id or with a repeated id take part too.
  std::unordered_map<std::string, std::size_t> labels;
  forEachNodeEntry(root, [&](const Json& entry) {
    const auto label = scalarText(member(entry, "label"));
    if (!label) return;
    std::string folded = foldLabel(*label);
    if (!folded.empty()) ++labels[std::move(folded)];
  });
  std::size_t repeated = 0;
  // Counts distinct labels and not nodes: three nodes labelled "Total" and two labelled "Tax" give
  // 2.
  for (const auto& [label, count] : labels) repeated += count > 1 ? 1 : 0;
  if (repeated > 0) warnings.push_back(std::to_string(repeated) + " duplicate label(s) found across nodes");

  return warnings;
}

}  // namespace pelorant
