// The seam's cuts found by dynamic programming over the band: a path of
// one cut a line, moving at most one pixel from a line to the next, that
// costs least in the difference between the two sides plus a pull towards
// a line wandering through the band (which keeps it from running straight
// where the sides differ evenly).
#include "seam.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace seam {

namespace {

// Weight of the first rows' (columns') own value at band position k when
// the cut is at `cut` with a fade of half-width `fade`: 0 before the fade,
// 1 after it.
float OwnWeight(int k, int cut, float fade) {
  const float t = std::clamp((static_cast<float>(k - cut) + fade + 0.5f) / (2.0f * fade), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The fades along a path of cuts: kFade on lines where either side holds
// water (`water`) and within 8 lines of one, elsewhere the widest that
// keeps the band's ends pure, smoothed along the path.
std::vector<float> Fades(const std::vector<int>& cuts, const std::vector<bool>& water, int band) {
  const int n = static_cast<int>(cuts.size());
  std::vector<float> raw(cuts.size()), least(cuts.size()), out(cuts.size());
  for (int i = 0; i < n; ++i) {
    const int c = cuts[static_cast<size_t>(i)];
    raw[static_cast<size_t>(i)] = water[static_cast<size_t>(i)] ? static_cast<float>(kFade)
                                                                 : static_cast<float>(std::min(c, band - c)) - 0.5f;
  }
  for (int i = 0; i < n; ++i) {
    float m = raw[static_cast<size_t>(i)];
    for (int j = std::max(0, i - 8); j <= std::min(n - 1, i + 8); ++j) m = std::min(m, raw[static_cast<size_t>(j)]);
    least[static_cast<size_t>(i)] = m;
  }
  // The mean of the least fades around a line is at most its own raw fade,
  // as each of them is a least over a reach that holds the line.
  for (int i = 0; i < n; ++i) {
    float sum = 0;
    int count = 0;
    for (int j = std::max(0, i - 4); j <= std::min(n - 1, i + 4); ++j, ++count) sum += least[static_cast<size_t>(j)];
    out[static_cast<size_t>(i)] = sum / static_cast<float>(count);
  }
  return out;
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

// A line through the band for the cut to lean on: straight pieces of
// uneven length and slope (a third of a pixel a line to nine tenths), each
// turning back where it would leave the band, from a fixed seed so that the
// same map makes the same scene. It never stays on one band position for
// more than a few lines.
std::vector<float> Wander(int lines, int band) {
  const float lo = kFade + 1.5f, hi = static_cast<float>(band - kFade) - 1.5f;
  uint32_t seed = 0x9E3779B9u ^ static_cast<uint32_t>(band);
  auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
  };
  std::vector<float> path(static_cast<size_t>(lines));
  float at = band / 2.0f, slope = 0;
  int left = 0;
  for (int i = 0; i < lines; ++i) {
    if (left-- <= 0) {
      left = 6 + next(15);
      const float size = 0.3f + 0.1f * static_cast<float>(next(7));
      slope = slope > 0 ? -size : size;
    }
    if ((at + slope > hi && slope > 0) || (at + slope < lo && slope < 0)) slope = -slope;
    at += slope;
    path[static_cast<size_t>(i)] = at;
  }
  return path;
}

// The cost of cutting line i at band position k: the two sides' difference
// as a share of the heights' span, plus the pull towards the wandering
// line. Where the sides differ about evenly across the band (a sea on one
// side, land on the other) the pull wins, so the coast wanders instead of
// running straight; where the ground matches better somewhere, the cut
// goes there.
std::vector<float> CutCost(int lines, int band, float span, auto own, auto next) {
  const float reach = band / 2.0f - kFade - 1;
  const std::vector<float> wander = Wander(lines, band);
  std::vector<float> cost(static_cast<size_t>(lines) * band);
  for (int i = 0; i < lines; ++i) {
    for (int k = 0; k < band; ++k) {
      const float differ = std::abs(own(i, k) - next(i, k)) / span;
      cost[static_cast<size_t>(i) * band + k] =
          differ + 0.25f * std::abs(static_cast<float>(k) - wander[static_cast<size_t>(i)]) / reach;
    }
  }
  return cost;
}

std::vector<float> FoldRows(const std::vector<float>& grid, int channels, const Layout& l, const std::vector<int>& cuts,
                            const std::vector<float>& fades) {
  const int rows = l.height - l.bandY;
  const size_t line = static_cast<size_t>(l.width) * channels;
  std::vector<float> out(line * rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < l.width; ++x) {
      const float w = y < l.bandY ? OwnWeight(y, cuts[static_cast<size_t>(x)], fades[static_cast<size_t>(x)]) : 1.0f;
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

std::vector<float> FoldColumns(const std::vector<float>& rowsFolded, int channels, const Layout& l,
                               const std::vector<int>& cuts, const std::vector<float>& fades) {
  const int rows = l.height - l.bandY, cols = l.width - l.bandX;
  std::vector<float> out(static_cast<size_t>(cols) * rows * channels);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const float w = x < l.bandX ? OwnWeight(x, cuts[static_cast<size_t>(y)], fades[static_cast<size_t>(y)]) : 1.0f;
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
  const float waterLevel = *lo + span * 1e-6f;
  const int rows = l.height - l.bandY, cols = l.width - l.bandX;
  Cuts cuts;
  auto rowOwn = [&](int x, int k) { return h[static_cast<size_t>(k) * l.width + x]; };
  auto rowNext = [&](int x, int k) { return h[static_cast<size_t>(k + rows) * l.width + x]; };
  cuts.rows = CheapestPath(CutCost(l.width, l.bandY, span, rowOwn, rowNext), l.width, l.bandY);
  std::vector<bool> water(static_cast<size_t>(l.width), false);
  for (int x = 0; x < l.width; ++x)
    for (int k = 0; k < l.bandY; ++k)
      if (rowOwn(x, k) <= waterLevel || rowNext(x, k) <= waterLevel) water[static_cast<size_t>(x)] = true;
  cuts.rowFades = Fades(cuts.rows, water, l.bandY);

  const std::vector<float> folded = FoldRows(h, 1, l, cuts.rows, cuts.rowFades);
  auto columnOwn = [&](int y, int k) { return folded[static_cast<size_t>(y) * l.width + k]; };
  auto columnNext = [&](int y, int k) { return folded[static_cast<size_t>(y) * l.width + k + cols]; };
  cuts.columns = CheapestPath(CutCost(rows, l.bandX, span, columnOwn, columnNext), rows, l.bandX);
  water.assign(static_cast<size_t>(rows), false);
  for (int y = 0; y < rows; ++y)
    for (int k = 0; k < l.bandX; ++k)
      if (columnOwn(y, k) <= waterLevel || columnNext(y, k) <= waterLevel) water[static_cast<size_t>(y)] = true;
  cuts.columnFades = Fades(cuts.columns, water, l.bandX);
  return cuts;
}

std::vector<float> Fold(const std::vector<float>& grid, int channels, const Layout& l, const Cuts& cuts) {
  return FoldColumns(FoldRows(grid, channels, l, cuts.rows, cuts.rowFades), channels, l, cuts.columns, cuts.columnFades);
}

}  // namespace seam
