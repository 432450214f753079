// Whole runs of record_probe with --record, read back with giflib and
// compared with the run's clock and with --capture pictures of the same
// frames.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child.h"
#include "png_read.h"

namespace {

namespace fs = std::filesystem;

constexpr double kRetraceMs = 1000.0 / 70.086;

struct GifFrame {
  int delayCs = -1;
  std::vector<uint8_t> palette;  // red, green, blue, 8 bits each
  std::vector<uint8_t> indices;
};

struct Gif {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  bool globalMap = false;
  bool loops = false;  // a NETSCAPE2.0 extension asking for endless loops
  std::vector<GifFrame> frames;

  int TotalCs() const {
    int sum = 0;
    for (const GifFrame& f : frames) sum += f.delayCs;
    return sum;
  }
};

Gif ReadGif(const std::string& path) {
  Gif out;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    out.error = GifErrorString(code);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    out.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return out;
  }
  out.ok = true;
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  out.globalMap = gif->SColorMap != nullptr;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
      const ExtensionBlock& app = image.ExtensionBlocks[b];
      const ExtensionBlock& data = image.ExtensionBlocks[b + 1];
      if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
          std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0" &&
          data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0) {
        out.loops = true;
      }
    }
    GifFrame frame;
    GraphicsControlBlock gcb{};
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) frame.delayCs = gcb.DelayTime;
    const ColorMapObject* map = image.ImageDesc.ColorMap;
    if (map != nullptr) {
      for (int c = 0; c < map->ColorCount; ++c) {
        frame.palette.push_back(map->Colors[c].Red);
        frame.palette.push_back(map->Colors[c].Green);
        frame.palette.push_back(map->Colors[c].Blue);
      }
    }
    if (image.ImageDesc.Width == out.width && image.ImageDesc.Height == out.height) {
      frame.indices.assign(image.RasterBits, image.RasterBits + out.width * out.height);
    }
    out.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &code);
  return out;
}

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("record_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  bool NoPartFileLeft() const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".part") return false;
    }
    return true;
  }

  fs::path dir_;
};

// The palette and indices of a GIF frame against a capture of one frame.
bool SamePicture(const GifFrame& frame, const probe::Picture& capture) {
  return capture.ok && frame.palette == capture.palette && frame.indices == capture.indices;
}

TEST_F(Record, FadeFramesAreTheCapturedFramesWithTheirDacsAndTheRunsTime) {
  std::string gifPath = Path("fade.gif");
  probe::Result r = probe::Run("fade", {"--headless", "--record=" + gifPath, "--capture=all",
                                        "--capture-dir=" + dir_.string()});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  Gif gif = ReadGif(gifPath);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.width, 320);
  EXPECT_EQ(gif.height, 200);
  EXPECT_FALSE(gif.globalMap);
  EXPECT_TRUE(gif.loops);
  EXPECT_TRUE(NoPartFileLeft());

  // 41 retraces: the run's virtual time, to the centisecond.
  EXPECT_NEAR(gif.TotalCs(), 41 * kRetraceMs / 10, 1.0);
  // Retraces come every 1.43 cs: one or two of them make a GIF frame of 2
  // or 3 cs, none shorter.
  for (const GifFrame& f : gif.frames) {
    EXPECT_GE(f.delayCs, 2);
    EXPECT_LE(f.delayCs, 3);
  }

  // Every GIF frame is one of the captured frames, in order, ending with the
  // last; the fade's frames brighten step by step; and each ends when its
  // retrace came, to the rounding of the running total.
  int captured = 0;
  int elapsedCs = 0;
  int previousBlue = -1;
  for (size_t i = 0; i < gif.frames.size(); ++i) {
    const GifFrame& f = gif.frames[i];
    ASSERT_EQ(f.palette.size(), 768u) << "frame " << i;
    int found = 0;
    for (int k = captured + 1; k <= 41 && found == 0; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%06d.png", k);
      if (SamePicture(f, probe::ReadPng(Path(name)))) found = k;
    }
    ASSERT_NE(found, 0) << "GIF frame " << i << " matches no later capture than " << captured;
    captured = found;
    elapsedCs += f.delayCs;
    if (i + 1 < gif.frames.size()) {
      EXPECT_NEAR(elapsedCs, found * kRetraceMs / 10, 0.5) << "frame " << i;
    }
    EXPECT_GT(f.palette[5], previousBlue) << "frame " << i;  // colour 1's blue
    previousBlue = f.palette[5];
  }
  EXPECT_EQ(captured, 41);
  // Colour 1 ends at DAC (21, 42, 63): 8-bit values through (c * 255 + 31) / 63.
  const GifFrame& last = gif.frames.back();
  EXPECT_EQ(last.palette[3], 85);
  EXPECT_EQ(last.palette[4], 170);
  EXPECT_EQ(last.palette[5], 255);
}

// The picture after frame n of the "frames" probe: frame k fills row
// (k - 1) mod 200 with colour k mod 256.
std::vector<uint8_t> PictureOfFrame(int n) {
  std::vector<uint8_t> picture(64000, 0);
  for (int k = 1; k <= n; ++k) {
    std::fill_n(picture.begin() + ((k - 1) % 200) * 320, 320, static_cast<uint8_t>(k & 255));
  }
  return picture;
}

TEST_F(Record, DelaysCarryTheRoundingAndMergeShortFrames) {
  struct Case {
    const char* name;
    const char* pace;
    int frames;
    std::vector<int> delaysCs;
    std::vector<int> pictures;  // the frame whose picture each GIF frame holds
  } cases[] = {
      // 14.29 ms a frame: the running total rounds to 1, 3, 4, 6, 7, 9, 10 cs;
      // the last frame, 1 cs after the one before, still shows with the
      // shortest delay.
      {"70 fps", "70", 7, {3, 3, 3, 2}, {2, 4, 6, 7}},
      {"50 fps", "50", 3, {2, 2, 2}, {1, 2, 3}},
      // 40 ms: each frame on its own.
      {"25 fps", "25", 4, {4, 4, 4, 4}, {1, 2, 3, 4}},
      // No virtual time passes: everything folds into the last picture.
      {"unpaced", "off", 900, {2}, {900}},
      // 1000 s: longer than one GIF delay holds, split in two.
      {"one frame of 1000 s", "0.001", 1, {65535, 34465}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string gifPath = Path("frames.gif");
    probe::Result r = probe::Run("frames", {"--headless", "--record=" + gifPath, std::string("--pace=") + c.pace},
                                 "", {"PROBE_FRAMES=" + std::to_string(c.frames)});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    Gif gif = ReadGif(gifPath);
    ASSERT_TRUE(gif.ok) << gif.error;
    std::vector<int> delays;
    for (const GifFrame& f : gif.frames) delays.push_back(f.delayCs);
    EXPECT_EQ(delays, c.delaysCs);
    ASSERT_EQ(gif.frames.size(), c.pictures.size());
    for (size_t i = 0; i < c.pictures.size(); ++i) {
      EXPECT_TRUE(gif.frames[i].indices == PictureOfFrame(c.pictures[i]))
          << "GIF frame " << i << " should show frame " << c.pictures[i];
    }
  }
}

TEST_F(Record, OnlyTimeInTheGraphicsModeCounts) {
  std::string gifPath = Path("modes.gif");
  probe::Result r = probe::Run("modes", {"--headless", "--record=" + gifPath});
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.err;
  Gif gif = ReadGif(gifPath);
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames[0].delayCs, 10);
  EXPECT_EQ(gif.frames[1].delayCs, 20);
  EXPECT_EQ(gif.frames[0].indices, std::vector<uint8_t>(64000, 1));
  EXPECT_EQ(gif.frames[1].indices, std::vector<uint8_t>(64000, 2));
}

// However the run ends, the file under its own name is a whole GIF.
TEST_F(Record, TheFileIsWholeAfterEveryEnd) {
  struct Case {
    const char* variant;
    std::vector<std::string> args;
    int status;
    bool exited;
    const char* message;  // on standard error
  } cases[] = {
      {"fade-error", {}, 201, true, "Runtime error 201"},
      {"fade", {"--frames=30"}, 0, true, ""},
      {"abort", {}, SIGABRT, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    std::string gifPath = Path(std::string(c.variant) + ".gif");
    std::vector<std::string> args = {"--headless", "--record=" + gifPath};
    args.insert(args.end(), c.args.begin(), c.args.end());
    probe::Result r = probe::Run(c.variant, args);
    EXPECT_EQ(r.exited, c.exited);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    Gif gif = ReadGif(gifPath);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_GE(gif.frames.size(), 10u);
    for (const GifFrame& f : gif.frames) EXPECT_EQ(f.indices.size(), 64000u);
    EXPECT_TRUE(NoPartFileLeft());
  }
}

TEST_F(Record, TheFileIsWholeAfterSigterm) {
  std::string gifPath = Path("forever.gif");
  probe::OnTerminal child("forever", {"--headless", "--pace=70", "--record=" + gifPath});
  ASSERT_TRUE(child.WaitFor("ready"));
  usleep(200 * 1000);
  child.Signal(SIGTERM);
  probe::Result r = child.Wait();
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 143);
  Gif gif = ReadGif(gifPath);
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_GE(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames.back().indices.size(), 64000u);
  EXPECT_TRUE(NoPartFileLeft());
}

TEST_F(Record, AWriteThatFailsPartWayEndsTheRunWithStatusOneAndNoFile) {
  std::string gifPath = Path("full.gif");
  probe::Result r = probe::Run("fade-full", {"--headless", "--record=" + gifPath});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("probe: cannot write " + gifPath + ": "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(gifPath));
  EXPECT_TRUE(NoPartFileLeft());
}

TEST_F(Record, APathThatCannotBeWrittenIsRefusedBeforeTheProgramRuns) {
  std::string cases[] = {Path("missing/folder/run.gif"), dir_.string()};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    probe::Result r = probe::Run("fade", {"--headless", "--record=" + path});
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // the program did not start
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("probe: cannot record to '" + path + "'"), std::string::npos) << r.err;
  }
  probe::Result r = probe::Run("fade", {"--headless", "--record="});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("bad value in '--record='"), std::string::npos) << r.err;
}

}  // namespace
