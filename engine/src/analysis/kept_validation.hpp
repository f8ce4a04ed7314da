#pragma once
// The validation of a graph kept from one version to the next, with the JSON text of the
// lists of findings about single nodes. After the graph read some nodes again (and nothing
// else changed), only the findings of those nodes and of their neighbours are found again:
// the facts a rule about one node reads are the node's own, its neighbours' and whether the
// ids it names are those of nodes in scope, which only a change of workflows can change.
// Every other change, another graph or another mode finds everything again. Either way the
// result is what validate() gives.

#include "analysis/graph.hpp"
#include "analysis/validation.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelorant {

class KeptValidation {
 public:
  /// One list of findings about single nodes in its JSON form: its member name in the
  /// validation object and its entries one after the other, each ending at its `ends`.
  struct ListText {
    std::string_view name;
    std::string text;
    std::vector<std::size_t> ends;
  };
  static constexpr std::size_t kNodeLists = 7;

  /// Brings the result up to date with `graph` in `mode`. The result points into the graph's
  /// document (see report.hpp): it is good until the graph changes.
  void update(const FlowGraph& graph, EditorMode mode);

  const ValidationResult& result() const { return result_; }
  const std::array<ListText, kNodeLists>& lists() const { return lists_; }

 private:
  void findAll(const FlowGraph& graph, EditorMode mode);
  void findAgain(const FlowGraph& graph, const std::vector<std::uint32_t>& nodes);

  std::uint64_t serial_ = 0;    // the graph's, 0 before any
  std::uint64_t renewals_ = 0;  // the graph's renewals seen
  EditorMode mode_ = EditorMode::Design;
  ValidationResult result_;
  std::array<std::vector<std::uint32_t>, kNodeLists> owners_;  // the node of each entry, by list
  std::array<ListText, kNodeLists> lists_;
  std::vector<Severity> worst_;  // by node
};

}  // namespace pelorant
