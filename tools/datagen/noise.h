// Integer noise and shape helpers for the generator. Everything here is
// exact integer arithmetic, so the pictures come out bit for bit the same
// on every machine and with every compiler.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace datagen {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A 32-bit integer hash with good avalanche (low bias); the only source of
// randomness in the generator.
constexpr uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

constexpr uint32_t Hash(int x, int y, uint32_t seed) {
  return Mix(static_cast<uint32_t>(x) * 0x9E3779B1u ^ Mix(static_cast<uint32_t>(y) + seed * 0x85EBCA6Bu));
}

// A small sequential generator for placing things (splitmix-style steps).
class Rng {
 public:
  explicit Rng(uint32_t seed) : state_(seed) {}
  uint32_t Next() { return Mix(state_ += 0x9E3779B9u); }
  // Uniform enough in [lo, hi] for placement; hi - lo is small.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

 private:
  uint32_t state_;
};

constexpr int Wrap(int v, int n) { return ((v % n) + n) % n; }

// A phase that climbs steadily across the picture: cyclesX whole rounds of
// `steps` along a row and cyclesY down a column, so that it meets itself
// across both wrap seams. Rounded down.
constexpr int Drift(int x, int y, int cyclesX, int cyclesY, int steps) {
  const int64_t n = int64_t{x} * cyclesX * steps * kHeight + int64_t{y} * cyclesY * steps * kWidth;
  const int64_t d = int64_t{kWidth} * kHeight;
  return static_cast<int>(n >= 0 ? n / d : -((-n + d - 1) / d));
}

// Integer square root, rounded down.
constexpr int64_t Isqrt(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = 0;
  int64_t bit = int64_t{1} << 62;
  while (bit > v) bit >>= 2;
  while (bit != 0) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// Sine of an angle in 1/4096 turns, scaled by 4096 (Bhaskara's rational
// approximation, within 0.2 percent).
constexpr int Sin4096(int turn) {
  const int a = Wrap(turn, 4096);
  const int half = a % 2048;                              // 0..2047 of a half turn
  const int64_t p = int64_t{half} * (2048 - half);        // x(pi - x) in half-turn units
  const int64_t s = 4 * p * 4096 / (int64_t{5} * 2048 * 2048 / 4 - p);
  return a < 2048 ? static_cast<int>(s) : -static_cast<int>(s);
}
constexpr int Cos4096(int turn) { return Sin4096(turn + 1024); }

// Quintic fade 6t^5 - 15t^4 + 10t^3 for t in 0..4096. t^3 is kept to
// 1/4096^2 and the other factor exactly, so that rounding never makes the
// curve step back.
constexpr int Fade(int t) {
  const int64_t x = t;
  const int64_t cube = x * x * x / 4096;                               // t^3, in 1/4096^2
  const int64_t inner = 6 * x * x - 15 * 4096 * x + 10 * 4096 * 4096;  // 6t^2 - 15t + 10, in 1/4096^2
  return static_cast<int>(cube * inner / (int64_t{4096} * 4096 * 4096));
}

constexpr int Lerp(int a, int b, int t) { return a + static_cast<int>(int64_t{b - a} * t / 4096); }

// Periodic gradient noise on a lattice of cellW x cellH pixels that wraps at
// periodW x periodH (cells must divide the periods). Result about -4096..4096.
int Gradient(int x, int y, int cellW, int cellH, uint32_t seed, int periodW = kWidth,
             int periodH = kHeight);

// Periodic value noise, result 0..4096.
int Value(int x, int y, int cellW, int cellH, uint32_t seed, int periodW = kWidth,
          int periodH = kHeight);

// A whole 320 x 200 field of integers, read with wrap-around.
struct Field {
  std::vector<int> v = std::vector<int>(kWidth * kHeight, 0);
  int& at(int x, int y) { return v[static_cast<size_t>(Wrap(y, kHeight)) * kWidth + Wrap(x, kWidth)]; }
  int at(int x, int y) const {
    return v[static_cast<size_t>(Wrap(y, kHeight)) * kWidth + Wrap(x, kWidth)];
  }
  int Min() const { return *std::min_element(v.begin(), v.end()); }
  int Max() const { return *std::max_element(v.begin(), v.end()); }
  // Linear rescale of the whole field onto lo..hi.
  void Rescale(int lo, int hi);
  // Box blur over (2r + 1) x (2r + 1) pixels with wrap-around.
  void Blur(int r);
  // Box blur along the rows only, over 2r + 1 pixels, rounded down. Keeps a
  // limit on the fall from row to row (CapDrop, LimitDrop): an average of
  // columns that keep it keeps it too.
  void BlurAcross(int r);
  // The value below which `per_mille` thousandths of the field lie.
  int Quantile(int perMille) const;
  // Raises the ground wherever it falls by more than `drop` from one row to
  // the next (y growing, round the wrap), so that no slope towards the
  // viewer is steeper than that; terrain leaves black gaps under steeper
  // ones. Only raises, so the highest point of every column stays. Returns,
  // for every pixel, the index (y * width + x) of the pixel whose ground it
  // now continues: itself where nothing changed, else the top of the ramp.
  std::vector<int> LimitDrop(int drop);
  // The same limit kept by lowering instead: wherever the ground falls by
  // more than `drop` towards the next row, the higher ground is cut down, so
  // hills keep a slope of at most that towards the viewer and valleys and
  // seas stay as they were. The lowest point of every column stays.
  void CapDrop(int drop);
};

struct Octave {
  int cellW, cellH, weight;
};

// Sum of gradient-noise octaves.
Field Fractal(std::initializer_list<Octave> octaves, uint32_t seed);

}  // namespace datagen
