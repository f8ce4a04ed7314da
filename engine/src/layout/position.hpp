#pragma once
// Coordinates within the ranks after Brandes and Köpf: four alignments (each node lined up
// with the median of its upper or lower neighbours, taken from the left or from the right),
// each compacted into blocks packed as tightly as the separations allow; the alignments are
// moved onto the narrowest one and each node takes the mean of its two middle coordinates.
// Segments between two bends take precedence over segments they would cross.

#include "layout/graph.hpp"

#include <span>
#include <vector>

namespace pelorant::layout {

struct Spacing {
  double nodeSeparation;
  double edgeSeparation;
};

/// The centre of every node along its rank. `widths` are the sizes along the rank (bends
/// have none); `bend` marks the bend nodes.
std::vector<double> placeInRanks(const ProperGraph& graph, const Layers& layers, std::span<const double> widths,
                                 std::span<const char> bend, Spacing spacing);

}  // namespace pelorant::layout
