// The program run headless as a user would: the menu, key scripts, and the
// frames it shows, read back from its captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "font.h"
#include "platform.h"
#include "program_texts.h"
#include "run_support.h"
#include "testing.h"
#include "video.h"

namespace {

namespace fs = std::filesystem;
using runsupport::Capture;
using runsupport::Picture;
using runsupport::Picture320x200;

std::array<uint8_t, 768> GreyPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(i / 3);
  return p;
}

Picture Flat(uint8_t value) {
  return Picture320x200([value](int, int) { return value; });
}

class RunTest : public ::testing::Test {
 protected:
  RunTest()
      : folder_(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    fs::create_directories(Data());
  }
  fs::path Data() const { return folder_.path() / "data"; }
  fs::path Captures() const { return folder_.path() / "captures"; }

  void Image(const std::string& name, const Picture& pixels) {
    runsupport::WritePcx(Data() / name, pixels, GreyPalette());
  }

  runsupport::Result Run(const std::string& script,
                         std::vector<std::string> extra = {}) {
    const fs::path scriptPath = folder_.path() / "keys.txt";
    std::ofstream(scriptPath) << script;
    std::vector<std::string> args = {"--headless", "--data=" + Data().string(),
                                     "--script=" + scriptPath.string(),
                                     "--capture=all",
                                     "--capture-dir=" + Captures().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runsupport::Run(TERRAIN_PROGRAM, args, folder_.path());
  }

  Capture Frame(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    std::optional<Capture> c = runsupport::ReadPng(Captures() / name);
    EXPECT_TRUE(c.has_value()) << "no capture of frame " << n;
    return c.value_or(Capture{Picture(64000, 0), {}});
  }

  int CaptureCount() const {
    if (!fs::exists(Captures())) return 0;
    return static_cast<int>(std::distance(fs::directory_iterator(Captures()),
                                          fs::directory_iterator()));
  }

  runsupport::TempFolder folder_;
};

uint8_t Pixel(const Capture& c, int x, int y) { return c.pixels[y * 320 + x]; }

const char* const kMenu = program_texts::kTerrainMenu;

// Every scene's colour image is one colour of its own, so the first frame
// shows which scene was loaded.
TEST_F(RunTest, MenuChoosesTheScene) {
  Image("hflandbm.pcx", Flat(0));
  Image("hfbase.pcx", Flat(0));
  Image("hfbump1.pcx", Flat(0));
  const char* colours[] = {"hflandc2.pcx", "hflandc3.pcx", "hflandc4.pcx",
                           "hfbasec2.pcx", "hfcolr1.pcx",  "hfsprite.pcx"};
  for (int scene = 1; scene <= 6; ++scene) {
    Image(colours[scene - 1], Flat(static_cast<uint8_t>(10 + scene)));
  }
  struct Case {
    const char* typed;
    int scene;
  };
  const Case cases[] = {{"1", 1}, {"2", 2}, {"3", 3},   {"4", 4},
                        {"5", 5}, {"6", 6}, {"262", 6}, {"257", 1},
                        {"0", 1}, {"7", 1}, {"-1", 1},  {"  4   extra", 4}};
  for (const Case& c : cases) {
    fs::remove_all(Captures());
    const runsupport::Result r =
        Run(std::string("line ") + c.typed + "\n", {"--frames=1"});
    EXPECT_EQ(r.status, 0) << c.typed << ": " << r.err;
    EXPECT_EQ(r.out, kMenu) << c.typed;
    const Capture frame = Frame(1);
    EXPECT_EQ(Pixel(frame, 150, 100), 10 + c.scene) << "typed " << c.typed;
    EXPECT_EQ(Pixel(frame, 260, 20), 10 + c.scene) << "typed " << c.typed;
  }
}

TEST_F(RunTest, InvalidNumberStopsBeforeGraphics) {
  Image("hflandbm.pcx", Flat(0));
  Image("hflandc2.pcx", Flat(11));
  for (const char* typed : {"abc", "4.5", "99999", "7x"}) {
    fs::remove_all(Captures());
    const runsupport::Result r = Run(std::string("line ") + typed + "\n");
    EXPECT_EQ(r.status, 106) << typed;
    EXPECT_NE(r.err.find("Runtime error 106"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, kMenu) << typed;
    EXPECT_EQ(CaptureCount(), 0) << typed;
  }
}

// Display mode of a frame over flat ground, told by where the terrain lies:
// leftmost and rightmost column and lowest row, below the viewfinder.
int ModeOf(const Capture& c) {
  int left = 999, right = -1, bottom = -1;
  for (int y = 60; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (Pixel(c, x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  struct Extent {
    int left, right, bottom;
  };
  const Extent modes[6] = {{0, 0, 0},      {60, 242, 153}, {60, 242, 192},
                           {39, 257, 153}, {39, 257, 192}, {39, 227, 153}};
  for (int mode = 1; mode <= 5; ++mode) {
    if (modes[mode].left == left && modes[mode].right == right &&
        modes[mode].bottom == bottom) {
      return mode;
    }
  }
  return 0;
}

TEST_F(RunTest, TabHeldSevenFramesEndsInModeThree) {
  Image("hflandbm.pcx", Flat(0));
  Image("hflandc2.pcx", Flat(11));
  const runsupport::Result r =
      Run("line 1\nwait 1\nhold Tab 7\n", {"--frames=10"});
  ASSERT_EQ(r.status, 0) << r.err;
  const int expected[10] = {1, 2, 3, 4, 5, 1, 2, 3, 3, 3};
  for (int f = 1; f <= 10; ++f)
    EXPECT_EQ(ModeOf(Frame(f)), expected[f - 1]) << f;
}

// The statistics lines drawn by hand, as the frame should show them over
// black ground (the colour image is missing).
Picture Statistics(const std::vector<std::string>& lines) {
  static bool started = false;
  if (!started) {
    platform::testing::Reset();
    video::VideoInit();
    font::FontInit();
    started = true;
  }
  Picture page(64000, 0);
  video::ActiveFrame = page.data();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    font::DrawText(10, static_cast<int16_t>(10 + 10 * i), 255, lines[i]);
  }
  return page;
}

TEST_F(RunTest, StatisticsFollowTheFreeMove) {
  Image("hflandbm.pcx", Flat(0));
  const runsupport::Result r = Run(
      "line 1\nwait 1\nhold S 1\nhold Enter 1\nhold Right 3\n", {"--frames=7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Frame(1).pixels, Picture(64000, 0));
  struct Case {
    int frame;
    const char* winlocX;
    const char* speedX;
  };
  const Case cases[] = {{2, "0", "0"}, {3, "0", "0"}, {4, "1", "1"},
                        {5, "3", "2"}, {6, "6", "3"}, {7, "9", "3"}};
  for (const Case& c : cases) {
    const Picture expected = Statistics(
        {std::string("WinlocX=") + c.winlocX, "WinlocY=0",
         std::string("SpeedX=") + c.speedX, "SpeedY=0", "Sampling=50"});
    EXPECT_TRUE(Frame(c.frame).pixels == expected) << "frame " << c.frame;
  }
}

// Right held for one frame: within that frame the height image is copied
// unshifted and the colour image shifted by one; the next frame both are
// two on. The viewfinder shows colour column 100 + shift at its left edge;
// the eye lift samples the height at (140, 125), the one raised pixel.
TEST_F(RunTest, RightHeldOneFrame) {
  Image("hflandbm.pcx", Picture320x200([](int x, int y) {
          return x == 140 && y == 125 ? 255 : 0;
        }));
  Image("hflandc2.pcx",
        Picture320x200([](int x, int) { return static_cast<uint8_t>(x); }));
  const runsupport::Result r =
      Run("line 1\nwait 1\nhold Right 1\n", {"--frames=4"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto topRow = [](const Capture& c) {
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 250; ++x) {
        if (Pixel(c, x, y) != 0) return y;
      }
    }
    return -1;
  };
  struct Case {
    int frame;
    int finderLeft;  // colour column at the viewfinder's left edge
    int top;         // first terrain row: 99 + eye lift
  };
  for (const Case c : {Case{1, 100, 112}, Case{2, 101, 112}, Case{3, 102, 49},
                       Case{4, 102, 49}}) {
    const Capture frame = Frame(c.frame);
    EXPECT_EQ(Pixel(frame, 250, 5), c.finderLeft) << c.frame;
    EXPECT_EQ(topRow(frame), c.top) << c.frame;
  }
}

// Space digs at (140, 140): the colour image there turns to 0, which the
// viewfinder shows at (290, 45) from the frame after.
TEST_F(RunTest, PitAt140) {
  Image("hflandbm.pcx", Picture320x200([](int x, int y) {
          return x == 140 && y == 140 ? 100 : 0;
        }));
  Image("hflandc2.pcx",
        Picture320x200([](int x, int) { return static_cast<uint8_t>(x); }));
  const runsupport::Result r =
      Run("line 1\nwait 1\nhold Space 1\n", {"--frames=3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const int expected[3] = {140, 140, 0};
  for (int f = 1; f <= 3; ++f) {
    const Capture frame = Frame(f);
    EXPECT_EQ(Pixel(frame, 290, 45), expected[f - 1]) << f;
    EXPECT_EQ(Pixel(frame, 291, 45), 141) << f;
    EXPECT_EQ(Pixel(frame, 290, 46), 140) << f;
  }
}

TEST_F(RunTest, MissingImagesGiveBlackFrames) {
  const runsupport::Result r = Run("line 1\n", {"--frames=3"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (int f = 1; f <= 3; ++f) {
    const Capture frame = Frame(f);
    EXPECT_EQ(frame.pixels, Picture(64000, 0)) << f;
    EXPECT_TRUE(std::all_of(frame.palette.begin(), frame.palette.end(),
                            [](uint8_t b) { return b == 0; }))
        << f;
  }
}

// Escape is tested right after a frame is shown: pressed as frame 2 ends,
// it ends the loop there; then 41 retraces take the palette from the
// picture's own down to black.
TEST_F(RunTest, EscapeFadesOverFortyOneRetraces) {
  Image("hflandbm.pcx", Flat(0));
  Image("hflandc2.pcx", Flat(200));
  const runsupport::Result r = Run("line 1\nwait 2\nhold Esc 1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CaptureCount(), 2 + 41);
  const Capture last = Frame(2);
  const Capture first = Frame(3);
  const Capture black = Frame(43);
  EXPECT_EQ(first.palette, last.palette);
  EXPECT_EQ(first.pixels, last.pixels);
  EXPECT_EQ(black.pixels, last.pixels);
  EXPECT_GT(last.palette[200 * 3], 0);
  EXPECT_TRUE(std::all_of(black.palette.begin(), black.palette.end(),
                          [](uint8_t b) { return b == 0; }));
  const Capture middle = Frame(23);
  EXPECT_GT(middle.palette[200 * 3], 0);
  EXPECT_LT(middle.palette[200 * 3], last.palette[200 * 3]);
}

}  // namespace
