// Video recordings (--record=FILE.mp4, .webm, .mkv) of record_probe runs,
// read back with ffprobe and decoded with ffmpeg: every frame at its own
// retrace, the 4:3 shape flagged, the pictures those of the captures (the
// lossless file exactly, the others closely); and a recording to standard
// output that the console's text stays out of.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "png_read.h"

namespace {

namespace fs = std::filesystem;

// The retrace period of the 320 x 200 mode: 800 x 449 dots at 25.175 MHz.
constexpr double kRetraceS = 800.0 * 449.0 / 25175000.0;
constexpr int kWidth = 1280, kHeight = 800;  // 4 x the screen
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3;

// Standard output of a shell command line.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Probed {
  std::string codec, pixels, aspect;
  int width = 0, height = 0;
  std::vector<double> times;  // each frame's presentation time, seconds
};

Probed Probe(const std::string& path) {
  Probed p;
  std::istringstream stream(
      Output("ffprobe -v error -select_streams v:0 -show_entries "
             "stream=codec_name,width,height,pix_fmt,display_aspect_ratio -of "
             "default=noprint_wrappers=1 '" + path + "'"));
  for (std::string line; std::getline(stream, line);) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "pix_fmt") p.pixels = value;
    if (key == "display_aspect_ratio") p.aspect = value;
    if (key == "width") p.width = std::stoi(value);
    if (key == "height") p.height = std::stoi(value);
  }
  std::istringstream times(Output("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" +
                                  path + "'"));
  for (std::string line; std::getline(times, line);) {
    if (!line.empty()) p.times.push_back(std::stod(line));
  }
  return p;
}

double AspectOf(const std::string& ratio) {
  const size_t colon = ratio.find(':');
  if (colon == std::string::npos) return 0;
  return std::stod(ratio.substr(0, colon)) / std::stod(ratio.substr(colon + 1));
}

// Every frame of the file as 8-bit RGB, 1280 x 800, in the file's own frame
// order (no frames made up or dropped for a constant rate).
std::vector<std::string> Decode(const std::string& path) {
  std::string raw = Output("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -fps_mode passthrough -");
  std::vector<std::string> frames;
  for (size_t at = 0; at + kFrameBytes <= raw.size(); at += kFrameBytes) frames.push_back(raw.substr(at, kFrameBytes));
  return frames;
}

// A capture enlarged 4 x as RGB, as the recording should hold it.
std::string Enlarged(const probe::Picture& capture) {
  std::string rgb(kFrameBytes, '\0');
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t index = capture.indices[static_cast<size_t>(y / 4) * 320 + static_cast<size_t>(x / 4)];
      for (int c = 0; c < 3; ++c) {
        rgb[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3 + static_cast<size_t>(c)] =
            static_cast<char>(capture.palette[index * 3u + static_cast<unsigned>(c)]);
      }
    }
  }
  return rgb;
}

double Psnr(const std::string& a, const std::string& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 1e9;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("ffprobe") || !Have("ffmpeg")) GTEST_SKIP() << "ffmpeg and ffprobe are needed (scripts/deps.sh)";
    dir_ = fs::temp_directory_path() / ("video_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  bool NoPartFileLeft() const {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".part") return false;
    }
    return true;
  }
  fs::path dir_;
};

// The fade probe: 41 retraces, a DAC load after each. Every step is a frame
// of its own at its own retrace, and shows the picture its capture shows.
TEST_F(Video, EveryFadeStepIsAFrameAtItsRetraceWithTheCapturedPicture) {
  struct Case {
    const char* file;
    const char* codec;
    bool lossless;
  } cases[] = {
      {"fade.mkv", "ffv1", true},
      {"fade.mp4", "h264", false},
      {"fade.webm", "vp9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string captures = Path(std::string(c.file) + "-captures");
    probe::Result r = probe::Run("fade", {"--headless", "--record=" + Path(c.file), "--capture=all",
                                          "--capture-dir=" + captures});
    ASSERT_TRUE(r.exited);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(NoPartFileLeft());

    Probed p = Probe(Path(c.file));
    EXPECT_EQ(p.codec, c.codec);
    EXPECT_EQ(p.width, kWidth);
    EXPECT_EQ(p.height, kHeight);
    // Shown at 4:3 (WebM keeps the display width in whole pixels: 1067).
    EXPECT_NEAR(AspectOf(p.aspect), 4.0 / 3.0, 0.001) << p.aspect;
    ASSERT_EQ(p.times.size(), 41u);
    for (size_t k = 0; k < p.times.size(); ++k) {
      // Frame k + 1 ends retrace k + 1 (the containers keep milliseconds).
      EXPECT_NEAR(p.times[k], static_cast<double>(k + 1) * kRetraceS, 0.0011) << "frame " << k;
    }

    std::vector<std::string> frames = Decode(Path(c.file));
    ASSERT_EQ(frames.size(), 41u);
    for (size_t k = 0; k < frames.size(); ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06zu.png", k + 1);
      probe::Picture capture = probe::ReadPng(captures + name);
      ASSERT_TRUE(capture.ok) << name;
      const std::string expected = Enlarged(capture);
      if (c.lossless) {
        EXPECT_TRUE(frames[k] == expected) << "frame " << k << " differs from " << name;
      } else {
        EXPECT_GE(Psnr(frames[k], expected), 40.0) << "frame " << k;
      }
    }
  }
}

// Frames at 70 a second stand on their own retraces (the 70.086 Hz clock
// is a little faster, so none has to share one); unpaced frames make no
// time, and the later pictures take the place of the earlier.
TEST_F(Video, FramesKeepTheirOwnRetracesAndFoldOnlyWhenFasterThanTheRetrace) {
  struct Case {
    const char* name;
    const char* pace;
    size_t frames;
  } cases[] = {
      {"70", "70", 30},
      {"35", "35", 30},
      {"off", "off", 2},  // the first picture, then the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string("frames-") + c.name + ".mkv");
    probe::Result r = probe::Run("frames", {"--headless", "--record=" + file, std::string("--pace=") + c.pace}, "",
                                 {"PROBE_FRAMES=30"});
    ASSERT_EQ(r.status, 0) << r.err;
    Probed p = Probe(file);
    ASSERT_EQ(p.times.size(), c.frames);
    for (size_t k = 1; k < p.times.size(); ++k) EXPECT_GT(p.times[k], p.times[k - 1]) << "frame " << k;
  }
}

// Time in the text mode does not count: two stretches of 100 and 200 ms of
// Delay with a second of text mode between; each Delay's picture is shown
// at its end.
TEST_F(Video, OnlyTimeInTheGraphicsModeCounts) {
  const std::string file = Path("modes.mkv");
  probe::Result r = probe::Run("modes", {"--headless", "--record=" + file});
  ASSERT_EQ(r.status, 0) << r.err;
  Probed p = Probe(file);
  ASSERT_EQ(p.times.size(), 2u);
  EXPECT_NEAR(p.times[0], 0.100, 0.008);
  EXPECT_NEAR(p.times[1], 0.300, 0.008);
}

// A recording to standard output is the only thing there: the console's
// text goes to standard error, and the stream is a file the tools accept.
TEST_F(Video, ARecordingToStandardOutputKeepsTheConsoleTextOut) {
  struct Case {
    const char* name;
    std::string check;  // a command on the file that succeeds when it is sound
  } cases[] = {
      {"stream.mp4", "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0"},
      {"stream.webm", "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0"},
      {"stream.gif", Have("gifsicle") ? "gifsicle --info" : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pipe to the test is standard output; the name only picks the kind.
    const std::string ext = fs::path(c.name).extension().string();
    const std::string link = Path(std::string("out") + ext);
    fs::create_symlink("/dev/stdout", link);
    probe::Result r = probe::Run("console-fade", {"--headless", "--record=" + link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Press any key."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("done"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Press any key."), std::string::npos);
    const std::string saved = Path(c.name);
    std::ofstream(saved, std::ios::binary) << r.out;
    if (c.check.empty()) continue;
    EXPECT_EQ(std::system((c.check + " '" + saved + "' >/dev/null 2>&1").c_str()), 0) << c.check;
    if (ext != ".gif") {
      EXPECT_EQ(Output(c.check + " '" + saved + "'"), "41\n");
    }
  }
}

// Ended by a stuck program's second signal, a recording cannot be finished
// from the handler: no file, no temporary left.
TEST_F(Video, ARecordingThatCannotBeFinishedLeavesNoFile) {
  const std::string file = Path("abort.mp4");
  probe::Result r = probe::Run("abort", {"--headless", "--record=" + file});
  EXPECT_FALSE(r.exited);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(NoPartFileLeft());
}

}  // namespace
