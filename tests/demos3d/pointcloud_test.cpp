// pointcloud's own logic on the headless machine: sampling the picture into
// points, the viewer's moves and limits, which points are drawn, a missing
// or short sprite sheet, and the exit procedures after a run-time error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "fixture.h"
#include "pointcloud.h"

namespace {

using namespace demos3d_test;

// Shared ground for the tests: each works in its own temporary folder, writes its fixture files
// there and then calls Start. Tests that loop over cases run the exit procedures at the end of
// each pass, so the next pass starts the modules afresh.
class PointcloudTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Enter(); }
  void TearDown() override { RunExitProcedures(); }

  // The program after SetUpScene, with the camera as RunDemo sets it.
  void Start() {
    StartModules();
    pointcloud::SetUpScene();
    math3d::EyeZ = 300;
    pointcloud::ObjectAngle = 0;
    pointcloud::MoveDirection = 0;
  }

  // Walks the linked list from its head, so the result keeps the order in which points were
  // appended. It includes the first point, which drawing skips.
  static std::vector<std::tuple<int, int, int>> Points() {
    std::vector<std::tuple<int, int, int>> points;
    for (auto* n = pointcloud::Objects.head; n != nullptr; n = n->next) {
      const auto* o = static_cast<const pointcloud::SceneObject*>(n->object);
      points.emplace_back(o->x, o->y, o->z);
    }
    return points;
  }

  // Destroyed with the fixture, after TearDown, so the folder object still exists while the exit
  // procedures run.
  TempFolder folder_{"pointcloud"};
};

// A pixel (x, y) becomes the point (x - 120, -(colour / 8), y - 100) with integer division. For
// example, colour 8 at (5, 5) gives (-115, -1, -95), and colour 255 gives height -31.
TEST_F(PointcloudTest, SamplesEveryFifthPixelColumnByColumn) {
  Frame picture(64000, 0);
  auto at = [&](int x, int y) -> uint8_t& { return picture[y * 320 + x]; };
  at(5, 5) = 8;      // y = -1
  at(5, 6) = 77;     // off the grid
  at(6, 5) = 77;     // off the grid
  at(10, 5) = 0;     // colour 0 makes no point
  at(10, 10) = 255;  // the highest: y = -31
  at(10, 15) = 7;    // colours 1 to 7 stay at y = 0
  at(0, 0) = 77;     // before the first column sampled
  at(0, 5) = 77;
  at(245, 5) = 77;   // past the last column
  at(240, 199) = 16; // row 200 is read from row 199
  WritePcx(folder_.path() / "test.pcx", picture);
  Start();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  // Comparing whole vectors checks the order as well: x is the outer loop and y the inner one, so
  // both points of column 10 come before the one of column 240.
  EXPECT_EQ(Points(), (std::vector<std::tuple<int, int, int>>{
                          {-115, -1, -95},
                          {-110, -31, -90},
                          {-110, 0, -85},
                          {120, -2, 100},
                      }));
}

TEST_F(PointcloudTest, FullPictureGivesTheWholeGrid) {
  WritePcx(folder_.path() / "test.pcx", ReliefPicture());
  Start();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  const auto points = Points();
  // 48 columns (5 to 240) times 40 rows (5 to 200) give 1920 points, provided no sampled pixel is
  // 0. Each column fills 40 places, so index 39 ends the first one and index 40 starts the second.
  ASSERT_EQ(points.size(), 1920u);
  EXPECT_EQ(points.front(), std::make_tuple(-115, -(ReliefPicture()[5 * 320 + 5] / 8), -95));
  EXPECT_EQ(std::get<0>(points[39]), -115);  // the first column ends at
  EXPECT_EQ(std::get<2>(points[39]), 100);   // z = 100
  EXPECT_EQ(std::get<0>(points[40]), -110);
  EXPECT_EQ(std::get<0>(points.back()), 120);
  EXPECT_EQ(std::get<2>(points.back()), 100);
}

// Without test.pcx the sampler reads what page 2 already holds, the star background inside the
// window.
TEST_F(PointcloudTest, MissingPictureSamplesTheStarWindow) {
  WritePcx(folder_.path() / "stars.pcx", StarPicture());
  Start();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  const auto points = Points();
  ASSERT_FALSE(points.empty());
  for (const auto& [x, y, z] : points) {
    // Outside the window page 2 is still 0 from InitGraphics.
    EXPECT_GE(x + 120, pointcloud::kWindowLeft);
    EXPECT_GE(z + 100, pointcloud::kWindowTop);
    EXPECT_LE(z + 100, pointcloud::kWindowBottom);
    // Adding 120 and 100 back turns the point into the pixel it was sampled from.
    const uint8_t star = StarPicture()[(z + 100) * 320 + x + 120];
    EXPECT_EQ(y, -(star / 8));
  }
}

// Keys go down before the first frame and are not released; the other fields are the state
// expected after that many calls of HandleKeys.
struct KeyRun {
  const char* what;
  std::vector<std::vector<uint8_t>> keys;
  int frames;
  int16_t eyeX, eyeY, direction, angle;
};

// The arrow keys send the prefix byte 0xE0 before their own code; the keypad keys below send a
// single byte.
const std::vector<uint8_t> kLeft{0xE0, keys::kLeft};
const std::vector<uint8_t> kRight{0xE0, keys::kRight};
const std::vector<uint8_t> kUp{0xE0, keys::kUp};
const std::vector<uint8_t> kDown{0xE0, keys::kDown};
const std::vector<uint8_t> kPlus{keys::kPadPlus};
const std::vector<uint8_t> kMinus{keys::kPadMinus};

// The limit is tested before a step of 8, so the viewer may pass it once: from -296 a step left
// still runs and ends at -304, and the next frame refuses it. Of the held keys, the first in the
// order left, right, up, down whose limit allows a step wins the frame. MoveDirection records that
// step as 4, 2, 3 or 1, or 0 for none.
TEST_F(PointcloudTest, HandleKeysMovesOneAxisAFrame) {
  const KeyRun runs[] = {
      {"nothing held", {}, 5, 0, -10, 0, 0},
      {"left", {kLeft}, 1, -8, -10, 4, 0},
      {"left passes -300 once", {kLeft}, 38, -304, -10, 4, 0},
      {"left stops at -304", {kLeft}, 45, -304, -10, 0, 0},
      {"right stops at 304", {kRight}, 45, 304, -10, 0, 0},
      {"right reaches 304", {kRight}, 38, 304, -10, 2, 0},
      {"up stops at -306", {kUp}, 45, 0, -306, 0, 0},
      {"up reaches -306", {kUp}, 37, 0, -306, 3, 0},
      {"down stops at 302", {kDown}, 45, 0, 302, 0, 0},
      {"down reaches 302", {kDown}, 39, 0, 302, 1, 0},
      {"left and up: left first", {kLeft, kUp}, 38, -304, -10, 4, 0},
      {"left and up: then up", {kLeft, kUp}, 39, -304, -18, 3, 0},
      {"left and right: right after the limit", {kLeft, kRight}, 39, -296, -10, 2, 0},
      {"left and right: then left again", {kLeft, kRight}, 40, -304, -10, 4, 0},
      {"up and down: down after the limit", {kUp, kDown}, 38, 0, -298, 1, 0},
      {"right, up and down: right first", {kRight, kUp, kDown}, 10, 80, -10, 2, 0},
      {"+ and - together turn by +1", {kPlus, kMinus}, 257, 0, -10, 0, 1},
      {"- wraps 0 to 255", {kMinus}, 1, 0, -10, 0, 255},
  };
  for (const KeyRun& run : runs) {
    SCOPED_TRACE(run.what);
    StartModules();
    for (const auto& key : run.keys) {
      for (uint8_t b : key) platform::testing::InjectScanCodes({b});
    }
    pointcloud::ObjectAngle = 0;
    pointcloud::MoveDirection = 0;
    for (int i = 0; i < run.frames; ++i) pointcloud::HandleKeys();
    EXPECT_EQ(math3d::EyeX, run.eyeX);
    EXPECT_EQ(math3d::EyeY, run.eyeY);
    EXPECT_EQ(pointcloud::MoveDirection, run.direction);
    EXPECT_EQ(pointcloud::ObjectAngle, run.angle);
    RunExitProcedures();
  }
}

// A point at the world origin lands on (CenterX, CenterY); moving the
// centre puts it anywhere without leaving the rotation's exact range.
struct DrawCase {
  const char* what;
  uint16_t spriteWidth;
  int16_t sx, sy;
  bool drawn;
};

// The projected point must lie in 7..313 by 7..193. The sprite is centred on it and must fit
// whole: at sx = 7 a width of 15 covers columns 0 to 14, while 17 would begin at -1 and is
// dropped, not clipped.
TEST_F(PointcloudTest, DrawPointsTestsTheProjectionAndTheWholeSprite) {
  const DrawCase cases[] = {
      {"centre", 1, 160, 100, true},
      {"sx = 6", 1, 6, 100, false},
      {"sx = 7", 1, 7, 100, true},
      {"sx = 313", 1, 313, 100, true},
      {"sx = 314", 1, 314, 100, false},
      {"sy = 6", 1, 160, 6, false},
      {"sy = 7", 1, 160, 7, true},
      {"sy = 193", 1, 160, 193, true},
      {"sy = 194", 1, 160, 194, false},
      {"sx = 7, sprite fits", 15, 7, 100, true},
      {"sx = 7, sprite would stick out", 17, 7, 100, false},
  };
  // An all-zero background means that a pixel of colour 201 can come only from the sprite.
  WritePcx(folder_.path() / "stars.pcx", Frame(64000, 0));
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteVsp(folder_.path() / "ship.vsp",
             SheetEndingWith(22, SolidSprite(c.spriteWidth, 1, 201)));
    Start();
    math3d::CenterX = c.sx;
    math3d::CenterY = c.sy;
    // The first point of the list is never drawn.
    demos3d::AppendObject(pointcloud::Objects, 3, 2, 0);
    demos3d::AppendObject(pointcloud::Objects, 0, 0, 0);
    video::SetActivePage(2);
    video::ClearActivePage(0);
    pointcloud::DrawFrame();
    const Frame page = PageBytes(2);
    // The skipped point (3, 2, 0) would land 3 columns right of and 2 rows below the centre; the
    // check keeps that index within its row.
    if (c.sx + 3 < 320) {
      EXPECT_EQ(page[(c.sy + 2) * 320 + c.sx + 3], 0);
    }
    EXPECT_EQ(page[c.sy * 320 + c.sx], c.drawn ? 201 : 0);
    // Counting over the whole page catches a sprite that is cut off or drawn twice.
    EXPECT_EQ(std::count(page.begin(), page.end(), 201),
              c.drawn ? c.spriteWidth : 0);
    RunExitProcedures();
  }
}

TEST_F(PointcloudTest, DrawPointsTurnsCopiesOfThePoints) {
  WriteVsp(folder_.path() / "ship.vsp",
           SheetEndingWith(22, SolidSprite(1, 1, 201)));
  Start();
  // Fills the first place in the list, which is not drawn, so that the second point is the one
  // tested.
  demos3d::AppendObject(pointcloud::Objects, 0, 0, 0);
  demos3d::AppendObject(pointcloud::Objects, 50, 0, 0);
  pointcloud::ObjectAngle = 64;  // a quarter turn: (50, 0) goes to (0, 50)
  pointcloud::DrawFrame();
  // With the centre at (160, 100), the turned point lands at (160, 150); unturned it would be at
  // (210, 100).
  EXPECT_EQ(video::PageTable[2][150 * 320 + 160], 201);
  EXPECT_EQ(video::PageTable[2][100 * 320 + 210], 0);
  const auto points = Points();
  // The stored point must stay unturned, otherwise each frame would add its angle to the last
  // one's.
  EXPECT_EQ(points[1], std::make_tuple(50, 0, 0));
}

TEST_F(PointcloudTest, UnusableShipDrawsNothing) {
  struct SheetCase {
    const char* what;
    bool write;
    std::vector<SpriteData> sprites;
  };
  const SheetCase cases[] = {
      {"no file", false, {}},
      {"21 sprites", true, SheetEndingWith(21, SolidSprite(5, 5, 201))},
      {"sprite 22 of width 0", true, SheetEndingWith(22, SolidSprite(0, 3, 201))},
      {"sprite 22 wider than the screen", true,
       SheetEndingWith(22, SolidSprite(400, 1, 201))},
  };
  WritePcx(folder_.path() / "stars.pcx", StarPicture());
  WritePcx(folder_.path() / "test.pcx", ReliefPicture());
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the sheet of the previous pass, so a case with write false really finds no file.
    std::filesystem::remove(folder_.path() / "ship.vsp");
    if (c.write) WriteVsp(folder_.path() / "ship.vsp", c.sprites);
    testing::internal::CaptureStderr();
    Start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "pointcloud: ship.vsp has no usable sprite 22; drawing no "
              "sprites\n");
    EXPECT_EQ(pointcloud::ShipSprite, nullptr);
    // Builds a full cloud, so that a page showing only stars proves the sprites were left out and
    // not that there were no points.
    pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
    pointcloud::DrawFrame();
    const Frame page = PageBytes(2);
    const Frame stars = StarPicture();
    for (int y = pointcloud::kWindowTop; y <= pointcloud::kWindowBottom; ++y) {
      for (int x = pointcloud::kWindowLeft; x <= pointcloud::kWindowRight; ++x) {
        ASSERT_EQ(page[y * 320 + x], stars[y * 320 + x]) << x << "," << y;
      }
    }
    RunExitProcedures();
  }
}

// An exit procedure of the chain: reports what EndDemo left behind.
void ReportAtExit() {
  // Runs in the dying child process; one page and an empty list show that EndDemo has already
  // cleaned up.
  std::fprintf(stderr, "at exit: pages %d, points %s\n", video::PageCount,
               pointcloud::Objects.head == nullptr ? "gone" : "left");
}

using PointcloudDeathTest = PointcloudTest;

TEST_F(PointcloudDeathTest, RunTimeErrorRunsEndDemoBeforeTheExitChain) {
  WritePointcloudData(folder_.path());
  // Room for the pages, the sprites and the loader's buffer, but not for
  // all 1920 points: the heap runs out while the cloud is built.
  auto run = [] {
    platform::testing::Reset(128008 + 32767 + 20000);
    exitchain::ExitChainInit();
    video::VideoInit();
    keyboard::KeyboardInit();
    exitchain::AddExitProc(ReportAtExit);
    math3d::BuildTrigTables();
    font::FontInit();
    pointcloud::SetUpScene();
    // Must not return: the child has to end inside it with the run-time error, or the exit code
    // check fails.
    pointcloud::RunDemo();
  };
  // The pattern is matched against the child's standard error, so it also fixes the order: the
  // report comes directly before the error message.
  EXPECT_EXIT(run(), testing::ExitedWithCode(203),
              "at exit: pages 1, points gone\nRuntime error 203");
}

}  // namespace
