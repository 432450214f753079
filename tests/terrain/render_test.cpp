// The terrain renderer: its depth and column walks, the row projections, the
// eye lift, the strips each variant and the jitter draw, the sampling
// window and each display mode's extent.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "terrain_fixture.h"

namespace {

using Visit = std::pair<int16_t, int16_t>;
using Visits = std::vector<Visit>;

Visit V(int m, int n) {
  return {static_cast<int16_t>(m), static_cast<int16_t>(n)};
}

Visits WalkOf(int16_t m0, int16_t m1, int16_t n0, int16_t n1) {
  Visits visits;
  terrain::Walk(m0, m1, n0, n1,
                [&](int16_t m, int16_t n) { visits.emplace_back(m, n); });
  return visits;
}

TEST(Walk, VisitsEveryMajorStepMinorFirst) {
  struct Case {
    int16_t m0, m1, n0, n1;
    Visits expected;
  };
  const Case cases[] = {
      {0, 2, 0, 10, {{0, 0}, {1, 5}, {2, 10}}},  // minor skips pixels
      {0, 4, 0, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},  // repeats them
      {5, 3, 100, 98, {{5, 100}, {4, 99}, {3, 98}}},           // both downwards
      {7, 7, 0, 50, {{7, 0}}},  // major length 0 ends
      {7, 7, 3, 3, {{7, 3}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WalkOf(c.m0, c.m1, c.n0, c.n1), c.expected)
        << c.m0 << ".." << c.m1 << " / " << c.n0 << ".." << c.n1;
  }
}

TEST(Walk, StartSettingsDepthAndColumnWalks) {
  const Visits depth = WalkOf(37, 62, 100, 150);
  ASSERT_EQ(depth.size(), 26u);
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(depth[i], V(37 + i, 100 + 2 * i));
  }
  const Visits columns = WalkOf(20, 80, 100, 150);
  ASSERT_EQ(columns.size(), 61u);
  EXPECT_EQ(columns.front(), V(20, 100));
  EXPECT_EQ(columns.back(), V(80, 150));
  for (std::size_t i = 1; i < columns.size(); ++i) {
    EXPECT_LE(columns[i].second - columns[i - 1].second, 1);
    EXPECT_GE(columns[i].second, columns[i - 1].second);
  }
}

using RenderTest = TerrainTest;

TEST_F(RenderTest, RowProjectionsAtStart) {
  struct Case {
    int16_t row;
    int16_t s1, s2;
  };
  for (const Case c : {Case{37, 99, 102}, Case{62, 197, 203}}) {
    int16_t s1 = 0, s2 = 0;
    terrain::ProjectRow(c.row, 4, s1, s2);
    EXPECT_EQ(s1, c.s1) << c.row;
    EXPECT_EQ(s2, c.s2) << c.row;
  }
}

// Each variant samples the eye lift at its own two points.
TEST_F(RenderTest, EyeLiftSamples) {
  struct Case {
    bool blocks;
    uint8_t a, b;
    int16_t expected;
  };
  const Case cases[] = {
      {false, 0, 0, -50}, {false, 255, 255, 45}, {false, 1, 0, -50},
      {false, 0, 3, -49}, {true, 0, 3, -49},     {true, 255, 0, -18},
  };
  for (const Case& c : cases) {
    Fill(4, 0);
    terrain::WinlocX = 7;
    terrain::WinlocY = 9;
    if (c.blocks) {
      At(4, 7 + 25, 9 + 24) = c.a;
      At(4, 7 + 25, 9 + 25) = c.b;
      terrain::RenderBlocks(100, 100, 100, 100, 0, 37, 0, 37, 3, 4, 4);
    } else {
      At(4, 141, 126) = c.a;
      At(4, 140, 125) = c.b;
      terrain::RenderStretched(100, 100, 100, 100, 0, 37, 0, 37, 3, 4, 4);
    }
    EXPECT_EQ(terrain::EyeLift, c.expected)
        << (c.blocks ? "blocks " : "stretched ") << int(c.a) << "," << int(c.b);
  }
}

// One strip at column index 10 of row 37 (s1 99, s2 102), flat ground, so
// the eye lift is -50 and the strip covers rows 49 to 52.
TEST_F(RenderTest, StripColumnByVariantAndJitter) {
  struct Case {
    bool blocks;
    uint8_t jitter;
    int firstColumn;
  };
  for (const Case c : {Case{false, 0, 29}, Case{false, 1, 30},
                       Case{true, 0, 30}, Case{true, 1, 30}}) {
    Fill(3, 7);
    terrain::Jitter = c.jitter;
    terrain::ShowViewfinder = 0;
    Fill(2, 0);
    if (c.blocks) {
      terrain::RenderBlocks(100, 100, 100, 100, 30, 37, 40, 37, 3, 4, 4);
    } else {
      terrain::RenderStretched(100, 100, 100, 100, 30, 37, 40, 37, 3, 4, 4);
    }
    for (int y = 49; y <= 52; ++y) {
      for (int x = c.firstColumn; x < c.firstColumn + 3; ++x) {
        EXPECT_EQ(At(2, x, y), 7) << x << "," << y;
      }
      EXPECT_EQ(At(2, c.firstColumn - 1, y), 0);
      EXPECT_EQ(At(2, c.firstColumn + 3, y), 0);
    }
    for (int x = 25; x < 36; ++x) {
      EXPECT_EQ(At(2, x, 48), 0);
      EXPECT_EQ(At(2, x, 53), 0);
    }
  }
}

// Jitter draws jx, then jy, from the platform's 0/1 source: afresh for every
// row of a stretched strip, once for a block. One strip one pixel wide at
// row 37 (four rows); each colour value names the image pixel it came from.
TEST_F(RenderTest, JitterDrawsXThenY) {
  auto value = [](int x, int y) {
    return static_cast<uint8_t>(1 + (x - 100) + 4 * (y - 90));
  };
  for (int y = 90; y < 110; ++y) {
    for (int x = 100; x < 104; ++x) At(3, x, y) = value(x, y);
  }
  terrain::Jitter = 1;
  terrain::ShowViewfinder = 0;
  Fill(2, 0);
  terrain::RenderStretched(100, 100, 100, 100, 10, 37, 40, 37, 1, 4, 4);
  std::vector<std::pair<int, int>> stretched;  // image pixel per screen row
  for (int k = 0; k < 4; ++k) {
    const int v = At(2, 10, 49 + k) - 1;
    stretched.emplace_back(100 + v % 4, 90 + v / 4);
  }
  EXPECT_EQ(At(2, 10, 53), 0);
  Fill(2, 0);
  terrain::RenderBlocks(100, 100, 100, 100, 10, 37, 40, 37, 1, 4, 4);
  const int v = At(2, 10, 49) - 1;
  const std::pair<int, int> block(100 + v % 4, 90 + v / 4);
  EXPECT_EQ(At(2, 10, 50), At(2, 10, 49) + 4);  // the next image row

  platform::testing::Reset();  // the source starts over: draw what it gave
  for (int k = 0; k < 4; ++k) {
    const int jx = platform::RandomBit();
    const int jy = platform::RandomBit();
    EXPECT_EQ(stretched[k], std::make_pair(100 + jx, 100 + jy)) << "row " << k;
  }
  const int jx = platform::RandomBit();
  const int jy = platform::RandomBit();
  EXPECT_EQ(block, std::make_pair(100 + jx, 97 - jy));
}

// A strip whose next ground lies higher than its own (span < 0): the
// stretched variant draws nothing, the block variant |span| + 1 rows taken
// from image rows y to y - span.
TEST_F(RenderTest, NegativeSpan) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) At(3, x, y) = static_cast<uint8_t>(y);
  }
  At(4, 100, 101) = 30;  // t2 = 102 - 10 = 92, t1 = 99: span -7
  terrain::Jitter = 0;
  terrain::ShowViewfinder = 0;
  Fill(2, 0);
  terrain::RenderStretched(100, 100, 100, 100, 30, 37, 40, 37, 3, 4, 4);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(Page(2)[i], 0) << i;

  terrain::RenderBlocks(100, 100, 100, 100, 30, 37, 40, 37, 3, 4, 4);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(At(2, 30, 49 + k), 100 + k) << k;
    EXPECT_EQ(At(2, 32, 49 + k), 100 + k) << k;
  }
  EXPECT_EQ(At(2, 30, 48), 0);
  EXPECT_EQ(At(2, 30, 57), 0);
  EXPECT_EQ(At(2, 33, 49), 0);
}

// Only a strip whose top lies above row 190 is drawn. Row 62 (s1 197,
// s2 203) with the eye lift at 45: a height of 156 puts the top at 190,
// 159 at 189.
TEST_F(RenderTest, StripTopAt190IsNotDrawn) {
  struct Case {
    uint8_t height;
    int top;
    bool drawn;
  };
  for (const Case c : {Case{156, 190, false}, Case{159, 189, true}}) {
    Fill(3, 7);
    Fill(4, 0);
    At(4, 141, 126) = 255;
    At(4, 140, 125) = 255;
    At(4, 100, 100) = c.height;
    terrain::Jitter = 0;
    terrain::ShowViewfinder = 0;
    Fill(2, 0);
    terrain::RenderStretched(100, 100, 100, 100, 30, 62, 40, 62, 3, 4, 4);
    ASSERT_EQ(terrain::EyeLift, 45);
    EXPECT_EQ(At(2, 29, c.top), c.drawn ? 7 : 0) << int(c.height);
    EXPECT_EQ(At(2, 29, 199), c.drawn ? 7 : 0) << int(c.height);
  }
}

// The window's side: the walks and the viewfinder follow Sampling in
// either direction, and no copy leaves a page when it is large.
TEST_F(RenderTest, SamplingWindow) {
  struct Case {
    int16_t sampling;
    int x0, x1, y0, y1;  // colour pixels the pass may read
    int finder;          // viewfinder side in pixels
  };
  const Case cases[] = {
      {0, 100, 102, 100, 100, 1},
      {-10, 90, 102, 90, 100, 11},
      {50, 100, 152, 100, 150, 51},
      {250, 100, 319, 100, 150, 70},
  };
  for (const Case& c : cases) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        At(3, x, y) = inside ? 9 : 1;
      }
    }
    terrain::Sampling = c.sampling;
    terrain::Jitter = 0;
    terrain::ShowViewfinder = 0;
    terrain::RenderFrame();
    int drawn = 0;
    for (int i = 0; i < 64000; ++i) {
      ASSERT_TRUE(Page(2)[i] == 0 || Page(2)[i] == 9)
          << "Sampling " << c.sampling << " at " << i % 320 << "," << i / 320;
      if (Page(2)[i] == 9) ++drawn;
    }
    EXPECT_GT(drawn, 0);

    terrain::ShowViewfinder = 1;
    terrain::RenderFrame();
    const int left = c.sampling < 0 ? 100 + c.sampling : 100;
    for (int k = 0; k < c.finder; ++k) {
      EXPECT_EQ(At(2, 250 + k, 5), At(3, left + k, left)) << c.sampling;
      EXPECT_EQ(At(2, 250, 5 + k), At(3, left, left + k)) << c.sampling;
    }
    if (250 + c.finder < 320) {
      EXPECT_EQ(At(2, 250 + c.finder, 5), 0) << c.sampling;
      EXPECT_EQ(At(2, 250, 5 + c.finder), 0) << c.sampling;
    }
  }
}

// Where each display mode puts its terrain on flat ground.
TEST_F(RenderTest, DisplayModeExtents) {
  struct Case {
    uint8_t mode;
    int left, right;  // first and last screen column drawn
    int bottom;       // last screen row drawn
  };
  const Case cases[] = {
      {1, 59, 241, 153}, {2, 59, 241, 192}, {3, 38, 256, 153},
      {4, 38, 256, 192}, {5, 39, 227, 153},
  };
  Fill(3, 7);
  for (const Case& c : cases) {
    terrain::DisplayMode = c.mode;
    terrain::Jitter = 0;
    terrain::ShowViewfinder = 0;
    terrain::RenderFrame();
    int left = 999, right = -1, bottom = -1;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (At(2, x, y) != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
      }
    }
    EXPECT_EQ(left, c.left) << int(c.mode);
    EXPECT_EQ(right, c.right) << int(c.mode);
    EXPECT_EQ(bottom, c.bottom) << int(c.mode);
    EXPECT_EQ(video::ActiveFrame, Page(2));
  }
}

// Whatever the settings, the pass stays inside its pages (the sanitizer
// build reports any byte outside them).
TEST_F(RenderTest, ExtremeSettingsStayInsideThePages) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      At(4, x, y) = static_cast<uint8_t>(x + y);
      At(3, x, y) = static_cast<uint8_t>(x ^ y);
    }
  }
  const int16_t eyes[] = {-150, -2000, 400};
  const int16_t samplings[] = {-32768, -300, 250, 32767};
  const uint8_t strips[][2] = {{1, 2}, {3, 4}, {100, 101}, {249, 250}};
  for (uint8_t mode = 1; mode <= 5; ++mode) {
    for (int16_t eye : eyes) {
      for (int16_t sampling : samplings) {
        for (const auto& sd : strips) {
          terrain::DisplayMode = mode;
          math3d::EyeY = eye;
          terrain::Sampling = sampling;
          terrain::StripWidth = sd[0];
          terrain::DepthStep = sd[1];
          terrain::WinlocX = -32768;
          terrain::WinlocY = 32767;
          terrain::Jitter = static_cast<uint8_t>(mode & 1);
          terrain::RenderFrame();
        }
      }
    }
  }
  EXPECT_EQ(video::ActiveFrame, Page(2));
}

}  // namespace
