/*
 * Builds the JSON of findings and whole results through one helper, Out, which holds the allocator
 * and the shapes that findings share. Each finding overload of toJson() starts from
 * Out::finding(), which writes the rule and severity, plus the id and label when the finding is
 * about a node, and then adds its own fields. The overload for a validation result turns its lists
 * into arrays by calling those overloads through Out::findings(). Finished values are moved into
 * their parents rather than copied.
 */
#include "analysis/report.hpp"

#include "model/connection.hpp"

#include <string>

namespace pelorant {

namespace {

class Out {
 public:
  explicit Out(JsonAllocator& allocator) : a_(allocator) {}

  // A reference to the text, not a copy (see report.hpp).
  static Json text(std::string_view value) {
    // An empty view may have a null data pointer, so it becomes an empty string value without its
    // pointer being used.
    if (value.empty()) return Json(rapidjson::kStringType);
    return Json(rapidjson::StringRef(value.data(), value.size()));
  }
  // The entries point at the characters of `values`, so a list of temporary strings must not be
  // passed.
  template <typename Strings>
  Json list(const Strings& values) const {
    Json out(rapidjson::kArrayType);
    out.Reserve(static_cast<rapidjson::SizeType>(values.size()), a_);
    for (const auto& value : values) out.PushBack(text(value), a_);
    return out;
  }
  // The cast picks one constructor of the JSON value: on some platforms size_t is a different type
  // from uint64_t, and the call would be ambiguous.
  static Json count(std::size_t n) { return Json(static_cast<std::uint64_t>(n)); }

  Json finding(const Finding& f) const {
    Json out(rapidjson::kObjectType);
    out.AddMember("rule", text(ruleId(f.rule)), a_);
    out.AddMember("severity", text(severityName(f.severity)), a_);
    return out;
  }

  // The cast selects the overload for the base type. Without it this function would call itself
  // without end.
  Json finding(const NodeFinding& f) const {
    Json out = finding(static_cast<const Finding&>(f));
    add(out, "nodeId", text(f.nodeId));
    add(out, "label", text(f.label));
    return out;
  }

  // The key is kept as a pointer, so it must be a literal or outlive the JSON. AddMember() takes
  // over the contents of `value` and leaves it null.
  void add(Json& object, const char* key, Json&& value) const {
    object.AddMember(rapidjson::StringRef(key), value, a_);
  }

  // The type F decides which toJson() overload writes the entries. An empty list gives an empty
  // array, not a missing member.
  template <typename F>
  Json findings(const std::vector<F>& list) const {
    Json out(rapidjson::kArrayType);
    out.Reserve(static_cast<rapidjson::SizeType>(list.size()), a_);
    for (const F& f : list) out.PushBack(toJson(f, a_), a_);
    return out;
  }

  // Held by reference, so const methods can still allocate through it. It must outlive the values
  // built with it.
  JsonAllocator& a_;
};

}  // namespace

Json toJson(const SourceFinding& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "source", o.text(f.source));
  o.add(e, "expectedKinds", o.list(f.expectedKinds));
  o.add(e, "actualKinds", o.list(f.actualKinds));
  return e;
}

Json toJson(const TransformFinding& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "transformType", o.text(f.transformType));
  return e;
}

Json toJson(const ComponentFinding& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "invalidRefs", o.list(f.invalidRefs));
  return e;
}

Json toJson(const TypeMismatch& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "dataType", o.text(f.dataType));
  o.add(e, "tableId", o.text(f.tableId));
  o.add(e, "tableLabel", o.text(f.tableLabel));
  o.add(e, "columnName", o.text(f.columnName));
  o.add(e, "columnType", o.text(f.columnType));
  return e;
}

Json toJson(const Cycle& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "nodeIds", o.list(f.nodeIds));
  o.add(e, "labels", o.list(f.labels));
  // Taken from its own field, not counted from nodeIds here.
  o.add(e, "nodeCount", Out::count(f.nodeCount));
  return e;
}

Json toJson(const DetailFinding& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  // The member is left out when there is no detail, unlike the other text fields, which are
  // written as empty strings.
  if (!f.detail.empty()) o.add(e, "detail", o.text(f.detail));
  return e;
}

Json toJson(const OrphanFinding& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "kind", o.text(f.kind));
  return e;
}

Json toJson(const ScreenFinding& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "screenId", o.text(f.screenId));
  o.add(e, "name", o.text(f.name));
  return e;
}

Json toJson(const DuplicateLabel& f, JsonAllocator& allocator) {
  const Out o(allocator);
  Json e = o.finding(f);
  o.add(e, "nodeIds", o.list(f.nodeIds));
  o.add(e, "kind", o.text(f.kind));
  o.add(e, "label", o.text(f.label));
  return e;
}

// The names of the seven lists that go through nodeList() are also looked up by
// KeptValidation::findAll(), so a rename has to be made in both places. With nodeLists false those
// members stay as empty arrays, but the counts and severities still cover the whole result: twelve
// findings still give a totalIssues of 12.
Json toJson(const ValidationResult& r, JsonAllocator& allocator, bool nodeLists) {
  const Out o(allocator);
  Json out(rapidjson::kObjectType);
  const auto add = [&](const char* key, Json&& value) { o.add(out, key, std::move(value)); };
  const auto nodeList = [&](const auto& list) { return nodeLists ? o.findings(list) : Json(rapidjson::kArrayType); };
  // Any mode other than Strict is written as "design".
  add("mode", Out::text(r.mode == EditorMode::Strict ? "strict" : "design"));
  add("datapointSourceIssues", nodeList(r.datapointSources));
  add("transformIssues", nodeList(r.transforms));
  add("componentReferenceIssues", nodeList(r.componentReferences));
  add("typeMismatches", nodeList(r.typeMismatches));
  add("circularDependencies", o.findings(r.cycles));
  // The count comes from the result's own field, not from the length of the array above.
  add("circularDependencyCount", Out::count(r.cycleCount));
  add("workflowIssues", nodeList(r.workflows));
  add("orphanIssues", nodeList(r.orphans));
  add("tbdIssues", nodeList(r.tbd));
  add("screenIssues", o.findings(r.screens));
  add("duplicateLabelIssues", o.findings(r.duplicateLabels));
  add("totalIssues", Out::count(r.total));
  add("errorCount", Out::count(r.errorCount));
  add("warningCount", Out::count(r.warningCount));
  add("infoCount", Out::count(r.infoCount));
  add("canExport", Json(r.canExport()));
  add("isValid", Json(r.isValid()));
  Json severities(rapidjson::kObjectType);
  // One object member per node, with the id as its key. AddMember() does not look for an existing
  // key, so an id must occur only once in the list to give one member.
  for (const auto& [id, severity] : r.nodeSeverities) {
    const std::string_view name = severityName(severity);
    severities.AddMember(Out::text(id), Out::text(name), allocator);
  }
  add("nodeSeverities", std::move(severities));
  return out;
}

Json toJson(const StructureAnalysis& s, JsonAllocator& allocator) {
  const Out o(allocator);
  Json orphans(rapidjson::kArrayType);
  orphans.Reserve(static_cast<rapidjson::SizeType>(s.orphans.size()), allocator);
  for (const auto& orphan : s.orphans) {
    Json entry(rapidjson::kObjectType);
    o.add(entry, "nodeId", o.text(orphan.nodeId));
    o.add(entry, "label", o.text(orphan.label));
    o.add(entry, "kind", o.text(orphan.kind));
    o.add(entry, "screens", o.list(orphan.screens));
    // PushBack() moves the entry out and leaves it null, which is why each pass builds a new one.
    orphans.PushBack(entry, allocator);
  }
  Json groups(rapidjson::kArrayType);
  for (const auto& group : s.duplicateGroups) {
    Json entry(rapidjson::kObjectType);
    o.add(entry, "label", o.text(group.label));
    o.add(entry, "kind", o.text(group.kind));
    o.add(entry, "nodeIds", o.list(group.nodeIds));
    o.add(entry, "kinds", o.list(group.kinds));
    groups.PushBack(entry, allocator);
  }
  Json out(rapidjson::kObjectType);
  // add() takes its value as an rvalue, so the finished arrays are handed over here and must not
  // be used afterwards.
  o.add(out, "orphans", std::move(orphans));
  o.add(out, "duplicateGroups", std::move(groups));
  o.add(out, "nodesConsidered", Out::count(s.nodesConsidered));
  return out;
}

}  // namespace pelorant
