// Pool-adjacent-violators over a column: blocks of neighbouring entries
// pooled to their mean while a block stands above the next one.
#include "slopefit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace slopefit {

namespace {

struct Block {
  double sum = 0;     // of the entries (unfixed blocks)
  double weight = 0;  // their count
  bool fixed = false;
  double value = 0;   // the fixed value, or sum / weight
  size_t count = 0;   // entries in the block
};

}  // namespace

std::vector<double> Monotone(const std::vector<double>& g, const std::vector<bool>& fixed) {
  std::vector<Block> blocks;
  blocks.reserve(g.size());
  for (size_t i = 0; i < g.size(); ++i) {
    Block b;
    b.fixed = !fixed.empty() && fixed[i];
    b.sum = g[i];
    b.weight = 1;
    b.value = g[i];
    b.count = 1;
    blocks.push_back(b);
    // Pool backwards while the last block stands below the one before.
    while (blocks.size() > 1 && blocks[blocks.size() - 2].value > blocks.back().value) {
      Block top = blocks.back();
      blocks.pop_back();
      Block& under = blocks.back();
      under.count += top.count;
      if (under.fixed || top.fixed) {
        // A fixed entry holds the whole block at its value; two fixed
        // blocks never meet, as fixed values do not decrease.
        under.value = under.fixed ? under.value : top.value;
        under.fixed = true;
      } else {
        under.sum += top.sum;
        under.weight += top.weight;
        under.value = under.sum / under.weight;
      }
    }
  }
  std::vector<double> out;
  out.reserve(g.size());
  for (const Block& b : blocks) out.insert(out.end(), b.count, b.value);
  return out;
}

std::vector<int> FitColumn(const std::vector<int>& column, int drop) {
  const int n = static_cast<int>(column.size());
  if (n == 0) return {};
  auto at = [n](int y) { return static_cast<size_t>(((y % n) + n) % n); };
  // Where the wrap is cut: the rule h(y) <= h(y + 1) + drop cannot bind
  // where h(y) is the lowest level.
  int cut = static_cast<int>(std::min_element(column.begin(), column.end()) - column.begin());
  std::vector<int> h = column;
  for (int round = 0; round < 4; ++round) {
    // The sequence starts just after the cut and ends on it.
    std::vector<double> g(static_cast<size_t>(n));
    std::vector<bool> fixed(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      const size_t y = at(cut + 1 + k);
      g[static_cast<size_t>(k)] = column[y] + static_cast<double>(drop) * k;
      fixed[static_cast<size_t>(k)] = column[y] == 0;
    }
    const std::vector<double> fit = Monotone(g, fixed);
    for (int k = 0; k < n; ++k) {
      // Rounding keeps the sequence monotone; each entry stays within the
      // range of its block's own entries, so within 0..255, and ground
      // (never the last of a block below 1) above 0.
      const size_t y = at(cut + 1 + k);
      h[y] = column[y] == 0 ? 0 : std::max(1, static_cast<int>(std::lround(fit[static_cast<size_t>(k)])) - drop * k);
    }
    if (h[at(cut)] <= h[at(cut + 1)] + drop) return h;
    cut = static_cast<int>(std::min_element(h.begin(), h.end()) - h.begin());
  }
  // Rare: what still breaks the rule across the wrap is lowered away.
  for (int k = 1; k < n; ++k) {
    const size_t y = at(cut - k);
    h[y] = std::min(h[y], h[at(cut - k + 1)] + drop);
  }
  return h;
}

void FitImage(std::vector<int>& heights, int width, int drop) {
  const int height = static_cast<int>(heights.size()) / width;
  std::vector<int> column(static_cast<size_t>(height));
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) column[static_cast<size_t>(y)] = heights[static_cast<size_t>(y) * width + x];
    const std::vector<int> fitted = FitColumn(column, drop);
    for (int y = 0; y < height; ++y) heights[static_cast<size_t>(y) * width + x] = fitted[static_cast<size_t>(y)];
  }
}

void LowerImage(std::vector<int>& heights, int width, int drop) {
  const int height = static_cast<int>(heights.size()) / width;
  auto at = [&](int x, int y) -> int& { return heights[static_cast<size_t>((y + height) % height) * width + x]; };
  for (int x = 0; x < width; ++x) {
    int bottom = 0;
    for (int y = 1; y < height; ++y)
      if (at(x, y) < at(x, bottom)) bottom = y;
    for (int k = 1; k < height; ++k) {
      const int y = (bottom - k + height) % height;
      at(x, y) = std::min(at(x, y), at(x, y + 1) + drop);
    }
  }
}

}  // namespace slopefit
