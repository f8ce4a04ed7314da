#pragma once
// Projects' documents as the server keeps them. A document is stored whole when the editor
// saves it; an entity that another program changes is stored as the patch that changed it,
// applied over the whole text when the document is read, so that one node written into a
// document of megabytes costs a row and not a rewrite of it. Once kFoldAfter patches are
// stored the document is written whole again when writes pause (by foldIfDue, off the
// requests' path), and at the latest with the change that stores kFoldAtMost. The document
// written last is also held parsed, so that the next change of it reads and parses nothing.

#include "model/document.hpp"
#include "model/patch.hpp"
#include "store/database.hpp"
#include "store/projects.hpp"
#include "support/json.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant::service {

/// What a stored project must keep to, so that it can always be read back and saved again
/// whole: the editor saves it as {"name": ..., "canvas_state": ...} in one request body,
/// which is bounded in size and in nesting. Every write checks its result before it is
/// stored and refuses (400, naming the limit) what would not fit.
struct DocumentLimits {
  std::size_t maxRecordBytes = 32u << 20;  // of {"name": ..., "canvas_state": ...}
  int maxDepth = kMaxJsonDepth - 1;        // of the document, so the record's is kMaxJsonDepth
};

/// A project's document taken for a write.
struct HeldDocument {
  explicit HeldDocument(Document d) : document(std::move(d)) {}
  Document document;
  /// At least the length of the document's text: exact after a whole write, then grown by
  /// each patch's length.
  std::size_t bytes = 0;
  /// Patches stored since the last whole write.
  std::size_t patches = 0;
};

class ProjectDocuments {
 public:
  /// Patches stored over one whole text before the document is due to be written whole
  /// again when writes pause (reading a document applies each of its patches).
  static constexpr std::size_t kFoldAfter = 64;
  /// Patches after which the next change writes the document whole itself.
  static constexpr std::size_t kFoldAtMost = 256;

  /// Told the project of every patch stored (inside the write), and whether the document
  /// is due to be written whole.
  using PatchStored = std::function<void(const std::string& projectId, bool foldDue)>;

  explicit ProjectDocuments(DocumentLimits limits, PatchStored patchStored = {})
      : limits_(limits), patchStored_(std::move(patchStored)) {}

  /// The project's document as stored (its record must exist), for a read.
  static Document read(store::Connection& db, std::string_view projectId);
  /// Its JSON text; when no patch is stored over it, the stored text as it is.
  static std::string text(store::Connection& db, std::string_view projectId);

  // The rest is for writes, inside Database::write (which serialises them).

  /// The document of the project `row` is the record of, to change in place: the one held
  /// since its last write when that was the row's latest, read otherwise.
  std::shared_ptr<HeldDocument> take(store::Connection& db, const store::ProjectRow& row);
  /// Stores `held` whole as the document of `row` (named `row.name`) and answers its text.
  /// Throws RequestError 400 "too-large" or "too-deep" when it could not be saved again whole;
  /// nothing is stored.
  std::string storeWhole(store::Connection& db, const store::ProjectRow& row, HeldDocument& held);
  /// Stores the change `patch` made to `held` (already applied to it): as the patch, or the
  /// document whole after kFoldAtMost patches or when the patch may bring it near a limit.
  void storePatch(store::Connection& db, const store::ProjectRow& row, HeldDocument& held, const Json& patch);
  /// Checks that `row`'s new name leaves the project writable whole (as storeWhole does,
  /// writing it whole when it may be near the limit: then answers the text written, else "").
  std::string renamed(store::Connection& db, const store::ProjectRow& row, HeldDocument& held);
  /// Holds `held` as the document of `row` once the write `w` is committed (a write that
  /// fails leaves nothing held, and the next one reads the document again).
  void keep(store::Write& w, const store::ProjectRow& row, std::shared_ptr<HeldDocument> held);
  /// Writes the document of `row` whole when kFoldAfter patches or more are stored over it.
  void foldIfDue(store::Write& w, const store::ProjectRow& row);
  /// Forgets the project's held document (it was deleted).
  void forget(std::string_view projectId);

  /// Checks that a project named `name` with document text `text` can be saved again whole.
  void checkWritable(std::string_view name, std::string_view text) const;

 private:
  struct Entry {
    std::string projectId;
    std::int64_t changeCount;
    std::shared_ptr<HeldDocument> held;
  };
  static constexpr std::size_t kHeldProjects = 4;

  DocumentLimits limits_;
  PatchStored patchStored_;
  std::vector<Entry> held_;  // the most recently written last
  // The writer's view of the database's version: it moves only when another connection (a
  // program writing the file itself) commits, and then nothing held is trusted any more.
  std::string dataVersion_;
};

}  // namespace pelorant::service
