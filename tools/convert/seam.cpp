// The seam's cuts found by dynamic programming over the band: a path of
// one cut a line, moving at most one pixel from a line to the next, that
// costs least in the difference between the two sides plus a pull towards
// a gentle wave through the band's middle (which keeps it from running
// straight where the sides differ evenly).
#include "seam.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace seam {

namespace {

// Weight of the first rows' (columns') own value at band position k when
// the cut is at `cut`: 0 before the fade, 1 after it.
float OwnWeight(int k, int cut) {
  const float t = std::clamp((static_cast<float>(k - cut) + kFade + 0.5f) / (2.0f * kFade), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The cheapest path through `cost` (lines x band positions, row by row):
// one position a line within [kFade + 1, band - kFade - 1] (so that the
// band's first line is the extra side's alone and its last the first
// side's), moving at most one from a line to the next.
std::vector<int> CheapestPath(const std::vector<float>& cost, int lines, int band) {
  const int lo = kFade + 1, hi = band - kFade - 1;
  const int states = hi - lo + 1;
  std::vector<float> total(static_cast<size_t>(lines) * states);
  std::vector<signed char> step(static_cast<size_t>(lines) * states, 0);
  for (int s = 0; s < states; ++s) total[static_cast<size_t>(s)] = cost[static_cast<size_t>(lo + s)];
  for (int i = 1; i < lines; ++i) {
    for (int s = 0; s < states; ++s) {
      float best = std::numeric_limits<float>::max();
      signed char from = 0;
      for (int d = -1; d <= 1; ++d) {
        const int p = s + d;
        if (p < 0 || p >= states) continue;
        const float v = total[static_cast<size_t>(i - 1) * states + p];
        if (v < best) {
          best = v;
          from = static_cast<signed char>(d);
        }
      }
      total[static_cast<size_t>(i) * states + s] = best + cost[static_cast<size_t>(i) * band + lo + s];
      step[static_cast<size_t>(i) * states + s] = from;
    }
  }
  std::vector<int> path(static_cast<size_t>(lines));
  const float* last = &total[static_cast<size_t>(lines - 1) * states];
  int s = static_cast<int>(std::min_element(last, last + states) - last);
  for (int i = lines - 1; i >= 0; --i) {
    path[static_cast<size_t>(i)] = lo + s;
    s += step[static_cast<size_t>(i) * states + s];
  }
  return path;
}

// The cost of cutting line i at band position k: the two sides' difference
// as a share of the heights' span, plus the pull towards the wave.
std::vector<float> CutCost(int lines, int band, float span, auto own, auto next) {
  const float middle = band / 2.0f, reach = band / 2.0f - kFade - 1;
  // A wave whose slope stays below one pixel a line, so the path can follow it.
  const float period = std::max(8.0f, 2.0f * static_cast<float>(band));
  std::vector<float> cost(static_cast<size_t>(lines) * band);
  for (int i = 0; i < lines; ++i) {
    const float wave = middle + reach * 0.8f * std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / period);
    for (int k = 0; k < band; ++k) {
      const float differ = std::abs(own(i, k) - next(i, k)) / span;
      cost[static_cast<size_t>(i) * band + k] = differ + 0.05f * std::abs(static_cast<float>(k) - wave) / reach;
    }
  }
  return cost;
}

std::vector<float> FoldRows(const std::vector<float>& grid, int channels, const Layout& l, const std::vector<int>& cuts) {
  const int rows = l.height - l.bandY;
  const size_t line = static_cast<size_t>(l.width) * channels;
  std::vector<float> out(line * rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < l.width; ++x) {
      const float w = y < l.bandY ? OwnWeight(y, cuts[static_cast<size_t>(x)]) : 1.0f;
      for (int c = 0; c < channels; ++c) {
        const size_t at = static_cast<size_t>(x) * channels + c;
        const float own = grid[static_cast<size_t>(y) * line + at];
        const float next = y < l.bandY ? grid[static_cast<size_t>(y + rows) * line + at] : own;
        out[static_cast<size_t>(y) * line + at] = w * own + (1 - w) * next;
      }
    }
  }
  return out;
}

std::vector<float> FoldColumns(const std::vector<float>& rowsFolded, int channels, const Layout& l, const std::vector<int>& cuts) {
  const int rows = l.height - l.bandY, cols = l.width - l.bandX;
  std::vector<float> out(static_cast<size_t>(cols) * rows * channels);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const float w = x < l.bandX ? OwnWeight(x, cuts[static_cast<size_t>(y)]) : 1.0f;
      for (int c = 0; c < channels; ++c) {
        const float own = rowsFolded[(static_cast<size_t>(y) * l.width + x) * channels + c];
        const float next = x < l.bandX ? rowsFolded[(static_cast<size_t>(y) * l.width + x + cols) * channels + c] : own;
        out[(static_cast<size_t>(y) * cols + x) * channels + c] = w * own + (1 - w) * next;
      }
    }
  }
  return out;
}

}  // namespace

Cuts Find(const std::vector<float>& h, const Layout& l) {
  const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
  const float span = std::max(*hi - *lo, 1e-6f);
  const int rows = l.height - l.bandY, cols = l.width - l.bandX;
  Cuts cuts;
  const std::vector<float> rowCost = CutCost(
      l.width, l.bandY, span, [&](int x, int k) { return h[static_cast<size_t>(k) * l.width + x]; },
      [&](int x, int k) { return h[static_cast<size_t>(k + rows) * l.width + x]; });
  cuts.rows = CheapestPath(rowCost, l.width, l.bandY);
  const std::vector<float> folded = FoldRows(h, 1, l, cuts.rows);
  const std::vector<float> columnCost = CutCost(
      rows, l.bandX, span, [&](int y, int k) { return folded[static_cast<size_t>(y) * l.width + k]; },
      [&](int y, int k) { return folded[static_cast<size_t>(y) * l.width + k + cols]; });
  cuts.columns = CheapestPath(columnCost, rows, l.bandX);
  return cuts;
}

std::vector<float> Fold(const std::vector<float>& grid, int channels, const Layout& l, const Cuts& cuts) {
  return FoldColumns(FoldRows(grid, channels, l, cuts.rows), channels, l, cuts.columns);
}

}  // namespace seam
