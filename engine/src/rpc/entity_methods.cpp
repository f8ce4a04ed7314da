// Methods over documents entity by entity: merging a partial document, the differences
// between two versions, and single-entity create, update and delete with their events.
// Like applyPatch, the single-entity methods change the held document unless they are given
// a `document` of their own.

#include "model/concurrent.hpp"
#include "model/entities.hpp"
#include "rpc/args.hpp"
#include "rpc/engine.hpp"
#include "rpc/methods.hpp"
#include "support/errors.hpp"

#include <array>

namespace pelorant {

namespace {

// Reads the kind before the callers resolve their document, so a wrong kind is reported ahead of
// any trouble with the document.
EntityKind kindArg(const Json& args) {
  const std::string name = args::requireString(args, "kind");
  const auto kind = parseEntityKind(name);
  if (!kind) throw EngineError(errc::kBadArguments, "argument \"kind\" must be \"node\", \"edge\" or \"screen\"");
  return *kind;
}

Json idList(const std::vector<std::string>& ids, JsonAllocator& a) {
  Json list(rapidjson::kArrayType);
  for (const auto& id : ids) list.PushBack(jsonString(id, a), a);
  return list;
}

Json changesJson(const EntityChanges& changes, JsonAllocator& a) {
  Json out(rapidjson::kObjectType);
  out.AddMember("created", idList(changes.created, a), a)
      .AddMember("updated", idList(changes.updated, a), a)
      .AddMember("deleted", idList(changes.deleted, a), a);
  return out;
}

// {entityId, events, patch}; a change of the held document is applied to it, once the
// answer is known to be one the engine can read back (a record that nests too deeply would
// otherwise make a document no one can read again).
std::string outcome(Engine& engine, Call& call, std::string_view method, const args::DocumentArg& doc,
                    const DocumentPatch& patch, EntityKind kind, std::string_view id) {
  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  // The events are worked out from the index as it stands before the patch. For the held document
  // this must come before applyPatch, which changes the very document that the index describes.
  Json events = entityEvents(doc.index(), patch.json(), kind, a);
  out.AddMember("entityId", jsonString(id, a), a)
      .AddMember("events", events, a)
      .AddMember("patch", Json(patch.json(), a), a);
  std::string answer = writeJson(out);
  if (member(call.args, "document") == nullptr) {
    // Engine::call checks each answer too, but only after the method has returned, when the held
    // document would already be changed. A throw at this point leaves it as it was.
    checkAnswer(method, answer);
    applyPatch(engine.heldDocument(), patch.json());
    // The patch changed the document in place, so the index and the graph are rebuilt or dropped.
    // That ends the life of the index that doc was reading, which is why the answer is already
    // written as text.
    engine.reindex();
  }
  return answer;
}

// Works on the given document alone and answers the merged one; the engine is not used, so the
// held document stays as it is. The tree goes along with the changes because they are a value
// inside it.
std::string mergeDocumentMethod(Engine&, Call& call) {
  const Document base = args::document(call);
  return mergeDocument(base, call.tree, args::require(call, "changes")).write();
}

std::string diffEntitiesMethod(Engine&, Call& call) {
  const Document before = args::document(call, "before");
  const Document after = args::document(call, "after");
  const DocumentDiff diff = diffEntities(before, after);
  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  out.AddMember("nodes", changesJson(diff.nodes, a), a)
      .AddMember("edges", changesJson(diff.edges, a), a)
      .AddMember("screens", changesJson(diff.screens, a), a);
  return writeJson(out);
}

// Without a default case, a compiler that warns about switches points out a collection added
// later. The return after the switch serves only values outside the enum.
std::string_view collectionName(Collection collection) {
  switch (collection) {
    case Collection::Nodes:
      return "nodes";
    case Collection::Edges:
      return "edges";
    case Collection::Screens:
      return "screens";
    case Collection::Subviews:
      return "subviews";
  }
  return "nodes";
}

std::string mergeConcurrentMethod(Engine&, Call& call) {
  const Document base = args::document(call, "base");
  const Document mine = args::document(call, "mine");
  const Document theirs = args::document(call, "theirs");
  // Conflicts do not make the call fail: the merged document and the patch are answered along with
  // the list of conflicts, which is empty when there are none.
  const ConcurrentMerge merged = mergeConcurrent(base, mine, theirs);
  JsonTree out;
  out.SetObject();
  auto& a = out.GetAllocator();
  Json conflicts(rapidjson::kArrayType);
  for (const auto& conflict : merged.conflicts) {
    Json entry(rapidjson::kObjectType);
    entry.AddMember("collection", jsonString(collectionName(conflict.collection), a), a)
        .AddMember("id", jsonString(conflict.id, a), a)
        .AddMember("reason", jsonString(conflictReasonName(conflict.reason), a), a);
    conflicts.PushBack(entry, a);
  }
  out.AddMember("document", Json(merged.document(), a), a)
      .AddMember("patch", Json(merged.patch.json(), a), a)
      .AddMember("conflicts", conflicts, a);
  return writeJson(out);
}

std::string createEntityMethod(Engine& engine, Call& call) {
  const EntityKind kind = kindArg(call.args);
  const args::DocumentArg doc(engine, call);
  std::string id;
  // createEntity sets id through its last argument, and outcome then reports it as entityId. The
  // id factory is passed on rather than called here.
  const DocumentPatch patch = createEntity(doc.index(), kind, args::require(call, "entity"), engine.newId(), id);
  return outcome(engine, call, "createEntity", doc, patch, kind, id);
}

std::string updateEntityMethod(Engine& engine, Call& call) {
  const EntityKind kind = kindArg(call.args);
  const std::string id = args::requireString(call.args, "id");
  const args::DocumentArg doc(engine, call);
  const Json* replace = member(call.args, "replaceData");
  // Only a JSON true asks for replacement. A missing member, false, null, 1 or the string "true"
  // all leave the data merged.
  const DataUpdate mode = replace != nullptr && replace->IsTrue() ? DataUpdate::Replace : DataUpdate::Merge;
  const DocumentPatch patch = updateEntity(doc.index(), kind, id, args::require(call, "changes"), mode);
  return outcome(engine, call, "updateEntity", doc, patch, kind, id);
}

std::string deleteEntityMethod(Engine& engine, Call& call) {
  const EntityKind kind = kindArg(call.args);
  const std::string id = args::requireString(call.args, "id");
  const args::DocumentArg doc(engine, call);
  // The patch is a temporary that lives until outcome has returned, long enough for it to be both
  // answered and applied.
  return outcome(engine, call, "deleteEntity", doc, deleteEntity(doc.index(), kind, id), kind, id);
}

// The three single-entity methods pass their names to outcome as well, where they serve only the
// message of a failed check. A renamed entry needs the same change there.
constexpr std::array kMethods{
    Method{"mergeDocument", "{changes} laid over {document}; omitted members are kept", mergeDocumentMethod},
    Method{"diffEntities", "the nodes, edges and screens created, updated and deleted from {before} to {after}",
           diffEntitiesMethod},
    Method{"mergeConcurrent",
           "{mine} and {theirs}, both edited from {base}, merged by entity and field (mine wins where both "
           "changed): the merged document, the patch from mine to it and the conflicts",
           mergeConcurrentMethod},
    Method{"createEntity", "create a {kind} from {entity}: its patch and events (applied to the held document when no {document})",
           createEntityMethod},
    Method{"updateEntity", "apply {changes} to the {kind} {id} (data merged unless {replaceData}): patch and events",
           updateEntityMethod},
    Method{"deleteEntity", "delete the {kind} {id} with what refers to it: patch and events", deleteEntityMethod},
};

}  // namespace

std::span<const Method> entityMethods() { return kMethods; }

}  // namespace pelorant
