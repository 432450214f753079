// The generator's integer helpers, whose exactness the golden hashes rely on
// and whose periodicity makes the terrain tile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "noise.h"

namespace {

using namespace datagen;

TEST(GeneratorNoise, IsqrtRoundsDown) {
  struct Case {
    int64_t v, root;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 1}, Case{4, 2}, Case{15, 3}, Case{16, 4},
                        Case{17, 4}, Case{4096LL * 4096, 4096}, Case{4096LL * 4096 - 1, 4095},
                        Case{(int64_t{1} << 62) - 1, (int64_t{1} << 31) - 1}, Case{-5, 0}}) {
    EXPECT_EQ(Isqrt(c.v), c.root) << c.v;
  }
}

TEST(GeneratorNoise, SineStaysCloseToTheRealOne) {
  for (int t = -4096; t <= 8192; t += 7) {
    const double real = std::sin(t * 2 * 3.14159265358979323846 / 4096) * 4096;
    EXPECT_NEAR(Sin4096(t), real, 4096 * 0.002) << t;
  }
  EXPECT_EQ(Sin4096(0), 0);
  EXPECT_EQ(Sin4096(1024), 4096);
  EXPECT_EQ(Cos4096(0), 4096);
}

TEST(GeneratorNoise, FadeRunsFromZeroToOne) {
  EXPECT_EQ(Fade(0), 0);
  EXPECT_EQ(Fade(2048), 2048);
  EXPECT_EQ(Fade(4096), 4096);
  for (int t = 1; t <= 4096; ++t) EXPECT_GE(Fade(t), Fade(t - 1)) << t;
}

// Noise and drifting phases meet themselves across both wrap seams.
TEST(GeneratorNoise, PatternsWrapOnThePicture) {
  struct Lattice {
    int w, h;
  };
  for (const Lattice& l : {Lattice{80, 50}, Lattice{64, 40}, Lattice{20, 20}, Lattice{5, 5}, Lattice{4, 4}}) {
    for (int y = -3; y < 203; y += 11) {
      for (int x = -3; x < 323; x += 13) {
        EXPECT_EQ(Gradient(x, y, l.w, l.h, 9), Gradient(x + kWidth, y + kHeight, l.w, l.h, 9));
        EXPECT_EQ(Value(x, y, l.w, l.h, 9), Value(x - kWidth, y + kHeight, l.w, l.h, 9));
      }
    }
  }
  for (int y = 0; y < kHeight; y += 7) {
    for (int x = 0; x < kWidth; x += 9) {
      EXPECT_EQ(Drift(x + kWidth, y, 4, -3, 15) - Drift(x, y, 4, -3, 15), 60);
      EXPECT_EQ(Drift(x, y + kHeight, 4, -3, 15) - Drift(x, y, 4, -3, 15), -45);
    }
  }
}

TEST(GeneratorNoise, BlurKeepsAFlatFieldAndSpreadsAcrossTheSeam) {
  Field f;
  for (int& v : f.v) v = 7;
  f.Blur(2);
  EXPECT_EQ(f.Min(), 7);
  EXPECT_EQ(f.Max(), 7);
  Field spot;
  spot.at(0, 0) = 25 * 9;
  spot.Blur(2);
  EXPECT_EQ(spot.at(318, 198), 9);  // the 5 x 5 box reaches round both seams
  EXPECT_EQ(spot.at(2, 2), 9);
  EXPECT_EQ(spot.at(3, 0), 0);
}

}  // namespace
