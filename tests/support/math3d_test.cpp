// The 3D arithmetic: the trig tables, rotation with its 16-bit wrap and
// flooring shift, projection with its undivided branch, and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "math3d.h"
#include "platform.h"
#include "testing.h"
#include "video.h"

namespace {

class Math3dTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::Reset();
    math3d::BuildTrigTables();
  }
};

struct TrigRow {
  int i;
  int sine, cosine;
};

TEST_F(Math3dTest, TellingRowsOfTheTables) {
  const TrigRow rows[] = {
      {0, 0, 256},     {1, 6, 255},      {2, 12, 255},     {16, 97, 236},
      {32, 181, 181},  {64, 256, 0},     {65, 255, -6},    {96, 181, -181},
      {128, 0, -256},  {160, -181, -181}, {192, -256, 0},  {255, -6, 255},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.i);
    EXPECT_EQ(math3d::SinTable[r.i], r.sine);
    EXPECT_EQ(math3d::CosTable[r.i], r.cosine);
  }
}

// Every entry is 256 x the real value truncated toward zero: never above
// the value for positive ones, never below it for negative ones, and less
// than one away.
TEST_F(Math3dTest, EveryEntryIsTruncatedTowardZero) {
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    const double a = 2.0 * 3.14159265358979323846 * i / 256.0;
    for (auto [entry, real] : {std::pair{math3d::SinTable[i], 256.0 * std::sin(a)},
                               std::pair{math3d::CosTable[i], 256.0 * std::cos(a)}}) {
      EXPECT_LT(std::fabs(real - entry), 1.0);
      if (std::fabs(real - std::round(real)) > 1e-6) {
        EXPECT_LE(std::fabs(static_cast<double>(entry)), std::fabs(real));
      }
    }
  }
}

TEST_F(Math3dTest, Defaults) {
  math3d::CenterX = math3d::EyeZ = math3d::ScaleY = 7;
  math3d::BuildTrigTables();
  EXPECT_EQ(math3d::CenterX, 160);
  EXPECT_EQ(math3d::CenterY, 100);
  EXPECT_EQ(math3d::EyeX, 0);
  EXPECT_EQ(math3d::EyeY, -10);
  EXPECT_EQ(math3d::EyeZ, 150);
  EXPECT_EQ(math3d::ScaleX, 1);
  EXPECT_EQ(math3d::ScaleY, 1);
  EXPECT_EQ(math3d::ScaleZ, 1);
}

struct RotateCase {
  const char* what;
  int16_t x, y, z, ax, ay, az;
  int16_t ex, ey, ez;
};

TEST_F(Math3dTest, RotatePoint) {
  const RotateCase cases[] = {
      {"zero angles", 100, -50, 127, 0, 0, 0, 100, -50, 127},
      {"zero angles, the corner of the safe range", -127, -127, -127, 0, 0, 0, -127, -127, -127},
      {"a quarter turn about Z", 100, 0, 0, 0, 0, 64, 0, 100, 0},
      {"three quarters about Z", 100, 0, 0, 0, 0, 192, 0, -100, 0},
      {"320 acts as 64", 100, 0, 0, 0, 0, 320, 0, 100, 0},
      {"-64 acts as 192", 100, 0, 0, 0, 0, -64, 0, -100, 0},
      {"an eighth about Z", 100, 0, 0, 0, 0, 32, 70, 70, 0},
      {"the shift floors", -1, 0, 0, 0, 0, 32, -1, -1, 0},
      {"16-bit wrap", 128, 0, 0, 0, 0, 0, -128, 0, 0},
      {"a quarter about X", 0, 100, 0, 64, 0, 0, 0, 0, 100},
      {"a quarter about Y", 100, 0, 0, 0, 64, 0, 0, 0, 100},
      {"X, then Y, then Z", 0, 100, 0, 64, 64, 0, -100, 0, 0},
      {"Y uses the z of the X step", 0, 0, 100, 64, 64, 0, 0, -100, 0},
      {"a half turn about X", 10, 20, 30, 128, 0, 0, 10, -20, -30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t x = c.x, y = c.y, z = c.z;
    math3d::RotatePoint(x, y, z, c.ax, c.ay, c.az);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
    EXPECT_EQ(z, c.ez);
  }
}

struct ProjectCase {
  const char* what;
  int32_t x, y, z;
  int16_t sx, sy;
};

TEST_F(Math3dTest, ProjectPointWithTheDefaults) {
  const ProjectCase cases[] = {
      {"the origin", 0, 0, 0, 160, 100},
      {"on the picture plane", 10, 0, 0, 170, 100},
      {"in front of it", 10, 0, 50, 175, 105},
      {"behind it", -10, 0, -150, 155, 95},
      {"the quotient truncates toward zero", -1, 0, 50, 159, 105},
      {"level with the eye: not divided", 1, 0, 150, 311, 1600},
      {"behind the eye: not divided", 1, 0, 151, 312, 1610},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int16_t sx = 0, sy = 0;
    math3d::ProjectPoint(c.x, c.y, c.z, sx, sy);
    EXPECT_EQ(sx, c.sx);
    EXPECT_EQ(sy, c.sy);
  }
}

TEST_F(Math3dTest, ProjectPointWrapsAndScales) {
  int16_t sx = 0, sy = 0;
  // The screen coordinates keep the low 16 bits of the 32-bit sums.
  math3d::ProjectPoint(70000, 0, 0, sx, sy);
  EXPECT_EQ(sx, static_cast<int16_t>(70160 - 65536));
  // The products are 32-bit: 65536 x 65536 wraps to 0, so Z = 0 and the
  // point lands on the picture plane.
  math3d::ScaleZ = 1;
  math3d::ProjectPoint(0, 0, 65536, sx, sy);
  EXPECT_EQ(sx, 160);
  // Scale factors apply before the projection.
  math3d::ScaleX = 2;
  math3d::ScaleY = 3;
  math3d::ProjectPoint(10, 10, 0, sx, sy);
  EXPECT_EQ(sx, 180);
  EXPECT_EQ(sy, 130);
  // The eye moves the projection of points off the picture plane only.
  math3d::ScaleX = math3d::ScaleY = 1;
  math3d::EyeX = 50;
  math3d::ProjectPoint(0, 0, 50, sx, sy);
  EXPECT_EQ(sx, 160 + (0 - 50) * 50 / 100);
  math3d::ProjectPoint(0, 0, 0, sx, sy);
  EXPECT_EQ(sx, 160);
}

class Math3dDrawTest : public Math3dTest {
 protected:
  void SetUp() override {
    Math3dTest::SetUp();
    video::VideoInit();
    video::InitGraphics(2);
    video::SetActivePage(2);
    video::ClearActivePage(0);
  }
  void TearDown() override { video::CloseGraphics(); }
  std::vector<std::pair<int, int>> Lit() const {
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (video::ActiveFrame[y * 320 + x] != 0) lit.push_back({x, y});
    return lit;
  }
};

TEST_F(Math3dDrawTest, PlotPoint3D) {
  math3d::PlotPoint3D(10, 0, 50, 9);
  EXPECT_EQ(Lit(), (std::vector<std::pair<int, int>>{{175, 105}}));
  EXPECT_EQ(video::ActiveFrame[105 * 320 + 175], 9);
  video::ClearActivePage(0);
  math3d::PlotPoint3D(160, 0, 0, 9);   // x = 320
  math3d::PlotPoint3D(0, -101, 0, 9);  // y = -1
  EXPECT_TRUE(Lit().empty());
}

TEST_F(Math3dDrawTest, Line3DClippedAndClamped) {
  // On the picture plane: from (150, 100) to (170, 100), a row of 21.
  math3d::Line3D(-10, 0, 0, 10, 0, 0, 4, true);
  auto lit = Lit();
  ASSERT_EQ(lit.size(), 21u);
  EXPECT_EQ(lit.front(), (std::pair<int, int>{150, 100}));
  EXPECT_EQ(lit.back(), (std::pair<int, int>{170, 100}));

  // A line that leaves the screen: clipped it keeps its row, clamped it
  // ends at the screen edge too; one missing the screen entirely draws
  // nothing when clipped.
  video::ClearActivePage(0);
  math3d::Line3D(100, 0, 0, 300, 0, 0, 4, true);
  lit = Lit();
  ASSERT_FALSE(lit.empty());
  EXPECT_EQ(lit.back(), (std::pair<int, int>{319, 100}));
  video::ClearActivePage(0);
  math3d::Line3D(0, -200, 0, 50, -200, 0, 4, true);
  EXPECT_TRUE(Lit().empty());
  math3d::Line3D(0, -200, 0, 50, -200, 0, 4, false);
  lit = Lit();
  ASSERT_FALSE(lit.empty());
  for (auto [x, y] : lit) EXPECT_EQ(y, 0);
}

}  // namespace
