// Pixels, lines and boxes, drawn into a clear page 2.
#include <vector>

#include "video_test_support.h"

namespace {

using videotest::Points;
using videotest::VideoTest;

using DrawTest = VideoTest;

Points Drawn() { return videotest::PixelsSet(video::ActiveFrame); }

// The pixels of a line drawn on its own into a cleared page.
Points LineOf(int x1, int y1, int x2, int y2, bool clipped = false) {
  video::ClearActivePage(0);
  if (clipped)
    video::DrawClippedLine(static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                           static_cast<int16_t>(x2), static_cast<int16_t>(y2), 15);
  else
    video::DrawLine(static_cast<int16_t>(x1), static_cast<int16_t>(y1),
                    static_cast<int16_t>(x2), static_cast<int16_t>(y2), 15);
  return Drawn();
}

TEST_F(DrawTest, PutPixelDropsPointsOffTheScreen) {
  struct Case {
    int x, y;
    bool drawn;
  };
  const Case cases[] = {{320, 0, false}, {-1, 5, false}, {10, 200, false},
                        {10, -1, false}, {-32768, 32767, false},
                        {319, 199, true}, {0, 0, true}};
  for (const Case& c : cases) {
    video::ClearActivePage(0);
    video::PutPixel(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 9);
    EXPECT_EQ(Drawn().size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
  }
  video::PutPixel(319, 199, 9);
  EXPECT_EQ(video::ActiveFrame[63999], 9);
}

TEST_F(DrawTest, GetPixelAndPixelOffsetClamp) {
  struct Case {
    int x, y;
    int32_t offset;
  };
  const Case cases[] = {{-5, 250, 199 * 320},       {0, 0, 0},
                        {319, 199, 63999},          {400, -7, 319},
                        {-32768, -32768, 0},        {32767, 32767, 63999},
                        {17, 3, 3 * 320 + 17}};
  for (const Case& c : cases) {
    const auto x = static_cast<int16_t>(c.x), y = static_cast<int16_t>(c.y);
    EXPECT_EQ(video::PixelOffset(x, y), c.offset) << c.x << "," << c.y;
    video::PageTable[3][c.offset] = 77;
    EXPECT_EQ(video::GetPixel(x, y, 3), 77) << c.x << "," << c.y;
    video::PageTable[3][c.offset] = 0;
  }
}

TEST_F(DrawTest, ClampToScreen) {
  struct Case {
    int16_t x, y, wantX, wantY;
  };
  const Case cases[] = {{-1, -1, 0, 0}, {320, 200, 319, 199}, {5, 6, 5, 6},
                        {-32768, 32767, 0, 199}};
  for (const Case& c : cases) {
    int16_t x = c.x, y = c.y;
    video::ClampToScreen(x, y);
    EXPECT_EQ(x, c.wantX);
    EXPECT_EQ(y, c.wantY);
  }
}

// Short lines whose every pixel is known: both slopes, both directions,
// 45 degrees, single points, vertical and horizontal runs.
TEST_F(DrawTest, DrawLinePixels) {
  struct Case {
    int x1, y1, x2, y2;
    Points pixels;
  };
  const std::vector<Case> cases = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {1, 3, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {0, 3, 1, 0, {{0, 3}, {0, 2}, {1, 1}, {1, 0}}},
      {3, 0, 0, 1, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
      {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // d = 0 takes the diagonal step
      {0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
      {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {2, 2, 0, 0, {{0, 0}, {1, 1}, {2, 2}}},
      {5, 5, 5, 5, {{5, 5}}},
      {7, 5, 7, 2, {{7, 2}, {7, 3}, {7, 4}, {7, 5}}},
      {4, 9, 1, 9, {{1, 9}, {2, 9}, {3, 9}, {4, 9}}},
      {318, 197, 319, 199, {{318, 197}, {319, 198}, {319, 199}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LineOf(c.x1, c.y1, c.x2, c.y2), c.pixels)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

// Lines reaching off the screen: DrawLine clamps the end points (the slope
// changes), DrawClippedLine cuts the true line at the window's edge, with
// the truncating division of the crossing point.
TEST_F(DrawTest, ClampedAndClippedLines) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    bool clipped;
    int sameX1, sameY1, sameX2, sameY2;  // the on-screen line it must equal
  };
  const Case cases[] = {
      {"clamped steep line", 0, 0, 100, 400, false, 0, 0, 100, 199},
      {"clipped steep line, crossing 49.75 computed as 50", 0, 0, 100, 400, true, 0, 0, 50, 199},
      {"clipped from both ends", -20, -20, 339, 219, true, 10, 0, 309, 199},
      {"clipped from both ends, reversed", 339, 219, -20, -20, true, 10, 0, 309, 199},
      {"clamped row", -10, 100, 400, 100, false, 0, 100, 319, 100},
      {"clipped row", -10, 100, 400, 100, true, 0, 100, 319, 100},
      {"clipped column", 40, -300, 40, 300, true, 40, 0, 40, 199},
      {"inside, clipping changes nothing", 3, 4, 200, 150, true, 3, 4, 200, 150},
      // Far end points: the differences do not fit in 16 bits.
      {"clipped from far off both sides", -30000, 0, 30000, 100, true, 0, 50, 319, 51},
  };
  for (const Case& c : cases) {
    const Points want = LineOf(c.sameX1, c.sameY1, c.sameX2, c.sameY2);
    EXPECT_EQ(LineOf(c.x1, c.y1, c.x2, c.y2, c.clipped), want) << c.what;
  }
}

TEST_F(DrawTest, ClippedLinesWhollyOutsideDrawNothing) {
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {{-10, -10, -5, 300},  {400, 0, 330, 199},
                        {0, -1, 319, -50},    {0, 200, 319, 250},
                        {-32768, -32768, 32767, -1}, {-50, 150, 50, 300}};  // the last misses a corner
  for (const Case& c : cases)
    EXPECT_TRUE(LineOf(c.x1, c.y1, c.x2, c.y2, true).empty())
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

TEST_F(DrawTest, FillBoxOrdersAndClampsCorners) {
  struct Case {
    int x1, y1, x2, y2;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {10, 10, 5, 5, 5, 5, 10, 10},     {5, 5, 10, 10, 5, 5, 10, 10},
      {10, 5, 5, 10, 5, 5, 10, 10},     {-5, -5, 400, 300, 0, 0, 319, 199},
      {7, 8, 7, 8, 7, 8, 7, 8},         {300, -20, 400, 3, 300, 0, 319, 3},
      {-32768, 150, -1, 160, 0, 150, 0, 160},
  };
  for (const Case& c : cases) {
    video::ClearActivePage(0);
    video::FillBox(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                   static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2), 4);
    Points want;
    for (int y = c.top; y <= c.bottom; ++y)
      for (int x = c.left; x <= c.right; ++x) want.insert({x, y});
    EXPECT_EQ(Drawn(), want) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST_F(DrawTest, DrawingGoesToTheActivePageOnly) {
  video::SetActivePage(3);
  video::DrawLine(0, 0, 319, 199, 1);
  video::FillBox(10, 10, 20, 20, 2);
  video::PutPixel(100, 100, 3);
  EXPECT_TRUE(videotest::PixelsSet(video::PageTable[2]).empty());
  EXPECT_TRUE(videotest::PixelsSet(platform::ScreenFrame()).empty());
  EXPECT_FALSE(videotest::PixelsSet(video::PageTable[3]).empty());
}

}  // namespace
