// sprites3d's own logic on the headless machine: the key rules, the scaled
// sprite sizes, drawing at the screen's edges, a missing or short sprite
// sheet, and the order of the exit procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "sprites3d.h"

namespace {

using namespace demos3d_test;

// A started program with its scene set up in a folder of fixture files, as
// RunDemo leaves it before its first frame.
class Sprites3dTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Enter(); }
  void TearDown() override { RunExitProcedures(); }

  void Start() {
    StartModules();
    sprites3d::SetUpScene();
    sprites3d::CreateObjects();
    math3d::EyeZ = 300;
    sprites3d::ObjectZ = 0;
    sprites3d::ObjectAngle = 0;
  }

  static long Count(const Frame& f, uint8_t colour) {
    return std::count(f.begin(), f.end(), colour);
  }

  TempFolder folder_{"sprites3d"};
};

// Keys held from the first frame; the state after `frames` frames.
struct KeyRun {
  const char* what;
  std::vector<std::vector<uint8_t>> keys;  // scan-code bytes per key
  int frames;
  int16_t eyeX, eyeY, objectZ, angle;
};

const std::vector<uint8_t> kLeft{0xE0, keys::kLeft};
const std::vector<uint8_t> kRight{0xE0, keys::kRight};
const std::vector<uint8_t> kUp{0xE0, keys::kUp};
const std::vector<uint8_t> kDown{0xE0, keys::kDown};
const std::vector<uint8_t> kA{keys::kA};
const std::vector<uint8_t> kD{keys::kD};
const std::vector<uint8_t> kPlus{keys::kEquals};
const std::vector<uint8_t> kMinus{keys::kMinus};
const std::vector<uint8_t> kPadPlus{keys::kPadPlus};
const std::vector<uint8_t> kPadMinus{keys::kPadMinus};

TEST_F(Sprites3dTest, HandleKeysMovesWithinTheLimits) {
  WriteSprites3dData(folder_.path());
  const KeyRun runs[] = {
      {"nothing held", {}, 10, 0, -10, 0, 0},
      {"left", {kLeft}, 1, -5, -10, 0, 0},
      {"left stops at -300", {kLeft}, 70, -300, -10, 0, 0},
      {"right stops at 300", {kRight}, 70, 300, -10, 0, 0},
      {"left and right: left first", {kLeft, kRight}, 60, -300, -10, 0, 0},
      {"left and right: then right", {kLeft, kRight}, 61, -295, -10, 0, 0},
      {"left and right: then left", {kLeft, kRight}, 62, -300, -10, 0, 0},
      {"left and right: alternating", {kLeft, kRight}, 63, -295, -10, 0, 0},
      {"up stops at -300", {kUp}, 70, 0, -300, 0, 0},
      {"down stops at 300", {kDown}, 70, 0, 300, 0, 0},
      {"up and down: up first", {kUp, kDown}, 58, 0, -300, 0, 0},
      {"up and down: then down", {kUp, kDown}, 59, 0, -295, 0, 0},
      {"A stops at -200", {kA}, 50, 0, -10, -200, 0},
      {"A reaches -200 exactly", {kA}, 40, 0, -10, -200, 0},
      {"D stops at 135", {kD}, 40, 0, -10, 135, 0},
      {"D reaches 135 exactly", {kD}, 27, 0, -10, 135, 0},
      {"A and D: A first", {kA, kD}, 40, 0, -10, -200, 0},
      {"A and D: then D", {kA, kD}, 41, 0, -10, -195, 0},
      {"+ turns by 1", {kPlus}, 3, 0, -10, 0, 3},
      {"+ wraps 255 to 0", {kPlus}, 256, 0, -10, 0, 0},
      {"- wraps 0 to 255", {kMinus}, 1, 0, -10, 0, 255},
      {"+ and - together turn by +1", {kPlus, kMinus}, 300, 0, -10, 0, 44},
      {"keypad + and -", {kPadPlus, kPadMinus}, 2, 0, -10, 0, 2},
      {"keypad -", {kPadMinus}, 2, 0, -10, 0, 254},
      {"every rule at once", {kLeft, kUp, kA, kPlus}, 10, -50, -60, -50, 10},
  };
  for (const KeyRun& run : runs) {
    SCOPED_TRACE(run.what);
    Start();
    for (const auto& key : run.keys) {
      for (uint8_t b : key) platform::testing::InjectScanCodes({b});
    }
    for (int i = 0; i < run.frames; ++i) sprites3d::HandleKeys();
    EXPECT_EQ(math3d::EyeX, run.eyeX);
    EXPECT_EQ(math3d::EyeY, run.eyeY);
    EXPECT_EQ(sprites3d::ObjectZ, run.objectZ);
    EXPECT_EQ(sprites3d::ObjectAngle, run.angle);
    RunExitProcedures();
  }
}

struct ScaleCase {
  int16_t objectZ;
  int16_t dz;
  uint16_t width, height;
};

TEST_F(Sprites3dTest, ScaledSpriteSizeFollowsTheDepth) {
  const ScaleCase cases[] = {
      {0, -200, 4, 2},    {0, 100, 12, 10},   {135, -200, 20, 18},
      {135, 100, 30, 28}, {-200, -200, 4, 2}, {-200, 100, 4, 2},
      {-50, 100, 5, 3},   {60, -200, 10, 8},  {-25, -200, 4, 2},
      {70, 100, 21, 19},
      // Beyond what the keys allow: the size is held within 2..195.
      {1500, 100, 197, 195}, {-1000, 100, 4, 2},
  };
  // Sources from the smallest to the largest the screen allows; the scaled
  // copy is solid in the source's colour and fills exactly width x height.
  const SpriteData sources[] = {SolidSprite(1, 1, 200), SolidSprite(7, 3, 200),
                                SolidSprite(320, 200, 200)};
  for (const SpriteData& source : sources) {
    WriteVsp(folder_.path() / "btnsbls.vsp", SheetEndingWith(29, source));
    Start();
    ASSERT_NE(sprites3d::CornerSprite, nullptr);
    for (const ScaleCase& c : cases) {
      SCOPED_TRACE(testing::Message() << source.width << "x" << source.height
                                      << " at ObjectZ " << c.objectZ
                                      << ", dz " << c.dz);
      std::fill_n(reinterpret_cast<uint8_t*>(sprites3d::ScaledSprite),
                  sprites3d::kScaledSpriteBytes, 0xEE);
      sprites3d::ObjectZ = c.objectZ;
      sprites3d::MakeScaledSprite(c.dz);
      const video::Sprite* s = sprites3d::ScaledSprite;
      EXPECT_EQ(s->width, c.width);
      EXPECT_EQ(s->height, c.height);
      const uint8_t* p = s->Pixels();
      const int n = c.width * c.height;
      EXPECT_EQ(std::count(p, p + n, 200), n);
      EXPECT_EQ(p[n], 0xEE) << "wrote past the scaled sprite";
    }
    RunExitProcedures();
  }
}

TEST_F(Sprites3dTest, FirstFrameShowsPrismSpritesAndReadout) {
  WriteSprites3dData(folder_.path());
  Start();
  sprites3d::DrawFrame();
  const Frame page = PageBytes(2);
  EXPECT_GT(Count(page, sprites3d::kFloorColour), 0);
  EXPECT_GT(Count(page, sprites3d::kEdgeColour), 0);
  EXPECT_GT(Count(page, sprites3d::kMarkerColour), 0);
  EXPECT_GT(Count(page, sprites3d::kReadoutColour), 0);
  EXPECT_GT(Count(page, 200), 0);
  // The objects keep their positions: only copies are rotated.
  sprites3d::ObjectAngle = 64;
  sprites3d::DrawFrame();
  const auto* first = static_cast<const sprites3d::SceneObject*>(
      sprites3d::Objects.head->object);
  EXPECT_EQ(first->x, -30);
  EXPECT_EQ(first->y, -50);
  EXPECT_EQ(first->z, 0);
}

TEST_F(Sprites3dTest, SpriteLeavingTheScreenVanishesWholeWhileItsLinesAreDrawn) {
  WriteVsp(folder_.path() / "btnsbls.vsp",
           SheetEndingWith(29, SolidSprite(8, 8, 200)));
  Start();
  // A view in which the front corners at the top come so close to the
  // top edge that their sprites would stick out, and the two lower front
  // corners are below the screen.
  sprites3d::ObjectZ = 60;
  math3d::EyeX = -40;
  sprites3d::DrawFrame();
  const Frame page = PageBytes(2);
  // The last sprite made is the front one.
  const int w = sprites3d::ScaledSprite->width;
  const int h = sprites3d::ScaledSprite->height;
  ASSERT_EQ(w, 20);
  ASSERT_EQ(h, 18);
  const int16_t front = sprites3d::ObjectZ + 100;
  int vanished = 0, shown = 0, offScreen = 0;
  for (int i = 1; i < 9; ++i) {
    const auto& p = sprites3d::ObjectPoints[i];
    int16_t sx = 0, sy = 0;
    math3d::ProjectPoint(10 * p.x, 10 * p.y, front, sx, sy);
    const int left = sx - w / 2, top = sy - h / 2;
    const int right = left + w - 1, bottom = top + h - 1;
    long sprite = 0;
    for (int y = std::max(top, 0); y <= std::min(bottom, 199); ++y) {
      for (int x = std::max(left, 0); x <= std::min(right, 319); ++x) {
        sprite += page[y * 320 + x] == 200;
      }
    }
    SCOPED_TRACE(testing::Message() << "corner " << i + 1 << " at " << sx
                                    << "," << sy);
    if (left >= 0 && right <= 319 && top >= 0 && bottom <= 199) {
      ++shown;
      // Later edges cross it, so not every pixel keeps the sprite.
      EXPECT_GT(sprite, long{w} * h / 2);
    } else if (sx >= 0 && sx <= 319 && sy >= 0 && sy <= 199) {
      ++vanished;
      EXPECT_EQ(sprite, 0);
      // The edges meeting at the corner are drawn right up to it.
      EXPECT_EQ(page[sy * 320 + sx], sprites3d::kEdgeColour);
    } else {
      ++offScreen;
    }
  }
  EXPECT_EQ(vanished, 4);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(offScreen, 2);
  // Edges to the corners below the screen are clipped at its bottom row.
  long bottomRow = 0;
  for (int x = 0; x < 320; ++x) {
    bottomRow += page[199 * 320 + x] == sprites3d::kEdgeColour;
  }
  EXPECT_GT(bottomRow, 0);
}

struct SheetCase {
  const char* what;
  bool write;
  std::vector<SpriteData> sprites;
};

TEST_F(Sprites3dTest, UnusableCornerSpriteDrawsNoSprites) {
  const SheetCase cases[] = {
      {"no file", false, {}},
      {"empty file", true, {}},
      {"28 sprites", true, SheetEndingWith(28, SolidSprite(8, 8, 200))},
      {"sprite 29 of width 0", true, SheetEndingWith(29, SolidSprite(0, 5, 200))},
      {"sprite 29 of height 0", true, SheetEndingWith(29, SolidSprite(5, 0, 200))},
      {"sprite 29 wider than the screen", true,
       SheetEndingWith(29, SolidSprite(321, 1, 200))},
      {"sprite 29 taller than the screen", true,
       SheetEndingWith(29, SolidSprite(1, 201, 200))},
  };
  WritePcx(folder_.path() / "stars.pcx", StarPicture());
  WritePal(folder_.path() / "buttons.pal");
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(folder_.path() / "btnsbls.vsp");
    if (c.write) WriteVsp(folder_.path() / "btnsbls.vsp", c.sprites);
    testing::internal::CaptureStderr();
    Start();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "sprites3d: btnsbls.vsp has no usable sprite 29; drawing no "
              "sprites\n");
    EXPECT_EQ(sprites3d::CornerSprite, nullptr);
    sprites3d::ObjectZ = 135;
    sprites3d::MakeScaledSprite(100);
    EXPECT_EQ(sprites3d::ScaledSprite->width, 0);
    sprites3d::DrawFrame();
    const Frame page = PageBytes(2);
    EXPECT_EQ(Count(page, 200), 0);
    EXPECT_GT(Count(page, sprites3d::kEdgeColour), 0);
    RunExitProcedures();
  }
  // With a usable sprite 29 nothing is said.
  WriteVsp(folder_.path() / "btnsbls.vsp", SheetEndingWith(29, RingSprite()));
  testing::internal::CaptureStderr();
  Start();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(sprites3d::CornerSprite, nullptr);
}

// What the exit procedures saw when they ran.
struct ExitLog {
  std::vector<std::string> events;
};
ExitLog exitLog;

void EarlierExitProc() {
  exitLog.events.push_back(
      std::string("earlier: keyboard ") +
      (keyboard::KeyTable.notInstalled.Peek() ? "removed" : "installed"));
}

void ChainProc() {
  exitLog.events.push_back(
      "chain: pages " + std::to_string(video::PageCount) + ", objects " +
      (sprites3d::Objects.head == nullptr ? "gone" : "left"));
}

TEST_F(Sprites3dTest, EndDemoRunsFirstAndHandsOnToTheExitChain) {
  WriteSprites3dData(folder_.path());
  exitLog.events.clear();
  platform::testing::Reset();
  platform::ExitProc = EarlierExitProc;
  exitchain::ExitChainInit();
  video::VideoInit();
  keyboard::KeyboardInit();
  exitchain::AddExitProc(ChainProc);
  math3d::BuildTrigTables();
  font::FontInit();
  sprites3d::SetUpScene();
  sprites3d::CreateObjects();
  EXPECT_EQ(platform::ExitProc, &sprites3d::EndDemo);
  RunExitProcedures();
  EXPECT_EQ(exitLog.events,
            (std::vector<std::string>{"chain: pages 1, objects gone",
                                      "earlier: keyboard removed"}));
  EXPECT_EQ(sprites3d::Objects.tail, nullptr);
}

}  // namespace
