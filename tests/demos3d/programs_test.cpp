// Whole runs of sprites3d and pointcloud on the headless machine, driven by
// key scripts, checked frame by frame against captures. Each captured frame
// is compared with the same scene drawn here by the programs' own drawing
// code at the state the keys must have led to, so a wrong key rule, limit or
// frame order shows as a mismatching frame.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "pointcloud.h"
#include "program_texts.h"
#include "sprites3d.h"

namespace {

using namespace demos3d_test;

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
  std::filesystem::path captures;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs program headless in data with the key script, capturing every frame.
RunResult RunProgram(const std::string& program,
                     const std::filesystem::path& data,
                     const std::string& script, int frames,
                     const std::string& extra = "") {
  RunResult r;
  const std::filesystem::path work = data / "run";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  r.captures = work / "frames";
  {
    std::ofstream(work / "keys.txt") << script;
  }
  const std::string command =
      "'" + program + "' --headless --data='" + data.string() +
      "' --script='" + (work / "keys.txt").string() +
      "' --frames=" + std::to_string(frames) + " --capture=all --capture-dir='" +
      r.captures.string() + "' " + extra + " </dev/null >'" +
      (work / "out.txt").string() + "' 2>'" + (work / "err.txt").string() +
      "'";
  const int status = std::system(command.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(work / "out.txt");
  r.err = ReadText(work / "err.txt");
  return r;
}

Frame Capture(const RunResult& r, int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06d.png", frame);
  return ReadCapture(r.captures / name);
}

// The first pixel where two frames differ, for the failure message.
std::string FirstDifference(const Frame& a, const Frame& b) {
  if (a.size() != b.size()) return "frame missing";
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return "first difference at (" + std::to_string(i % 320) + ", " +
             std::to_string(i / 320) + "): " + std::to_string(a[i]) +
             " instead of " + std::to_string(b[i]);
    }
  }
  return "";
}

// ------------------------------------------------------------ sprites3d

struct Sprites3dState {
  int16_t eyeX = 0, eyeY = -10, objectZ = 0, angle = 0;
};

// sprites3d's scene set up here from the same files, drawn on request.
class Sprites3dScene {
 public:
  explicit Sprites3dScene(const std::filesystem::path& data) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(data);
    StartModules();
    sprites3d::SetUpScene();
    sprites3d::CreateObjects();
    math3d::EyeZ = 300;
    std::filesystem::current_path(previous);
  }
  ~Sprites3dScene() { RunExitProcedures(); }

  Frame Draw(const Sprites3dState& s) {
    math3d::EyeX = s.eyeX;
    math3d::EyeY = s.eyeY;
    sprites3d::ObjectZ = s.objectZ;
    sprites3d::ObjectAngle = s.angle;
    sprites3d::DrawFrame();
    return PageBytes(2);
  }
};

// Where the readout stands: a box around (10, 10) that the prism stays
// clear of in these runs.
constexpr int kReadoutRight = 100, kReadoutBottom = 40;

// One character per pixel, '1' where the readout colour is.
std::string ReadoutMask(const Frame& f) {
  std::string mask;
  for (int y = 0; y < kReadoutBottom; ++y) {
    for (int x = 0; x < kReadoutRight; ++x) {
      mask.push_back(f[y * 320 + x] == sprites3d::kReadoutColour ? '1' : '0');
    }
  }
  return mask;
}

// Reads the number after "M = " in a frame by matching the readout's
// pixels against every readout the depth range allows, drawn here with the
// font. Returns false when none matches.
bool ReadReadout(const Frame& f, int& value) {
  static const std::map<std::string, int> known = [] {
    std::map<std::string, int> m;
    font::FontInit();
    const video::Frame active = video::ActiveFrame;
    Frame scratch(64000, 0);
    for (int n = -300; n <= 300; ++n) {
      std::fill(scratch.begin(), scratch.end(), 0);
      video::ActiveFrame = scratch.data();
      font::DrawText(10, 10, sprites3d::kReadoutColour,
                     "M = " + exitchain::IntToText(n));
      m[ReadoutMask(scratch)] = n;
    }
    video::ActiveFrame = active;
    return m;
  }();
  const auto it = known.find(ReadoutMask(f));
  if (it == known.end()) return false;
  value = it->second;
  return true;
}

class Sprites3dRun : public ::testing::Test {
 protected:
  void SetUp() override { WriteSprites3dData(folder_.path()); }
  void TearDown() override { RunExitProcedures(); }

  RunResult Run(const std::string& script, int frames) {
    return RunProgram(SPRITES3D_EXE, folder_.path(), script, frames);
  }

  // Checks loop frame k (capture k + 1; capture 1 is the background that
  // the set-up copies to the screen) against the state expected(k).
  void ExpectFrames(const RunResult& r, int frames,
                    const std::function<Sprites3dState(int)>& expected) {
    Sprites3dScene scene(folder_.path());
    for (int k = 1; k < frames; ++k) {
      const Sprites3dState s = expected(k);
      const std::string diff = FirstDifference(Capture(r, k + 1), scene.Draw(s));
      EXPECT_EQ(diff, "") << "loop frame " << k << ", expected EyeX " << s.eyeX
                          << ", EyeY " << s.eyeY << ", ObjectZ " << s.objectZ
                          << ", ObjectAngle " << s.angle;
      if (!diff.empty()) return;
    }
  }

  // The readout of every loop frame.
  std::vector<int> Readouts(const RunResult& r, int frames) {
    std::vector<int> values;
    for (int k = 1; k < frames; ++k) {
      int value = 0;
      EXPECT_TRUE(ReadReadout(Capture(r, k + 1), value)) << "loop frame " << k;
      values.push_back(value);
    }
    return values;
  }

  TempFolder folder_{"sprites3d_run"};
};

// Lets ShowKeyList reach its wait for a key; the first key that follows
// answers it and is down from the first loop frame on.
const char kPastTheKeyList[] = "wait 50 polls\n";

TEST_F(Sprites3dRun, KeyListThenPrismFromTheStartingView) {
  const RunResult r = Run(std::string(kPastTheKeyList) + "tap Space\n", 6);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind(program_texts::kSprites3dKeys, 0), 0u)
      << r.out;
  EXPECT_EQ(r.err, "");
  // The set-up shows the plain background first.
  Frame stars = StarPicture();
  EXPECT_EQ(FirstDifference(Capture(r, 1), stars), "");
  ExpectFrames(r, 6, [](int) { return Sprites3dState{}; });
  for (int v : Readouts(r, 6)) EXPECT_EQ(v, 0);
}

TEST_F(Sprites3dRun, LeftAndRightHeldTogether) {
  const RunResult r =
      Run(std::string(kPastTheKeyList) + "press Left\npress Right\n", 70);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectFrames(r, 70, [](int k) {
    Sprites3dState s;
    s.eyeX = static_cast<int16_t>(k <= 60 ? -5 * k : (k % 2 ? -295 : -300));
    return s;
  });
}

TEST_F(Sprites3dRun, PlusAndMinusTogetherTurnForward) {
  const RunResult r =
      Run(std::string(kPastTheKeyList) + "press Equals\npress Minus\n", 40);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectFrames(r, 40, [](int k) {
    Sprites3dState s;
    s.angle = static_cast<int16_t>(k);
    return s;
  });
}

TEST_F(Sprites3dRun, ReadoutStopsAtTheDepthLimits) {
  struct Case {
    const char* key;
    int frames;
    int step;
    int limit;
  };
  const Case cases[] = {{"D", 35, 5, 135}, {"A", 48, -5, -200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const RunResult r =
        Run(std::string(kPastTheKeyList) + "press " + c.key + "\n", c.frames);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int> values = Readouts(r, c.frames);
    for (size_t i = 0; i < values.size(); ++i) {
      const int k = static_cast<int>(i) + 1;
      const int expected = c.step > 0 ? std::min(c.step * k, c.limit)
                                      : std::max(c.step * k, c.limit);
      EXPECT_EQ(values[i], expected) << "loop frame " << k;
    }
  }
}

TEST_F(Sprites3dRun, ReadoutTracksAAndDInStepsOfFive) {
  const RunResult r = Run(std::string(kPastTheKeyList) +
                              "hold D 13\nwait 3 frames\nhold A 8\n"
                              "press D\npress A\nwait 5 frames\nrelease A\n",
                          45);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<int> values = Readouts(r, 45);
  std::vector<int> expected;
  int z = 0;
  // Loop frames 1-12 with D, 13-15 nothing, 16-23 A, then D and A together
  // for 5 frames (A wins), then D alone.
  for (int k = 1; k < 45; ++k) {
    if (k <= 12) z += 5;
    else if (k <= 15) {}
    else if (k <= 23) z -= 5;
    else if (k <= 28) z = std::max(z - 5, -200);
    else z = std::min(z + 5, 135);
    expected.push_back(z);
  }
  EXPECT_EQ(values, expected);
}

TEST_F(Sprites3dRun, MissingSpriteSheetRunsWithoutSprites) {
  std::filesystem::remove(folder_.path() / "btnsbls.vsp");
  const RunResult r =
      Run(std::string(kPastTheKeyList) + "press D\npress Left\n", 20);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "sprites3d: btnsbls.vsp has no usable sprite 29; drawing no "
            "sprites\n");
  ExpectFrames(r, 20, [](int k) {
    Sprites3dState s;
    s.eyeX = static_cast<int16_t>(-5 * k);
    s.objectZ = static_cast<int16_t>(5 * k);
    return s;
  });
  const Frame last = Capture(r, 20);
  EXPECT_EQ(std::count(last.begin(), last.end(), 200), 0);
  EXPECT_GT(std::count(last.begin(), last.end(), sprites3d::kEdgeColour), 0);
}

// ------------------------------------------------------------ pointcloud

struct PointcloudState {
  int16_t eyeX = 0, eyeY = -10, angle = 0;
};

class PointcloudScene {
 public:
  explicit PointcloudScene(const std::filesystem::path& data) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(data);
    StartModules();
    pointcloud::SetUpScene();
    pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
    math3d::EyeZ = 300;
    std::filesystem::current_path(previous);
  }
  ~PointcloudScene() { RunExitProcedures(); }

  // The screen as the program shows it: the window of page 2, 0 around it.
  Frame Draw(const PointcloudState& s) {
    math3d::EyeX = s.eyeX;
    math3d::EyeY = s.eyeY;
    pointcloud::ObjectAngle = s.angle;
    pointcloud::DrawFrame();
    return Windowed(PageBytes(2));
  }

  static bool InWindow(int x, int y) {
    return x >= pointcloud::kWindowLeft && x <= pointcloud::kWindowRight &&
           y >= pointcloud::kWindowTop && y <= pointcloud::kWindowBottom;
  }
  static Frame Windowed(const Frame& page) {
    Frame f(64000, 0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (InWindow(x, y)) f[y * 320 + x] = page[y * 320 + x];
      }
    }
    return f;
  }
};

class PointcloudRun : public ::testing::Test {
 protected:
  void SetUp() override { WritePointcloudData(folder_.path()); }
  void TearDown() override { RunExitProcedures(); }

  RunResult Run(const std::string& script, int frames) {
    return RunProgram(POINTCLOUD_EXE, folder_.path(), script, frames);
  }

  // Every capture, the set-up's one included, keeps the border at 0; loop
  // frame k (capture k + 1) shows the state expected(k).
  void ExpectFrames(const RunResult& r, int frames,
                    const std::function<PointcloudState(int)>& expected) {
    PointcloudScene scene(folder_.path());
    for (int c = 1; c <= frames; ++c) {
      const Frame shot = Capture(r, c);
      ASSERT_EQ(shot.size(), 64000u) << "capture " << c;
      long border = 0;
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
          if (!PointcloudScene::InWindow(x, y)) border += shot[y * 320 + x] != 0;
        }
      }
      EXPECT_EQ(border, 0) << "capture " << c;
      if (c == 1) continue;
      const PointcloudState s = expected(c - 1);
      const std::string diff = FirstDifference(shot, scene.Draw(s));
      EXPECT_EQ(diff, "") << "loop frame " << c - 1 << ", expected EyeX "
                          << s.eyeX << ", EyeY " << s.eyeY << ", ObjectAngle "
                          << s.angle;
      if (!diff.empty()) return;
    }
  }

  TempFolder folder_{"pointcloud_run"};
};

TEST_F(PointcloudRun, ViewerStopsOneStepPastItsLimits) {
  struct Case {
    const char* key;
    std::function<PointcloudState(int)> expected;
  };
  const Case cases[] = {
      {"Left", [](int k) { PointcloudState s; s.eyeX = static_cast<int16_t>(std::max(-8 * k, -304)); return s; }},
      {"Right", [](int k) { PointcloudState s; s.eyeX = static_cast<int16_t>(std::min(8 * k, 304)); return s; }},
      {"Up", [](int k) { PointcloudState s; s.eyeY = static_cast<int16_t>(std::max(-10 - 8 * k, -306)); return s; }},
      {"Down", [](int k) { PointcloudState s; s.eyeY = static_cast<int16_t>(std::min(-10 + 8 * k, 302)); return s; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The script starts at the program's first touch point, the end of the
    // set-up's frame: the key is down from the first loop frame on.
    const RunResult r = Run(std::string("press ") + c.key + "\n", 44);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ExpectFrames(r, 44, c.expected);
  }
}

TEST_F(PointcloudRun, TurningWithPlusAndMinus) {
  const RunResult r = Run("press KPPlus\npress KPMinus\nwait 10 frames\n"
                          "release KPPlus\n", 20);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectFrames(r, 20, [](int k) {
    PointcloudState s;
    s.angle = static_cast<int16_t>(k <= 10 ? k : (10 - (k - 10) + 256) % 256);
    return s;
  });
}

TEST_F(PointcloudRun, FirstPointIsNeverDrawn) {
  // One non-zero sample: the list's only point, its first.
  Frame picture(64000, 0);
  picture[100 * 320 + 120] = 200;
  WritePcx(folder_.path() / "test.pcx", picture);
  const RunResult r = Run("press KPPlus\n", 30);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Frame stars = PointcloudScene::Windowed(StarPicture());
  for (int c = 1; c <= 30; ++c) {
    EXPECT_EQ(FirstDifference(Capture(r, c), stars), "") << "capture " << c;
  }
  // A second sample is drawn.
  picture[100 * 320 + 125] = 200;
  WritePcx(folder_.path() / "test.pcx", picture);
  const RunResult two = Run("", 3);
  const Frame shot = Capture(two, 3);
  EXPECT_EQ(std::count(shot.begin(), shot.end(), 201), 13);  // one diamond
}

TEST_F(PointcloudRun, MissingShipSheetRunsWithoutSprites) {
  std::filesystem::remove(folder_.path() / "ship.vsp");
  const RunResult r = Run("press Left\n", 10);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err,
            "pointcloud: ship.vsp has no usable sprite 22; drawing no "
            "sprites\n");
  const Frame stars = PointcloudScene::Windowed(StarPicture());
  for (int c = 1; c <= 10; ++c) {
    EXPECT_EQ(FirstDifference(Capture(r, c), stars), "") << "capture " << c;
  }
}

// Pictures whose header says what the loader does not show as drawn, as
// other tools write them: every frame is the frame of the same bytes under
// a plain 320 x 200 header (the loader goes by no header field), and the
// program names each such file in one line on standard error.
TEST_F(PointcloudRun, OtherKindsOfPictureShowAsBeforeAndAreNamed) {
  struct Variant {
    const char* what;
    uint8_t encoding, bits, planes;
    int width, height, bytesPerLine;
    bool marker;
    const char* told;
  };
  const Variant variants[] = {
      {"not compressed", 0, 8, 1, 320, 200, 320, true, "not compressed (encoding 0)"},
      {"three planes", 1, 8, 3, 320, 200, 320, true, "24-bit colour"},
      {"1 bit", 1, 1, 1, 320, 200, 40, true, "1-bit pixels in one plane"},
      {"4 bits in four planes", 1, 1, 4, 320, 200, 40, true, "1-bit pixels in four planes"},
      {"640 x 480", 1, 8, 1, 640, 480, 640, true, "640 x 480; only its first 64000 bytes"},
      {"100 x 50", 1, 8, 1, 100, 50, 100, true, "100 x 50"},
      {"321 wide", 1, 8, 1, 321, 200, 322, true, "321 x 200"},
      {"no palette marker", 1, 8, 1, 320, 200, 320, false, "no 256-colour palette"},
  };
  auto file = [](const Variant& v, bool plainHeader, const Frame& picture) {
    std::vector<uint8_t> f(128, 0);
    const int width = plainHeader ? 320 : v.width, height = plainHeader ? 200 : v.height;
    const int line = plainHeader ? 320 : v.bytesPerLine;
    f[0] = 10;
    f[1] = 5;
    f[2] = plainHeader ? 1 : v.encoding;
    f[3] = plainHeader ? 8 : v.bits;
    f[8] = static_cast<uint8_t>((width - 1) & 0xFF);
    f[9] = static_cast<uint8_t>((width - 1) >> 8);
    f[10] = static_cast<uint8_t>((height - 1) & 0xFF);
    f[11] = static_cast<uint8_t>((height - 1) >> 8);
    f[65] = plainHeader ? 1 : v.planes;
    f[66] = static_cast<uint8_t>(line & 0xFF);
    f[67] = static_cast<uint8_t>(line >> 8);
    // The variant's own amount of data, from the picture over and over;
    // uncompressed data is stored as it is.
    const size_t bytes = static_cast<size_t>(v.bytesPerLine) * v.planes * static_cast<size_t>(v.height);
    for (size_t i = 0; i < bytes; ++i) {
      const uint8_t p = picture[i % picture.size()];
      if (v.encoding != 0 && p >= 0xC0) f.push_back(0xC1);
      f.push_back(p);
    }
    f.push_back(v.marker ? 12 : 0);
    for (int i = 0; i < 768; ++i) f.push_back(static_cast<uint8_t>(255 - i % 256));
    return f;
  };
  TempFolder plain("pointcloud_plain");
  WritePointcloudData(plain.path());
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    WriteBytes(folder_.path() / "stars.pcx", file(v, false, StarPicture()));
    WriteBytes(folder_.path() / "test.pcx", file(v, false, ReliefPicture()));
    WriteBytes(plain.path() / "stars.pcx", file(v, true, StarPicture()));
    WriteBytes(plain.path() / "test.pcx", file(v, true, ReliefPicture()));
    const RunResult r = Run("", 3);
    const RunResult before = RunProgram(POINTCLOUD_EXE, plain.path(), "", 3);
    EXPECT_EQ(r.exitCode, 0);
    for (int c = 1; c <= 3; ++c) {
      const Frame shot = Capture(r, c);
      ASSERT_EQ(shot.size(), 64000u) << "capture " << c;
      EXPECT_EQ(FirstDifference(shot, Capture(before, c)), "") << "capture " << c;
    }
    // One line for each file, in the order they were loaded.
    const size_t second = r.err.find('\n') + 1;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.err.rfind("pointcloud: stars.pcx: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("pointcloud: test.pcx: ", second), second) << r.err;
    EXPECT_NE(r.err.find(v.told), std::string::npos) << r.err;
    if (v.marker) {
      EXPECT_EQ(before.err, "");
    }
  }
}

}  // namespace
