#pragma once
// Tables and their columns: which column a data point's label names, and the data point
// a column dragged out of its table becomes.

#include "model/index.hpp"
#include "model/patch.hpp"
#include "support/ids.hpp"

#include <string>
#include <string_view>

namespace pelorant {

/// Whether a data point labelled `label` stands for the column `columnName`: the two agree
/// once surrounding blanks are removed from both (a column dragged out keeps its name's
/// blanks, the data point made from it does not). Case counts.
bool namesColumn(std::string_view label, std::string_view columnName);

/// A table's column dropped on the canvas at `position`.
struct ColumnDrop {
  std::string tableNodeId;
  std::string columnName;
  std::string columnType;
  Point position;
};

struct ColumnDropOutcome {
  DocumentPatch patch;  // the new data point and, when its table exists, the edge from it
  std::string nodeId;   // the new data point
  std::string toast;    // the success message
};

/// The retrieved data point a dropped column becomes, labelled by the column's name without
/// surrounding blanks ("Untitled <type>" when that is empty), fed by its table when a table
/// with that id still exists. The node's id is made first, then the edge's.
ColumnDropOutcome dropColumn(const DocumentIndex& index, const ColumnDrop& drop, const IdFactory& newId);

}  // namespace pelorant
