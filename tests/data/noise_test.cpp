// The generator's integer helpers, whose exactness the golden hashes rely on
// and whose periodicity makes the terrain tile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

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

// The two slope limits on a column that climbs to a spike and falls back
// at once, also across the wrap seam: afterwards no fall from a row to the
// next exceeds the limit; LimitDrop only raises (the top stays), CapDrop
// only lowers (the bottom stays); BlurAcross keeps the limit.
TEST(GeneratorNoise, SlopeLimitsHoldRoundTheWrap) {
  Field f;
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0; y < kHeight; ++y) f.at(x, y) = (y * 7 + x) % 60;
    f.at(x, 199) = 250;  // falls to row 0 across the seam
    f.at(x, 80 + x % 9) = 200;
  }
  auto steepest = [](const Field& g) {
    int worst = -1000;
    for (int x = 0; x < kWidth; ++x)
      for (int y = 0; y < kHeight; ++y) worst = std::max(worst, g.at(x, y) - g.at(x, y + 1));
    return worst;
  };
  ASSERT_GT(steepest(f), 3);
  Field raised = f;
  const std::vector<int> from = raised.LimitDrop(3);
  Field cut = f;
  cut.CapDrop(3);
  EXPECT_EQ(steepest(raised), 3);
  EXPECT_LE(steepest(cut), 3);
  EXPECT_EQ(raised.Max(), 250);
  EXPECT_EQ(cut.Min(), 0);
  for (size_t i = 0; i < f.v.size(); ++i) {
    ASSERT_GE(raised.v[i], f.v[i]);
    ASSERT_LE(cut.v[i], f.v[i]);
    // A raised pixel continues a higher one in its own column.
    if (raised.v[i] != f.v[i]) ASSERT_EQ(from[i] % kWidth, static_cast<int>(i) % kWidth);
    else ASSERT_EQ(from[i], static_cast<int>(i));
  }
  // Right below the spike at row 199 the ramp comes from it.
  EXPECT_EQ(from[5 * kWidth + 3], 199 * kWidth + 3);
  EXPECT_EQ(raised.at(3, 5), 250 - 6 * 3);
  cut.BlurAcross(2);
  EXPECT_LE(steepest(cut), 3);
}

}  // namespace
