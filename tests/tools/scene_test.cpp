// vgaconv scene: a terrain scene from a user's own height map (and colour
// picture), checked as terrain will see it: through the demos' own loader,
// across the wrap, in its water entries and under the measure of black
// between the strips; and bad input refused in one line with no file left.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "groundgaps.h"
#include "pcx.h"
#include "platform.h"
#include "scenemaker.h"
#include "testing.h"
#include "converter_scratch.h"
#include "vgafiles.h"
#include "video.h"

namespace {

namespace fs = std::filesystem;

// Each test's own folder, named for this suite.
class Scratch : public converter_test::Scratch {
 public:
  Scratch() : converter_test::Scratch("scene-test") {}
};
using converter_test::Q;

// A PNG written with libpng: grey at 16 bits, or RGB at 8.
void WritePng(const fs::path& path, int w, int h, int type, int depth, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = bytes.size() / static_cast<size_t>(h);
  for (int y = 0; y < h; ++y) png_write_row(png, bytes.data() + rowBytes * static_cast<size_t>(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A cone, a ridge and a flat sea at the lowest level, on gently rolling
// ground, 16 bits, 240 x 180.
void WriteHeightMap(const fs::path& path) {
  const int w = 240, h = 180;
  std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double v = 9000 + 2500 * std::sin(x * 0.05) * std::cos(y * 0.07);
      const double cone = 52000 - 1100 * std::hypot(x - 70.0, y - 60.0);
      v = std::max(v, cone);
      const double ridge = 30000 - 900 * std::abs((x - 120) * 0.6 - (y - 120) * 0.8);  // across the map
      v = std::max(v, ridge);
      if (x > 150 && y < 90) v = 0;  // the sea
      const auto u = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
      bytes[(static_cast<size_t>(y) * w + x) * 2] = static_cast<uint8_t>(u >> 8);
      bytes[(static_cast<size_t>(y) * w + x) * 2 + 1] = static_cast<uint8_t>(u);
    }
  }
  WritePng(path, w, h, PNG_COLOR_TYPE_GRAY, 16, bytes);
}

// Smooth colours that run through many hues, 8-bit RGB, 256 x 160.
constexpr int kColourW = 256, kColourH = 160;
void ColourAt(double x, double y, double rgb[3]) {
  rgb[0] = 128 + 90 * std::sin(x * 0.03);
  rgb[1] = 128 + 90 * std::cos(y * 0.04);
  rgb[2] = 100 + 60 * std::sin((x + y) * 0.02);
}
void WriteColourPicture(const fs::path& path) {
  std::vector<uint8_t> bytes(static_cast<size_t>(kColourW) * kColourH * 3);
  for (int y = 0; y < kColourH; ++y)
    for (int x = 0; x < kColourW; ++x) {
      double c[3];
      ColourAt(x, y, c);
      for (int k = 0; k < 3; ++k) bytes[(static_cast<size_t>(y) * kColourW + x) * 3 + k] = static_cast<uint8_t>(std::lround(c[k]));
    }
  WritePng(path, kColourW, kColourH, PNG_COLOR_TYPE_RGB, 8, bytes);
}

vgafiles::Picture Pcx(const fs::path& p) { return vgafiles::DecodePcx(vgafiles::ReadFile(p)); }

// Mean difference across the wrap seam against the picture's own
// neighbouring columns (or rows): it must stay within their usual spread.
template <typename Value>
void ExpectNoSeam(Value value) {
  for (bool acrossX : {true, false}) {
    SCOPED_TRACE(acrossX ? "columns 319 and 0" : "rows 199 and 0");
    const int length = acrossX ? 320 : 200, span = acrossX ? 200 : 320;
    std::vector<double> inner;
    double seam = 0;
    for (int a = 0; a < length; ++a) {
      const int b = (a + 1) % length;
      double total = 0;
      for (int k = 0; k < span; ++k)
        total += std::abs(acrossX ? value(a, k) - value(b, k) : value(k, a) - value(k, b));
      (a == length - 1 ? seam : inner.emplace_back()) = total / span;
    }
    std::sort(inner.begin(), inner.end());
    EXPECT_LE(seam, inner[inner.size() * 95 / 100] * 1.25 + 0.5);
  }
}

TEST(SceneFromHeightMap, LoadsWrapsKeepsWaterLowAndLeavesNoGaps) {
  Scratch s;
  WriteHeightMap(s / "h.png");
  ASSERT_EQ(s.Run("scene " + Q(s / "h.png") + " " + Q(s / "out") + " --scene 5"), 0);
  EXPECT_EQ(s.Files("out"), (std::vector<std::string>{"hfbump1.pcx", "hfcolr1.pcx"}));

  // Through the demos' own loader, each into a page.
  for (const char* name : {"hfbump1.pcx", "hfcolr1.pcx"}) {
    SCOPED_TRACE(name);
    platform::testing::Reset();
    video::VideoInit();
    video::InitGraphics(2);
    video::SetActivePage(2);
    ASSERT_EQ(pcx::LoadPcx((s / "out" / name).string()), 0);
    const vgafiles::Picture p = Pcx(s / "out" / name);
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 200);
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), video::ActiveFrame));
    video::CloseGraphics();
  }

  const vgafiles::Picture h = Pcx(s / "out" / "hfbump1.pcx");
  const vgafiles::Picture c = Pcx(s / "out" / "hfcolr1.pcx");
  ExpectNoSeam([&](int x, int y) { return static_cast<double>(h.at(x, y)); });
  EXPECT_EQ(*std::min_element(h.pixels.begin(), h.pixels.end()), 0);
  EXPECT_GE(*std::max_element(h.pixels.begin(), h.pixels.end()), 150) << "the relief is kept";

  // Water in 5..19 exactly where the ground lies at its lowest level, all
  // fifteen entries in use, and the sea is there.
  int water = 0;
  std::vector<bool> used(15, false);
  for (size_t i = 0; i < c.pixels.size(); ++i) {
    const uint8_t v = c.pixels[i];
    const bool isWater = v >= scene::kWater && v < scene::kWater + scene::kWaterSteps;
    ASSERT_EQ(isWater, h.pixels[i] == 0) << "pixel " << i;
    ASSERT_NE(v, 0) << "black ground at pixel " << i;
    if (isWater) {
      ++water;
      used[static_cast<size_t>(v - scene::kWater)] = true;
    }
  }
  EXPECT_GT(water, 64000 / 10);
  EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));

  for (int mode = 1; mode <= 5; ++mode) {
    const groundgaps::Share g = groundgaps::Measure(s / "out", 5, mode, groundgaps::SpreadPositions(64));
    EXPECT_LE(g.mean, 1.0) << "mode " << mode;
  }
}

// A true-colour picture keeps its colours (the same window of it as of the
// height map): inside the part of the picture
// that the wrap blend leaves alone, every ground pixel's palette colour is
// close to the picture's colour at that place, and over blocks of 8 x 8
// pixels, where the dither's noise evens out, closer still.
TEST(SceneFromHeightMap, TrueColoursAreKeptWithinTheDithersError) {
  Scratch s;
  WriteHeightMap(s / "h.png");
  WriteColourPicture(s / "c.png");
  ASSERT_EQ(s.Run("scene " + Q(s / "h.png") + " " + Q(s / "out") + " --colour " + Q(s / "c.png") + " --scene 4"), 0);
  EXPECT_EQ(s.Files("out"), (std::vector<std::string>{"hfbase.pcx", "hfbasec2.pcx"}));
  const vgafiles::Picture h = Pcx(s / "out" / "hfbase.pcx");
  const vgafiles::Picture c = Pcx(s / "out" / "hfbasec2.pcx");
  // The colours wrap too, in brightness.
  ExpectNoSeam([&](int x, int y) {
    const vgafiles::Rgb v = c.palette[c.at(x, y)];
    return (2.0 * v.r + 4.0 * v.g + v.b) / 7;
  });
  double worst = 0, blockError = 0;
  int blocks = 0;
  for (int by = scene::kBlendY; by + 8 <= 200; by += 8) {
    for (int bx = scene::kBlendX; bx + 8 <= 320; bx += 8) {
      double got[3] = {};
      int n = 0;
      for (int y = by; y < by + 8; ++y) {
        for (int x = bx; x < bx + 8; ++x) {
          if (h.at(x, y) == 0) continue;
          double w[3];
          // The 240 x 180 height map's middle 240 x 150 is taken, so the
          // colour picture's rows 13 to 145 (the same share of it).
          ColourAt((x + 0.5) * kColourW / scene::kGridW - 0.5, 13 + (y + 0.5) * 133 / scene::kGridH - 0.5, w);
          const vgafiles::Rgb g = c.palette[c.at(x, y)];
          const double d[3] = {g.r - w[0], g.g - w[1], g.b - w[2]};
          for (int k = 0; k < 3; ++k) {
            got[k] += d[k];
            worst = std::max(worst, std::abs(d[k]));
          }
          ++n;
        }
      }
      if (n < 32) continue;
      blockError += (std::abs(got[0]) + std::abs(got[1]) + std::abs(got[2])) / (3.0 * n);
      ++blocks;
    }
  }
  ASSERT_GT(blocks, 500);
  EXPECT_LE(blockError / blocks, 2.5) << "mean error of 8 x 8 blocks per channel, of 255";
  EXPECT_LE(worst, 48.0) << "the worst pixel and channel";
}

// A scene of another size goes through the same steps: both pictures of
// that size, water exactly where the heights are at level 0, and every
// column keeping the slope rule round its own wrap. A band too narrow for
// the seam's cut is refused.
TEST(SceneFromHeightMap, OtherSizesKeepTheSlopeRuleRoundTheirOwnWrap) {
  Scratch s;
  WriteHeightMap(s / "h.png");
  WriteColourPicture(s / "c.png");
  struct Case {
    scene::Size size;
    bool lowerOnly;
    bool colours;
  };
  const Case cases[] = {{{16, 10, 10, 10}, false, true}, {{16, 10, 10, 10}, true, false},
                        {{40, 25, 8, 8}, false, false},  {{57, 31, 9, 12}, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << " band " << c.size.blendX << " x "
                                    << c.size.blendY << (c.lowerOnly ? " lowered" : " fitted"));
    scene::Options options;
    options.size = c.size;
    options.lowerOnly = c.lowerOnly;
    const scene::Result r = scene::Make(s / "h.png", c.colours ? std::optional<fs::path>(s / "c.png") : std::nullopt, options);
    for (const vgafiles::Picture* p : {&r.heights, &r.colours}) {
      ASSERT_EQ(p->width, c.size.width);
      ASSERT_EQ(p->height, c.size.height);
      ASSERT_EQ(p->pixels.size(), static_cast<size_t>(c.size.width * c.size.height));
    }
    int water = 0;
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        const int here = r.heights.at(x, y), next = r.heights.at(x, (y + 1) % c.size.height);
        const uint8_t colour = r.colours.at(x, y);
        ASSERT_EQ(here == 0, colour >= scene::kWater && colour < scene::kWater + scene::kWaterSteps) << x << ", " << y;
        if (next != 0) {
          ASSERT_LE(here - next, scene::kSteepestDrop) << x << ", " << y;
        }
        water += here == 0;
      }
    }
    EXPECT_GT(water, 0) << "the sea is kept";
    EXPECT_GE(r.softening.highest, 50) << "the relief is kept";
  }
  for (const scene::Size narrow : {scene::Size{16, 10, 7, 10}, scene::Size{16, 10, 10, 7}, scene::Size{0, 10, 10, 10}}) {
    scene::Options options;
    options.size = narrow;
    EXPECT_THROW(scene::Make(s / "h.png", std::nullopt, options), vgafiles::FormatError);
  }
}

// A 0 x 0 PNG: a valid signature and IHDR chunk with both sides 0.
std::vector<uint8_t> EmptyPng() {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                            0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0};
  const uLong crc = crc32(0, b.data() + 12, 17);
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<uint8_t>(crc >> (8 * k)));
  b.insert(b.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  return b;
}

TEST(SceneFromHeightMap, BadInputIsRefusedInOneLineWithNoFileLeft) {
  Scratch s;
  WriteHeightMap(s / "h.png");
  WriteColourPicture(s / "c.png");
  std::ofstream(s / "text.png") << "not a picture\n";
  const std::vector<uint8_t> empty = EmptyPng();
  std::ofstream(s / "empty.png", std::ios::binary).write(reinterpret_cast<const char*>(empty.data()), static_cast<std::streamsize>(empty.size()));
  std::ofstream(s / "file") << "a file, not a folder\n";
  struct Case {
    const char* what;
    std::string args;
    const char* says;
  };
  const Case cases[] = {
      {"not a PNG", "scene " + Q(s / "text.png") + " " + Q(s / "out"), "not a PNG"},
      {"0 x 0", "scene " + Q(s / "empty.png") + " " + Q(s / "out"), "bad PNG"},
      {"a colour PNG as the height map", "scene " + Q(s / "c.png") + " " + Q(s / "out"), "grey PNG"},
      {"a colour PNG without a height map", "scene --colour " + Q(s / "c.png") + " " + Q(s / "out"), "height map"},
      {"a bad colour PNG", "scene " + Q(s / "h.png") + " " + Q(s / "out") + " --colour " + Q(s / "text.png"), "not a PNG"},
      {"the output folder is a file", "scene " + Q(s / "h.png") + " " + Q(s / "file"), "not a folder"},
      {"the output folder is missing", "scene " + Q(s / "h.png") + " " + Q(s / "missing"), "not a folder"},
      {"a scene number out of range", "scene " + Q(s / "h.png") + " " + Q(s / "out") + " --scene 7", "1 to 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_NE(s.Run(c.args, nullptr, &err), 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(s.Files("out").empty());
    EXPECT_FALSE(fs::exists(s / "missing"));
  }
}

}  // namespace
