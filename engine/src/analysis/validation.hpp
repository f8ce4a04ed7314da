#pragma once
// The validation rules: what is wrong with the data flow of a diagram as it stands. Pure:
// the rules change nothing and report everything they find, in ten lists in a fixed order.
//
// Workflow members (the transforms a workflow names as its steps) are judged only by the
// workflow rules; every other rule reads the remaining nodes, the in-scope ones. Edges are
// never left out.

#include "analysis/graph.hpp"
#include "model/connection.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorant {

/// Severities, mildest first, so that a larger value is worse.
enum class Severity : std::uint8_t { Hint = 1, Info, Warning, Error };
std::string_view severityName(Severity severity);

enum class Rule : std::uint8_t {
  MissingSource,
  MultipleSources,
  WrongSourceType,
  NoInputs,
  NoOutputs,
  InvalidCaptureReference,
  InvalidDisplayReference,
  ComponentNoDatapoints,
  TypeMismatch,
  CircularDependency,
  EmptyWorkflow,
  InsufficientWorkflowMembers,
  WorkflowNoOutputs,
  DanglingMemberReference,
  NestedWorkflow,
  OrphanNode,
  DatapointTbdType,
  TableColumnTbd,
  EmptyScreen,
  DuplicateLabel,
};

struct RuleInfo {
  Rule rule;
  std::string_view id;
  Severity strict;  // in design mode every finding is a hint
};

inline constexpr std::array<RuleInfo, 20> kRules{{
    {Rule::MissingSource, "missing-source", Severity::Error},
    {Rule::MultipleSources, "multiple-sources", Severity::Warning},
    {Rule::WrongSourceType, "wrong-source-type", Severity::Warning},
    {Rule::NoInputs, "no-inputs", Severity::Error},
    {Rule::NoOutputs, "no-outputs", Severity::Error},
    {Rule::InvalidCaptureReference, "invalid-capture-reference", Severity::Warning},
    {Rule::InvalidDisplayReference, "invalid-display-reference", Severity::Warning},
    {Rule::ComponentNoDatapoints, "component-no-datapoints", Severity::Error},
    {Rule::TypeMismatch, "type-mismatch", Severity::Warning},
    {Rule::CircularDependency, "circular-dependency", Severity::Error},
    {Rule::EmptyWorkflow, "empty-workflow", Severity::Warning},
    {Rule::InsufficientWorkflowMembers, "insufficient-workflow-members", Severity::Error},
    {Rule::WorkflowNoOutputs, "workflow-no-outputs", Severity::Error},
    {Rule::DanglingMemberReference, "dangling-member-reference", Severity::Warning},
    {Rule::NestedWorkflow, "nested-workflow", Severity::Warning},
    {Rule::OrphanNode, "orphan-node", Severity::Error},
    {Rule::DatapointTbdType, "datapoint-tbd-type", Severity::Warning},
    {Rule::TableColumnTbd, "table-column-tbd", Severity::Warning},
    {Rule::EmptyScreen, "empty-screen", Severity::Info},
    {Rule::DuplicateLabel, "duplicate-label", Severity::Warning},
}};

std::string_view ruleId(Rule rule);
Severity severityOf(Rule rule, EditorMode mode);

// Findings. Views point into the validated document (or at fixed texts).
struct Finding {
  Rule rule;
  Severity severity;
};

/// A finding about one node.
struct NodeFinding : Finding {
  std::string_view nodeId;
  std::string_view label;
};

/// "missing-source", "multiple-sources", "wrong-source-type".
struct SourceFinding : NodeFinding {
  std::string_view source;  // the data point's `source`
  std::span<const std::string_view> expectedKinds;
  std::vector<std::string_view> actualKinds;
};

/// "no-inputs", "no-outputs".
struct TransformFinding : NodeFinding {
  std::string_view transformType;
};

/// "invalid-capture-reference", "invalid-display-reference", "component-no-datapoints".
struct ComponentFinding : NodeFinding {
  std::vector<std::string> invalidRefs;
};

/// "type-mismatch", about the data point read from the table.
struct TypeMismatch : NodeFinding {
  std::string_view dataType;
  std::string_view tableId;
  std::string_view tableLabel;
  std::string_view columnName;
  std::string_view columnType;
};

/// Cycles listed in a result; any further ones are counted only.
inline constexpr std::size_t kMostListedCycles = 100;
/// Nodes listed of one cycle; a longer cycle lists its first ones.
inline constexpr std::size_t kMostCycleNodes = 50;

/// "circular-dependency": the path from a node back to itself, that node repeated at the
/// end. A cycle of more than kMostCycleNodes nodes lists its first kMostCycleNodes, then
/// the first again.
struct Cycle : Finding {
  std::vector<std::string_view> nodeIds;
  std::vector<std::string_view> labels;
  std::size_t nodeCount = 0;  // the nodes on the cycle, each once, listed or not
  std::vector<FlowGraph::Vertex> vertices;  // of the nodes listed, each once
};

/// Sets the ids and labels a cycle lists from its vertices as the graph now reads them.
void nameCycle(Cycle& cycle, const FlowGraph& graph);

/// The workflow rules and the TBD rules: a finding with an explanation (empty when none).
struct DetailFinding : NodeFinding {
  std::string detail;
};

/// "orphan-node": the label ("Untitled" when none) and the kind ("unknown" when none).
struct OrphanFinding : NodeFinding {
  std::string_view kind;
};

/// "empty-screen".
struct ScreenFinding : Finding {
  std::string_view screenId;
  std::string_view name;
};

/// "duplicate-label": nodes of one kind whose labels agree without case and blanks.
struct DuplicateLabel : Finding {
  std::vector<std::string_view> nodeIds;
  std::string_view kind;
  std::string_view label;  // the first node's label as written
};

struct ValidationResult {
  EditorMode mode = EditorMode::Design;
  std::vector<SourceFinding> datapointSources;
  std::vector<TransformFinding> transforms;
  std::vector<ComponentFinding> componentReferences;
  std::vector<TypeMismatch> typeMismatches;
  std::vector<Cycle> cycles;  // the first kMostListedCycles
  std::size_t cycleCount = 0;  // every cycle, listed or not (each is a finding)
  std::vector<DetailFinding> workflows;
  std::vector<OrphanFinding> orphans;
  std::vector<DetailFinding> tbd;
  std::vector<ScreenFinding> screens;
  std::vector<DuplicateLabel> duplicateLabels;

  std::size_t total = 0;
  std::size_t errorCount = 0;
  std::size_t warningCount = 0;
  std::size_t infoCount = 0;
  /// Export needs no confirmation: no finding is an error.
  bool canExport() const { return errorCount == 0; }
  /// No finding at all.
  bool isValid() const { return total == 0; }

  /// The worst severity of every node that the node-level lists name (data-point sources,
  /// transforms, component references, type mismatches by the data point, workflows,
  /// orphans, TBD), in node order. Cycles, screens and duplicate labels mark no node.
  std::vector<std::pair<std::string_view, Severity>> nodeSeverities;
};

ValidationResult validate(const FlowGraph& graph, EditorMode mode);

/// The findings about one node: its entries of the lists the rules about single nodes fill
/// (data-point sources, transforms, component references, type mismatches, workflows,
/// orphans, TBD; the others left empty), and the worst of their severities (Severity{}
/// for none).
struct NodeFindings {
  ValidationResult findings;
  Severity worst{};
};

/// The validation in parts, for a caller that keeps the findings about each node from one
/// version of a graph to the next and asks again only about the nodes a change reaches.
/// What validate() lists of the rules about single nodes is, list by list, what aboutNode()
/// gives for each node in node order; the rest is what rest() gives.
class ValidationParts {
 public:
  ValidationParts(const FlowGraph& graph, EditorMode mode);
  ~ValidationParts();
  ValidationParts(const ValidationParts&) = delete;
  ValidationParts& operator=(const ValidationParts&) = delete;

  NodeFindings aboutNode(std::size_t node);
  /// Cycles (with their count) when `cycles`, empty screens and duplicate labels; no totals.
  ValidationResult rest(bool cycles);

 private:
  friend ValidationResult validate(const FlowGraph& graph, EditorMode mode);
  class Rules;
  std::unique_ptr<Rules> rules_;
};

/// Counts the findings of every list into the totals (which must be 0).
void tally(ValidationResult& result);

}  // namespace pelorant
