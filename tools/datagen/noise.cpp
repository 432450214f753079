// The generator's integer noise: gradient and value noise that tiles, fields
// with their blurs, quantiles and slope limits, and fractal sums of
// octaves.
#include "noise.h"

namespace datagen {

namespace {

// Eight gradient directions of length 4096.
constexpr int kGrad[8][2] = {{4096, 0},   {2896, 2896},  {0, 4096},  {-2896, 2896},
                             {-4096, 0},  {-2896, -2896}, {0, -4096}, {2896, -2896}};

// The low three bits of the hash pick the direction; fx and fy are offsets in 1/4096 of a cell.
// For direction (2896, 2896) and offset (2048, 2048) the result is 2896.
int Dot(uint32_t h, int fx, int fy) {
  const int* g = kGrad[h & 7];
  return static_cast<int>((int64_t{g[0]} * fx + int64_t{g[1]} * fy) / 4096);
}

}  // namespace

int Gradient(int x, int y, int cellW, int cellH, uint32_t seed, int periodW, int periodH) {
  const int nx = periodW / cellW, ny = periodH / cellH;
  const int cx = Wrap(x, periodW) / cellW, cy = Wrap(y, periodH) / cellH;
  // Position inside the cell, in 1/4096: with cells 40 wide, x = 50 lies in cell 1 at 10 * 4096 /
  // 40 = 1024.
  const int tx = (Wrap(x, periodW) % cellW) * 4096 / cellW;
  const int ty = (Wrap(y, periodH) % cellH) * 4096 / cellH;
  // The modulo gives the last cell the first lattice column or row as its far corner, which is
  // what closes the seam.
  const int x0 = cx, x1 = (cx + 1) % nx, y0 = cy, y1 = (cy + 1) % ny;
  const int a = Dot(Hash(x0, y0, seed), tx, ty);
  const int b = Dot(Hash(x1, y0, seed), tx - 4096, ty);
  const int c = Dot(Hash(x0, y1, seed), tx, ty - 4096);
  const int d = Dot(Hash(x1, y1, seed), tx - 4096, ty - 4096);
  const int u = Fade(tx), v = Fade(ty);
  // When all four directions point at a cell's centre the blend there is 2896, and 3/2 lifts it to
  // 4344. On a lattice corner the result is 0.
  return Lerp(Lerp(a, b, u), Lerp(c, d, u), v) * 3 / 2;
}

int Value(int x, int y, int cellW, int cellH, uint32_t seed, int periodW, int periodH) {
  const int nx = periodW / cellW, ny = periodH / cellH;
  const int cx = Wrap(x, periodW) / cellW, cy = Wrap(y, periodH) / cellH;
  const int tx = (Wrap(x, periodW) % cellW) * 4096 / cellW;
  const int ty = (Wrap(y, periodH) % cellH) * 4096 / cellH;
  const int x1 = (cx + 1) % nx, y1 = (cy + 1) % ny;
  auto at = [&](int i, int j) { return static_cast<int>(Hash(i, j, seed) >> 20); };  // 0..4095
  const int u = Fade(tx), v = Fade(ty);
  return Lerp(Lerp(at(cx, cy), at(x1, cy), u), Lerp(at(cx, y1), at(x1, y1), u), v);
}

void Field::Rescale(int lo, int hi) {
  const int mn = Min(), mx = Max();
  // A flat field would give a span of 0; with 1 every value simply becomes lo.
  const int64_t span = std::max(1, mx - mn);
  for (int& x : v) x = lo + static_cast<int>(int64_t{x - mn} * (hi - lo) / span);
}

void Field::Blur(int r) {
  const int n = 2 * r + 1;
  Field rows;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int sum = 0;
      for (int d = -r; d <= r; ++d) sum += at(x + d, y);
      // Left undivided, so that the only rounding is the single division by n * n in the second
      // pass.
      rows.at(x, y) = sum;
    }
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int sum = 0;
      for (int d = -r; d <= r; ++d) sum += rows.at(x, y + d);
      at(x, y) = sum / (n * n);
    }
}

void Field::BlurAcross(int r) {
  const int n = 2 * r + 1;
  Field rows;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int sum = 0;
      for (int d = -r; d <= r; ++d) sum += at(x + d, y);
      // Division truncates towards zero, so negative sums are rounded down by hand: -7 over 5
      // pixels gives -2, not -1.
      rows.at(x, y) = sum >= 0 ? sum / n : -((-sum + n - 1) / n);
    }
  v = rows.v;
}

int Field::Quantile(int perMille) const {
  std::vector<int> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  // For 35 per mille of 64000 values this is index 2240; the min keeps 1000 per mille on the last
  // element.
  return sorted[std::min(sorted.size() - 1, sorted.size() * static_cast<size_t>(perMille) / 1000)];
}

std::vector<int> Field::LimitDrop(int drop) {
  std::vector<int> from(v.size());
  for (size_t i = 0; i < v.size(); ++i) from[i] = static_cast<int>(i);
  for (int x = 0; x < kWidth; ++x) {
    // Start below the column's highest point: it is never raised, so one
    // round from there settles the whole ring.
    int top = 0;
    for (int y = 1; y < kHeight; ++y)
      if (at(x, y) > at(x, top)) top = y;
    for (int k = 1; k < kHeight; ++k) {
      // Walking down the picture, the row above is already settled, so one raise carries into the
      // next: with a drop of 4, heights 20, 0, 0 become 20, 16, 12.
      const int y = Wrap(top + k, kHeight), above = Wrap(y - 1, kHeight);
      const int floor = at(x, above) - drop;
      if (at(x, y) < floor) {
        at(x, y) = floor;
        // Copying the entry above, not its index, makes every row of a long ramp name the ramp's
        // top.
        from[static_cast<size_t>(y) * kWidth + x] = from[static_cast<size_t>(above) * kWidth + x];
      }
    }
  }
  return from;
}

void Field::CapDrop(int drop) {
  for (int x = 0; x < kWidth; ++x) {
    // Upwards from the column's lowest point, which is never lowered, so
    // one round settles the ring.
    int bottom = 0;
    for (int y = 1; y < kHeight; ++y)
      if (at(x, y) < at(x, bottom)) bottom = y;
    for (int k = 1; k < kHeight; ++k) {
      const int y = Wrap(bottom - k, kHeight);
      // The row below is already settled: with a drop of 4, going up from the lowest point, 0, 3,
      // 20 becomes 0, 3, 7.
      at(x, y) = std::min(at(x, y), at(x, y + 1) + drop);
    }
  }
}

Field Fractal(std::initializer_list<Octave> octaves, uint32_t seed) {
  Field f;
  uint32_t s = seed;
  for (const Octave& o : octaves) {
    // Each octave gets its own seed, so two with equal cells still differ; reordering the list
    // changes the result.
    ++s;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Weights count in sixteenths, so 8 adds an octave at half strength.
        f.at(x, y) += Gradient(x, y, o.cellW, o.cellH, s * 7919u) * o.weight / 16;
      }
    }
  }
  return f;
}

}  // namespace datagen
