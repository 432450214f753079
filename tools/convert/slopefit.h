// The slope rule of terrain's ground met with the least change: along a
// picture column, towards the viewer (y growing, round the wrap), the
// ground may fall by at most `drop` levels from a row to the next. With
// g(y) = h(y) + drop * y that says g never falls, so the nearest allowed
// column in the least-squares sense is the monotone (isotonic) fit of g,
// which pool-adjacent-violators finds exactly. Cliffs are met halfway: the
// ground in front of one is raised as its top is lowered.
#pragma once

#include <vector>

namespace slopefit {

// The isotonic fit of `g`: the non-decreasing sequence nearest to it in
// the least-squares sense. Entries with `fixed` set keep their value
// exactly (as if their weight were infinite); the fixed entries themselves
// must not decrease. `fixed` may be empty.
std::vector<double> Monotone(const std::vector<double>& g, const std::vector<bool>& fixed);

// One wrapping column of levels 0..255 fitted to the rule, as integers:
// level 0 (the water) stays where it is and no other entry becomes 0.
// The wrap is cut where the rule cannot bind (just after water, else after
// the column's lowest point); should the fitted column break the rule
// across that cut, the cut moves to the fitted column's lowest point, and
// what is left after a few rounds is lowered away.
std::vector<int> FitColumn(const std::vector<int>& column, int drop);

// Every column of a height image `width` levels wide (row by row), fitted.
void FitImage(std::vector<int>& heights, int width, int drop);

// Only lowering: every entry cut down to at most `drop` above the one
// below it, from each column's lowest point round the wrap.
void LowerImage(std::vector<int>& heights, int width, int drop);

}  // namespace slopefit
