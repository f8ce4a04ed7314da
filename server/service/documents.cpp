#include "service/documents.hpp"

#include "service/errors.hpp"
#include "service/json_text.hpp"

#include <algorithm>

namespace pelorant::service {

namespace {

// Patches are applied in stored order, each to the result of those before it.
Document fold(const store::StoredDocument& stored) {
  Document doc = Document::parse(stored.text);
  for (const auto& text : stored.patches) {
    JsonTree patch;
    parseJson(patch, text, "a stored change of the document");
    applyPatch(doc, patch);
  }
  return doc;
}

// The length of {"name":...,"canvas_state":...} around a document of `documentBytes`.
std::size_t recordBytes(std::string_view name, std::size_t documentBytes) {
  // The envelope is 25 bytes. A name of Plan is 6 with its quotes, so a 100-byte document makes a
  // record of 131. The name is measured as quoted, since escapes lengthen it.
  static constexpr std::size_t kEnvelope = std::string_view(R"({"name":,"canvas_state":})").size();
  JsonText quoted;
  quoted.string(name);
  return kEnvelope + quoted.take().size() + documentBytes;
}

}  // namespace

Document ProjectDocuments::read(store::Connection& db, std::string_view projectId) {
  return fold(store::documents::read(db, projectId));
}

std::string ProjectDocuments::text(store::Connection& db, std::string_view projectId) {
  store::StoredDocument stored = store::documents::read(db, projectId);
  // Without patches the stored text is returned as it is, with no parsing.
  if (stored.patches.empty()) return std::move(stored.text);
  return fold(stored).write();
}

std::shared_ptr<HeldDocument> ProjectDocuments::take(store::Connection& db, const store::ProjectRow& row) {
  // SQLite changes data_version when another connection commits, but not for this connection's own
  // commits. The first case empties the cache here; the change count below catches a stale entry
  // in the second.
  if (std::string version = db.single("PRAGMA data_version"); version != dataVersion_) {
    held_.clear();
    dataVersion_ = std::move(version);
  }
  const auto found =
      std::find_if(held_.begin(), held_.end(), [&](const Entry& entry) { return entry.projectId == row.id; });
  if (found != held_.end()) {
    std::shared_ptr<HeldDocument> held = std::move(found->held);
    const bool current = found->changeCount == row.changeCount;
    // The entry leaves the cache even when current. The caller may alter the document and then
    // fail, and an altered copy must not be found by the next take.
    held_.erase(found);
    if (current) return held;
  }
  const store::StoredDocument stored = store::documents::read(db, row.id);
  auto held = std::make_shared<HeldDocument>(fold(stored));
  // Text plus patches is an upper bound on the document's size, not its exact length.
  held->bytes = stored.text.size();
  for (const auto& patch : stored.patches) held->bytes += patch.size();
  held->patches = stored.patches.size();
  return held;
}

// Checks before replacing, so an oversized document throws with the stored one untouched.
// Afterwards the byte count is exact again.
std::string ProjectDocuments::storeWhole(store::Connection& db, const store::ProjectRow& row, HeldDocument& held) {
  std::string text = held.document.write();
  checkWritable(row.name, text);
  store::documents::replace(db, row.id, text);
  held.bytes = text.size();
  held.patches = 0;
  return text;
}

void ProjectDocuments::storePatch(store::Connection& db, const store::ProjectRow& row, HeldDocument& held,
                                  const Json& patch) {
  const std::string text = writeJson(patch);
  // A patch adds at most its own length to the document's text, and nests its records one
  // level deeper at most than the document does: within both limits, the document is too.
  held.bytes += text.size();
  const bool nearLimits =
      recordBytes(row.name, held.bytes) > limits_.maxRecordBytes || nestingDepth(text) > limits_.maxDepth;
  // Records set aside in reading keep their places only when the document is written whole.
  if (nearLimits || held.patches >= kFoldAtMost || !held.document.setAside().empty()) {
    storeWhole(db, row, held);
    return;
  }
  store::documents::append(db, row.id, text);
  ++held.patches;
  if (patchStored_) patchStored_(row.id, held.patches >= kFoldAfter);
}

// The name counts towards the record, so a longer one can pass the limit with the document
// unchanged. An empty result means that nothing was rewritten.
std::string ProjectDocuments::renamed(store::Connection& db, const store::ProjectRow& row, HeldDocument& held) {
  if (recordBytes(row.name, held.bytes) > limits_.maxRecordBytes) return storeWhole(db, row, held);
  return {};
}

// The row must already carry the new change count, as take compares it with the next row it is
// given. The project's old entry goes first, so that it does not cause another's eviction; when
// full, the entry kept longest ago is dropped.
void ProjectDocuments::keep(store::Write& w, const store::ProjectRow& row, std::shared_ptr<HeldDocument> held) {
  w.afterCommit([this, projectId = row.id, changeCount = row.changeCount, held = std::move(held)] {
    std::erase_if(held_, [&](const Entry& entry) { return entry.projectId == projectId; });
    if (held_.size() >= kHeldProjects) held_.erase(held_.begin());
    held_.push_back({projectId, changeCount, held});
  });
}

void ProjectDocuments::foldIfDue(store::Write& w, const store::ProjectRow& row) {
  std::shared_ptr<HeldDocument> held = take(w.connection(), row);
  if (held->patches >= kFoldAfter) storeWhole(w.connection(), row, *held);
  keep(w, row, std::move(held));
}

void ProjectDocuments::forget(std::string_view projectId) {
  std::erase_if(held_, [&](const Entry& entry) { return entry.projectId == projectId; });
}

// A size or depth equal to its limit passes; only more throws.
void ProjectDocuments::checkWritable(std::string_view name, std::string_view text) const {
  if (const std::size_t bytes = recordBytes(name, text.size()); bytes > limits_.maxRecordBytes) {
    throw RequestError(400, "too-large",
                       "The project would be " + std::to_string(bytes) + " bytes, more than the " +
                           sizeText(limits_.maxRecordBytes) +
                           " a project may have (it could not be saved again); nothing was changed");
  }
  if (const int depth = nestingDepth(text); depth > limits_.maxDepth) {
    throw RequestError(400, "too-deep",
                       "The project's document would be nested " + std::to_string(depth) +
                           " levels deep, more than the " + std::to_string(limits_.maxDepth) +
                           " a document may have (" + std::to_string(limits_.maxDepth + 1) +
                           " with the request around it, the most this server reads); nothing was changed");
  }
}

}  // namespace pelorant::service
