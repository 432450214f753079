// The wrap's seam: a picture resampled onto a grid a band larger than the
// image it becomes, folded so that the band's extra rows (then columns)
// meet the first ones. Instead of a straight blend, which draws straight
// coasts along the seam wherever a sea touches one edge and not the other,
// each fold cuts along a line through the band that follows the ground:
// where the two sides match best, wandering a little where they match
// equally, with a short fade across the line.
#pragma once

#include <vector>

namespace seam {

struct Layout {
  int width = 0;   // the grid's, band included
  int height = 0;
  int bandX = 0;   // the extra columns and rows
  int bandY = 0;
};

// Where each fold cuts: for the fold of rows, per grid column, the band
// row at which the first rows take over from the extra ones; for the fold
// of columns, per image row, the band column. With each cut the half-width
// of the fade across it: short near water, so that the coast follows the
// cut, and as wide as the band allows elsewhere, so that land meets land
// smoothly.
struct Cuts {
  std::vector<int> rows;
  std::vector<float> rowFades;
  std::vector<int> columns;
  std::vector<float> columnFades;
};

// The half-width of the short fade, in pixels; every cut keeps more than
// this from the band's ends.
constexpr int kFade = 3;

// The cuts, from a grid of heights (one value a cell, row by row).
Cuts Find(const std::vector<float>& heights, const Layout& layout);

// A grid of `channels` values a cell folded along the cuts onto
// (width - bandX) x (height - bandY).
std::vector<float> Fold(const std::vector<float>& grid, int channels, const Layout& layout, const Cuts& cuts);

}  // namespace seam
