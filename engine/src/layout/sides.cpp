/*
 * Compares the stretches the two boxes cover along the layout direction and, only if those
 * overlap, their middles across it. The answer becomes a pair of handle names on opposite sides.
 */
#include "layout/sides.hpp"

#include <array>

namespace pelorant::layout {

namespace {

// The values index both handle arrays below, so the three orders must stay in step.
enum Side { kTop, kBottom, kLeft, kRight };

constexpr std::array<std::string_view, 4> kSourceHandles{"source-top", "source-bottom", "source-left", "source-right"};
constexpr std::array<std::string_view, 4> kTargetHandles{"target-top", "target-bottom", "target-left", "target-right"};

struct Span {
  double start;
  double end;
  double middle() const { return (start + end) / 2; }
};

Span spanOf(const Box& box, bool vertical) {
  const double start = vertical ? box.topLeft.y : box.topLeft.x;
  return {start, start + (vertical ? box.size.height : box.size.width)};
}

// Along one axis (`low` is the side at the smaller coordinate, `high` the other): the
// source's side towards the target and the target's side facing back.
EdgeSides facing(bool targetIsHigher, Side low, Side high) {
  return targetIsHigher ? EdgeSides{kSourceHandles[high], kTargetHandles[low]}
                        : EdgeSides{kSourceHandles[low], kTargetHandles[high]};
}

}  // namespace

EdgeSides facingSides(Direction direction, const Box& source, const Box& target) {
  const bool vertical = direction == Direction::TopBottom || direction == Direction::BottomTop;
  const bool reversed = direction == Direction::BottomTop || direction == Direction::RightLeft;
  const Side low = vertical ? kTop : kLeft, high = vertical ? kBottom : kRight;
  const Side crossLow = vertical ? kLeft : kTop, crossHigh = vertical ? kRight : kBottom;

  const Span s = spanOf(source, vertical), t = spanOf(target, vertical);
  // Touching counts as clear: with a source spanning 0 to 40, a target starting at 40 is ahead.
  // `reversed` plays no part here: a target above gets source-top and target-bottom under TB and
  // BT alike.
  if (t.start >= s.end) return facing(true, low, high);
  if (t.end <= s.start) return facing(false, low, high);
  const Span sx = spanOf(source, !vertical), tx = spanOf(target, !vertical);
  if (tx.middle() != sx.middle()) return facing(tx.middle() > sx.middle(), crossLow, crossHigh);
  // With equal middles, only the flow decides: BT yields source-top and target-bottom.
  return facing(!reversed, low, high);
}

}  // namespace pelorant::layout
