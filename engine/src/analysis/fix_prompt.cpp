/*
 * Turns a ValidationResult into text to paste: an opening sentence, one line per kind of problem
 * found (workflows get one per finding), and a closing request. fixPrompt fixes the order of the
 * lines and leaves most of them to countLine, which writes nothing when its rule has no finding.
 * Lines begin with their own line break, so any of them can be absent without leaving a gap.
 */
#include "analysis/fix_prompt.hpp"

#include <algorithm>
#include <span>

namespace pelorant {

namespace {

std::string joined(std::span<const std::string_view> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// "- n <what><plural or singular>: <labels>" of the findings of `rule`, written straight
// into `out` (the lists are long in a large diagram).
template <typename Finding>
void countLine(std::string& out, const std::vector<Finding>& list, Rule rule, std::string_view what,
               std::string_view plural, std::string_view singular, std::string_view tail) {
  // Counted in a pass of its own because the number comes before the labels. Two findings labelled
  // Email and Name give "- 2 DataPoints have no source connection: Email, Name", a single one "- 1
  // DataPoint has no source connection: Email".
  const auto n = static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [&](const Finding& finding) { return finding.rule == rule; }));
  if (n == 0) return;
  out += "\n- ";
  out += std::to_string(n);
  out += ' ';
  out += what;
  out += n == 1 ? singular : plural;
  out += tail;
  bool first = true;
  for (const Finding& finding : list) {
    if (finding.rule != rule) continue;
    if (!first) out += ", ";
    out += finding.label;
    first = false;
  }
}

std::string spaced(std::string_view ruleIdText) {
  std::string out(ruleIdText);
  std::replace(out.begin(), out.end(), '-', ' ');
  return out;
}

}  // namespace

std::string fixPrompt(const ValidationResult& result) {
  if (result.total == 0) return {};
  std::string out = "Analyse my Pelorant project and fix the following issues:";

  countLine(out, result.datapointSources, Rule::MissingSource, "DataPoint", "s have", " has",
            " no source connection: ");
  // The same list holds both source rules, so this one is counted apart. It has its own loop
  // because an entry also shows the kinds.
  const auto wrong = static_cast<std::size_t>(std::count_if(
      result.datapointSources.begin(), result.datapointSources.end(),
      [](const SourceFinding& finding) { return finding.rule == Rule::WrongSourceType; }));
  if (wrong > 0) {
    out += "\n- " + std::to_string(wrong) + " DataPoint" + (wrong == 1 ? " has" : "s have") + " wrong source type: ";
    bool first = true;
    for (const SourceFinding& finding : result.datapointSources) {
      if (finding.rule != Rule::WrongSourceType) continue;
      // Entries contain a comma themselves, as in "Email (expected a/b, got c)", so a semicolon
      // parts them.
      if (!first) out += "; ";
      out += finding.label;
      out += " (expected ";
      out += joined(finding.expectedKinds, "/");
      out += ", got ";
      out += joined(finding.actualKinds, "/");
      out += ')';
      first = false;
    }
  }
  countLine(out, result.transforms, Rule::NoInputs, "Transform", "s have", " has", " no input: ");
  countLine(out, result.transforms, Rule::NoOutputs, "Transform", "s have", " has", " no output: ");
  // Not grouped by rule: a finding here gets its own line with the workflow's label, and brackets
  // only when there is detail.
  for (const auto& finding : result.workflows) {
    out += "\n- Workflow \"" + std::string(finding.label) + "\": " + spaced(ruleId(finding.rule));
    if (!finding.detail.empty()) out += " (" + finding.detail + ")";
  }
  countLine(out, result.componentReferences, Rule::ComponentNoDatapoints, "Component", "s have", " has",
            " no connected DataPoints: ");
  countLine(out, result.orphans, Rule::OrphanNode, "orphan node", "s", "", ": ");
  if (const auto n = result.cycleCount; n > 0) {
    out += "\n- " + std::to_string(n) + " circular dependenc" + (n == 1 ? "y" : "ies");
    // The count can exceed the cycles listed: 12 with 10 listed gives "(10 listed, 2 more)". The
    // test also keeps the unsigned subtraction from wrapping.
    if (const auto listed = result.cycles.size(); listed < n) {
      out += " (" + std::to_string(listed) + " listed, " + std::to_string(n - listed) + " more)";
    }
  }
  // Only the number is given here, without labels.
  if (const auto n = result.typeMismatches.size(); n > 0) {
    out += "\n- " + std::to_string(n) + " type mismatch" + (n == 1 ? "" : "es") + " between tables and DataPoints";
  }
  countLine(out, result.tbd, Rule::DatapointTbdType, "DataPoint", "s", "", " with TBD type: ");
  if (const auto n = result.duplicateLabels.size(); n > 0) {
    out += "\n- " + std::to_string(n) + " duplicate label group" + (n == 1 ? "" : "s") + ": ";
    for (std::size_t i = 0; i < n; ++i) {
      // The separator carries the opening quote of the next label, so the labels read "Email",
      // "Name".
      out += (i > 0 ? ", \"" : "\"") + std::string(result.duplicateLabels[i].label) + "\"";
    }
  }
  out += "\n\nMake all connections logically sound and assign appropriate source types.";
  return out;
}

}  // namespace pelorant
