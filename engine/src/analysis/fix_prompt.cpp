#include "analysis/fix_prompt.hpp"

#include <algorithm>
#include <span>

namespace pelorant {

namespace {

template <typename Finding>
std::vector<const Finding*> withRule(const std::vector<Finding>& list, Rule rule) {
  std::vector<const Finding*> out;
  for (const auto& finding : list) {
    if (finding.rule == rule) out.push_back(&finding);
  }
  return out;
}

std::string joined(std::span<const std::string_view> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

template <typename Finding>
std::string labels(const std::vector<const Finding*>& findings) {
  std::vector<std::string_view> parts;
  for (const auto* finding : findings) parts.push_back(finding->label);
  return joined(parts, ", ");
}

// "- n <what><plural or singular>: <labels>"
template <typename Finding>
void countLine(std::string& out, const std::vector<const Finding*>& findings, std::string_view what,
               std::string_view plural, std::string_view singular, std::string_view tail) {
  if (findings.empty()) return;
  const bool one = findings.size() == 1;
  out += "\n- " + std::to_string(findings.size()) + " ";
  out += what;
  out += one ? singular : plural;
  out += tail;
  out += labels(findings);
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

  countLine(out, withRule(result.datapointSources, Rule::MissingSource), "DataPoint", "s have", " has",
            " no source connection: ");
  if (const auto wrong = withRule(result.datapointSources, Rule::WrongSourceType); !wrong.empty()) {
    std::vector<std::string> entries;
    for (const auto* finding : wrong) {
      entries.push_back(std::string(finding->label) + " (expected " + joined(finding->expectedKinds, "/") + ", got " +
                        joined(finding->actualKinds, "/") + ")");
    }
    out += "\n- " + std::to_string(wrong.size()) + " DataPoint" + (wrong.size() == 1 ? " has" : "s have") +
           " wrong source type: ";
    for (std::size_t i = 0; i < entries.size(); ++i) out += (i > 0 ? "; " : "") + entries[i];
  }
  countLine(out, withRule(result.transforms, Rule::NoInputs), "Transform", "s have", " has", " no input: ");
  countLine(out, withRule(result.transforms, Rule::NoOutputs), "Transform", "s have", " has", " no output: ");
  for (const auto& finding : result.workflows) {
    out += "\n- Workflow \"" + std::string(finding.label) + "\": " + spaced(ruleId(finding.rule));
    if (!finding.detail.empty()) out += " (" + finding.detail + ")";
  }
  countLine(out, withRule(result.componentReferences, Rule::ComponentNoDatapoints), "Component", "s have", " has",
            " no connected DataPoints: ");
  countLine(out, withRule(result.orphans, Rule::OrphanNode), "orphan node", "s", "", ": ");
  if (const auto n = result.cycleCount; n > 0) {
    out += "\n- " + std::to_string(n) + " circular dependenc" + (n == 1 ? "y" : "ies");
    if (const auto listed = result.cycles.size(); listed < n) {
      out += " (" + std::to_string(listed) + " listed, " + std::to_string(n - listed) + " more)";
    }
  }
  if (const auto n = result.typeMismatches.size(); n > 0) {
    out += "\n- " + std::to_string(n) + " type mismatch" + (n == 1 ? "" : "es") + " between tables and DataPoints";
  }
  countLine(out, withRule(result.tbd, Rule::DatapointTbdType), "DataPoint", "s", "", " with TBD type: ");
  if (const auto n = result.duplicateLabels.size(); n > 0) {
    out += "\n- " + std::to_string(n) + " duplicate label group" + (n == 1 ? "" : "s") + ": ";
    for (std::size_t i = 0; i < n; ++i) {
      out += (i > 0 ? ", \"" : "\"") + std::string(result.duplicateLabels[i].label) + "\"";
    }
  }
  out += "\n\nMake all connections logically sound and assign appropriate source types.";
  return out;
}

}  // namespace pelorant
