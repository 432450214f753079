// The generated data files: their formats as the demos' loaders read them,
// and the properties the demos rely on (tiling terrain, water in the cycled
// entries, stars that read through three palettes, canyon pieces that the
// search finds where they were cut).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "art.h"
#include "canyon_pieces.h"
#include "memblock.h"
#include "pcx.h"
#include "platform.h"
#include "testing.h"
#include "vgafiles.h"
#include "video.h"

namespace {

namespace fs = std::filesystem;
using vgafiles::ColourTable;
using vgafiles::Picture;
using vgafiles::Rgb;
using vgafiles::Sprite;

const fs::path kData = DEMOS_DATA_DIR;

std::vector<uint8_t> Bytes(const std::string& name) { return vgafiles::ReadFile(kData / name); }
Picture Pcx(const std::string& name) { return vgafiles::DecodePcx(Bytes(name)); }
ColourTable Pal(const std::string& name) { return vgafiles::DecodePalette(Bytes(name)); }
std::vector<Sprite> Sheet(const std::string& name) { return vgafiles::DecodeSheet(Bytes(name)); }

const char* const kPictures[] = {"hflandbm.pcx", "hflandc2.pcx", "hflandc3.pcx", "hflandc4.pcx",
                                 "hfbase.pcx",   "hfbasec2.pcx", "hfbump1.pcx",  "hfcolr1.pcx",
                                 "hfsprite.pcx", "stars.pcx",    "test.pcx",     "canyon.pcx"};

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// Every picture is a plain 320 x 200 PCX that any reader opens: header
// fields, runs that end at line ends, a byte of 0xC0 or more always sent as
// a run, and a palette whose 8-bit values give the 6-bit ones back.
TEST(DataPictures, AreStandardPcx) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> b = Bytes(name);
    ASSERT_GT(b.size(), 128u + 769u);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(b[3], 8);
    EXPECT_EQ(Le16(b, 4), 0);
    EXPECT_EQ(Le16(b, 6), 0);
    EXPECT_EQ(Le16(b, 8), 319);
    EXPECT_EQ(Le16(b, 10), 199);
    EXPECT_EQ(b[65], 1);
    EXPECT_EQ(Le16(b, 66), 320);
    const size_t tail = b.size() - 769;
    EXPECT_EQ(b[tail], 0x0C);
    // Decode line by line: a run must never carry past a line's end.
    size_t at = 128;
    for (int line = 0; line < 200; ++line) {
      int filled = 0;
      while (filled < 320) {
        ASSERT_LT(at, tail) << "line " << line;
        const uint8_t code = b[at++];
        int count = 1;
        if (code >= 0xC0) {
          count = code & 0x3F;
          ASSERT_GE(count, 1) << "empty run in line " << line;
          ++at;
        }
        filled += count;
      }
      ASSERT_EQ(filled, 320) << "a run crosses the end of line " << line;
    }
    EXPECT_EQ(at, tail) << "bytes left between the image data and the palette";
    for (size_t i = tail + 1; i < b.size(); ++i) {
      EXPECT_EQ(b[i], vgafiles::Widen(static_cast<uint8_t>(b[i] >> 2))) << "palette byte " << i - tail - 1;
    }
  }
}

// Through the demos' own loader: result 0, the page holds the picture and
// PcxPalette its colours in 6 bits.
TEST(DataPictures, LoadThroughThePcxModule) {
  for (const char* name : kPictures) {
    SCOPED_TRACE(name);
    platform::testing::Reset();
    video::VideoInit();
    video::InitGraphics(2);
    video::SetActivePage(2);
    ASSERT_EQ(pcx::LoadPcx((kData / name).string()), 0);
    const Picture expected = Pcx(name);
    EXPECT_TRUE(std::equal(expected.pixels.begin(), expected.pixels.end(), video::ActiveFrame));
    const ColourTable six = vgafiles::Narrow(expected.palette);
    for (size_t i = 0; i < 256; ++i) {
      ASSERT_EQ(pcx::PcxPalette[3 * i], six[i].r) << "entry " << i;
      ASSERT_EQ(pcx::PcxPalette[3 * i + 1], six[i].g) << "entry " << i;
      ASSERT_EQ(pcx::PcxPalette[3 * i + 2], six[i].b) << "entry " << i;
    }
    video::CloseGraphics();
  }
}

TEST(DataPalettes, HoldAllEntriesInSixBits) {
  for (const char* name : {"buttons.pal", "ship.pal", "canyon.pal"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> b = Bytes(name);
    ASSERT_EQ(b.size(), 768u);
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v <= 63; }));
  }
  // shapefind reads 255 entries, so entry 255 must not be needed.
  EXPECT_EQ(Pal("canyon.pal")[255], (Rgb{0, 0, 0}));
}

// The sheets through the video module's own loader: result 0 and at least
// the sprites each demo draws from.
TEST(DataSheets, LoadThroughTheVideoModule) {
  struct Case {
    const char* name;
    size_t atLeast;
  };
  for (const Case& c : {Case{"btnsbls.vsp", 29}, Case{"ship.vsp", 22}, Case{"cany77.vsp", 10}}) {
    SCOPED_TRACE(c.name);
    platform::testing::Reset();
    video::VideoInit();
    std::vector<video::Sprite*> slots(c.atLeast + 64, nullptr);
    const std::string path = (kData / c.name).string();
    EXPECT_EQ(video::LoadSpriteSheet(path, video::SpriteSheet(slots.data() + 1, slots.size() - 1)), 0);
    EXPECT_EQ(video::SpriteCount, Sheet(c.name).size());
    EXPECT_GE(video::SpriteCount, c.atLeast);
    // The module keeps its sprites for the whole run; the test gives them back.
    for (video::Sprite*& sprite : slots) {
      void* block = sprite;
      memblock::FreeBlock(block);
    }
  }
}

TEST(DataPalettes, LoadThroughTheVideoModule) {
  for (const char* name : {"buttons.pal", "ship.pal", "canyon.pal"}) {
    SCOPED_TRACE(name);
    platform::testing::Reset();
    video::VideoInit();
    video::Palette p{};
    EXPECT_EQ(video::ReadPalette((kData / name).string(), p, 256), 0);
  }
}

// The drawn sprites: sizes that suit how they are drawn.
TEST(DataSheets, DrawnSpritesHaveUsableSizes) {
  const Sprite ball = Sheet("btnsbls.vsp").at(28);
  // Scaled to sizes from 4 x 2 up to 30 x 28: a source of that shape or a
  // little larger only ever drops pixels evenly.
  EXPECT_GE(ball.width, 30);
  EXPECT_GE(ball.height, 28);
  EXPECT_LE(ball.width, 40);
  EXPECT_EQ(ball.width - ball.height, 2);
  const Sprite ship = Sheet("ship.vsp").at(21);
  EXPECT_GE(ship.width, 3);
  EXPECT_LE(ship.width, 9);
  EXPECT_LE(ship.height, 9);
  const Sprite mark = Sheet("cany77.vsp").at(0);
  EXPECT_LE(mark.width, 16);
  EXPECT_LE(mark.height, 16);
  // The mark is hollow: its inside shows the picture through it.
  EXPECT_EQ(mark.pixels[static_cast<size_t>(mark.height / 2 * mark.width + mark.width / 2)], 0);
}

int Luma(const Rgb& c) { return 2 * c.r + 4 * c.g + c.b; }  // 6-bit components, 0..441

// How rough the wrap seam is, against the boundaries between neighbouring
// columns (or rows) inside the picture: the mean difference across the seam
// must stay within what the picture's own boundaries show (their 95th
// percentile), so a picture whose two edges do not belong together fails
// while one whose seam happens to cut an edge of its content passes. Pairs
// that `diff` leaves out (a negative result) are skipped, and boundaries
// with fewer than 8 pairs are not judged.
template <typename Diff>
void ExpectSmoothSeams(Diff diff, double slack) {
  for (bool acrossX : {true, false}) {
    SCOPED_TRACE(acrossX ? "seam between columns 319 and 0" : "seam between rows 199 and 0");
    const int length = acrossX ? 320 : 200, span = acrossX ? 200 : 320;
    std::vector<double> inner;
    double seam = -1;
    for (int a = 0; a < length; ++a) {
      double total = 0;
      int pairs = 0;
      for (int k = 0; k < span; ++k) {
        const int b = (a + 1) % length;
        const double d = acrossX ? diff(a, k, b, k) : diff(k, a, k, b);
        if (d < 0) continue;
        total += d;
        ++pairs;
      }
      if (pairs < 8) continue;
      (a == length - 1 ? seam : inner.emplace_back()) = total / pairs;
    }
    if (seam < 0 || inner.size() < 20) continue;
    std::sort(inner.begin(), inner.end());
    const double typical = inner[inner.size() * 95 / 100];
    EXPECT_LE(seam, typical * 1.25 + slack);
  }
}

TEST(DataTerrain, HeightImagesTileAndUseTheFullRange) {
  for (const char* name : {"hflandbm.pcx", "hfbase.pcx", "hfbump1.pcx"}) {
    SCOPED_TRACE(name);
    const Picture p = Pcx(name);
    ExpectSmoothSeams([&](int x1, int y1, int x2, int y2) {
      return std::abs(static_cast<double>(p.at(x1, y1)) - p.at(x2, y2));
    }, 0.5);
    EXPECT_EQ(*std::min_element(p.pixels.begin(), p.pixels.end()), 0);
    EXPECT_EQ(*std::max_element(p.pixels.begin(), p.pixels.end()), 255);
    // terrain draws ground that falls towards the viewer by at most this
    // much from one picture row to the next without gaps.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_LE(p.at(x, y) - p.at(x, (y + 1) % 200), datagen::kSteepestDrop) << "at (" << x << ", " << y << ")";
  }
}

struct SceneCase {
  const char* heights;
  const char* colours;
};
const SceneCase kScenes[] = {{"hflandbm.pcx", "hflandc2.pcx"}, {"hflandbm.pcx", "hflandc3.pcx"},
                             {"hflandbm.pcx", "hflandc4.pcx"}, {"hfbase.pcx", "hfbasec2.pcx"},
                             {"hfbump1.pcx", "hfcolr1.pcx"},   {"hflandbm.pcx", "hfsprite.pcx"}};

TEST(DataTerrain, ColourImagesTile) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.colours);
    const Picture p = Pcx(c.colours);
    const ColourTable six = vgafiles::Narrow(p.palette);
    ExpectSmoothSeams([&](int x1, int y1, int x2, int y2) {
      return std::abs(static_cast<double>(Luma(six[p.at(x1, y1)])) - Luma(six[p.at(x2, y2)]));
    }, 2);
    // The cycled water gets a measure of its own: how far apart neighbours
    // are on the 15-step cycle, so that cycling shows no seam either.
    ExpectSmoothSeams([&](int x1, int y1, int x2, int y2) {
      const int a = p.at(x1, y1), b = p.at(x2, y2);
      if (a < 5 || a > 19 || b < 5 || b > 19) return -1.0;
      const int d = std::abs(a - b);
      return static_cast<double>(std::min(d, 15 - d));
    }, 0.3);
  }
}

// The water (or lava) lies in the cycled entries 5..19, and only on flat
// ground at the lowest level, so that cycling moves water and nothing else;
// each scene has enough of it to see.
TEST(DataTerrain, WaterLiesInTheCycledEntriesOnFlatGround) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.colours);
    const Picture h = Pcx(c.heights);
    const Picture p = Pcx(c.colours);
    int water = 0;
    std::vector<bool> used(15, false);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = p.at(x, y);
        if (v < 5 || v > 19) continue;
        ++water;
        used[static_cast<size_t>(v - 5)] = true;
        // Trenches and pools are the lowest ground; the sea is at 0.
        ASSERT_EQ(h.at(x, y), 0) << "water at (" << x << ", " << y << ")";
      }
    }
    EXPECT_GT(water, 320 * 200 / 50);
    EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }))
        << "cycling needs all fifteen entries in use";
  }
}

// Entry 255 is the colour of terrain's statistics text and palette ticks.
TEST(DataTerrain, OverlayColourIsBright) {
  for (const SceneCase& c : kScenes) {
    SCOPED_TRACE(c.colours);
    const Rgb white = vgafiles::Narrow(Pcx(c.colours).palette)[255];
    EXPECT_GE(Luma(white), 400);
  }
}

// The stars are seen through buttons.pal, ship.pal and, for a moment, the
// video module's default palette: in all three every star index is a grey
// that shows on the black background.
TEST(DataStars, LookLikeStarsThroughEveryPalette) {
  const Picture stars = Pcx("stars.pcx");
  std::vector<bool> used(256, false);
  for (uint8_t v : stars.pixels) used[v] = true;
  ASSERT_TRUE(used[0]);
  ColourTable defaults{};
  for (size_t i = 0; i < 256; ++i) {
    defaults[i] = {video::DefaultPalette[3 * i], video::DefaultPalette[3 * i + 1], video::DefaultPalette[3 * i + 2]};
  }
  const std::map<std::string, ColourTable> palettes = {
      {"buttons.pal", Pal("buttons.pal")}, {"ship.pal", Pal("ship.pal")}, {"default", defaults}};
  int starIndices = 0;
  for (int i = 1; i < 256; ++i) {
    if (!used[static_cast<size_t>(i)]) continue;
    ++starIndices;
    for (const auto& [name, six] : palettes) {
      const Rgb c = six[static_cast<size_t>(i)];
      EXPECT_TRUE(c.r == c.g && c.g == c.b) << "index " << i << " is not grey in " << name;
      EXPECT_GE(c.r, 12) << "index " << i << " is too dark in " << name;
    }
  }
  EXPECT_GE(starIndices, 4) << "stars in several brightnesses";
  for (const auto& [name, six] : palettes) EXPECT_EQ(six[0], (Rgb{0, 0, 0})) << name;
  const long lit = std::count_if(stars.pixels.begin(), stars.pixels.end(), [](uint8_t v) { return v != 0; });
  EXPECT_GT(lit, 300);
  EXPECT_LT(lit, 64000 / 20);
}

// sprites3d's floor lines (1), prism edges (12), marker pixels (15) and
// readout (45) must not be mistaken for stars: clearly coloured and bright.
TEST(DataStars, SceneColoursStandOutFromTheStars) {
  const ColourTable six = Pal("buttons.pal");
  for (int i : {1, 12, 15, 45}) {
    SCOPED_TRACE(i);
    const Rgb c = six[static_cast<size_t>(i)];
    const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
    EXPECT_GE(hi - lo, 24) << "too grey";
    EXPECT_GE(hi, 48) << "too dark";
  }
}

// pointcloud stands index c at c div 8: the sampled grid (every fifth pixel,
// x 5..240, y 5..200 with row 200 reading row 199) must give a relief with
// many levels and points everywhere.
TEST(DataRelief, SampledGridMakesAClearRelief) {
  const Picture p = Pcx("test.pcx");
  std::vector<bool> levels(32, false);
  int points = 0;
  for (int i = 5; i <= 240; i += 5) {
    for (int j = 5; j <= 200; j += 5) {
      const uint8_t c = p.at(i, std::min(j, 199));
      if (c == 0) continue;
      ++points;
      levels[static_cast<size_t>(c / 8)] = true;
    }
  }
  EXPECT_EQ(points, 48 * 40);
  EXPECT_GE(std::count(levels.begin(), levels.end(), true), 24);
}

// --- The canyon and its pieces ---------------------------------------------

using datagen::kCanyonPieces;

TEST(DataCanyon, PiecesAreCutFromThePictureWhereRecorded) {
  const Picture canyon = Pcx("canyon.pcx");
  const std::vector<Sprite> sheet = Sheet("cany77.vsp");
  ASSERT_GE(sheet.size(), 10u);
  for (const datagen::CanyonPiece& piece : kCanyonPieces) {
    SCOPED_TRACE(piece.entry);
    const Sprite& s = sheet.at(static_cast<size_t>(piece.entry));
    ASSERT_EQ(s.width, piece.width);
    ASSERT_EQ(s.height, piece.height);
    // Inside the searched rows, clear of the edges and of the corner where
    // the templates are drawn, and of a size that fits the strip above.
    EXPECT_GE(piece.y, 11);
    EXPECT_LE(piece.x + piece.width, 320 - 4);
    EXPECT_LE(piece.y + piece.height, 200 - 4);
    EXPECT_TRUE(piece.x >= 48 || piece.y >= 48);
    EXPECT_GE(piece.width, 10);
    EXPECT_LE(piece.width, 40);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        const uint8_t v = s.pixels[static_cast<size_t>(y * s.width + x)];
        ASSERT_EQ(v, canyon.at(piece.x + x, piece.y + y));
        ASSERT_NE(v, 0) << "transparent pixel in a piece";
        ASSERT_NE(v, datagen::kCanyonStrip) << "status strip colour in a piece";
      }
    }
  }
}

TEST(DataCanyon, PiecesDoNotOverlap) {
  for (const auto& a : kCanyonPieces) {
    for (const auto& b : kCanyonPieces) {
      if (a.entry >= b.entry) continue;
      const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << a.entry << " and " << b.entry;
    }
  }
}

// The picture as shapefind's pixel reads see it: coordinates clamped.
struct Screen {
  std::vector<uint8_t> px;
  uint8_t Get(int x, int y) const {
    return px[static_cast<size_t>(std::clamp(y, 0, 199) * 320 + std::clamp(x, 0, 319))];
  }
  void Put(int x, int y, uint8_t v) {
    if (x >= 0 && x < 320 && y >= 0 && y < 200) px[static_cast<size_t>(y * 320 + x)] = v;
  }
  void Draw(const Sprite& s, int x0, int y0) {
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x)
        if (uint8_t v = s.pixels[static_cast<size_t>(y * s.width + x)]) Put(x0 + x, y0 + y, v);
  }
};

// Agreeing pixels of the block at (0, 0) and the block at (x, y).
int Score(const Screen& s, int x, int y, int size) {
  int score = 0;
  for (int i = 0; i < size; ++i)
    for (int j = 0; j < size; ++j) score += s.Get(i, j) == s.Get(x + i, y + j);
  return score;
}

// Each piece's 5 x 5 top-left block occurs once in the searched rows of the
// picture as loaded.
TEST(DataCanyon, TopLeftBlocksAreUnique) {
  const Picture canyon = Pcx("canyon.pcx");
  Screen s{canyon.pixels};
  for (const datagen::CanyonPiece& piece : kCanyonPieces) {
    SCOPED_TRACE(piece.entry);
    int hits = 0;
    for (int x = 0; x < 320; ++x) {
      for (int y = 11; y < 200; ++y) {
        bool same = true;
        for (int i = 0; i < 5 && same; ++i)
          for (int j = 0; j < 5 && same; ++j) same = s.Get(x + i, y + j) == canyon.at(piece.x + i, piece.y + j);
        if (same) {
          ++hits;
          EXPECT_EQ(x, piece.x);
          EXPECT_EQ(y, piece.y);
        }
      }
    }
    EXPECT_EQ(hits, 1);
  }
}

// Two full rounds of shapefind's cycle with 5 x 5 blocks, with everything
// it leaves on the screen (the strip, templates taller than the strip, the
// marks of earlier searches): every piece is still found where it was cut.
TEST(DataCanyon, EverySearchFindsItsPiece) {
  const Picture canyon = Pcx("canyon.pcx");
  const std::vector<Sprite> sheet = Sheet("cany77.vsp");
  Screen s{canyon.pixels};
  int index = 1;
  for (int search = 0; search < 20; ++search) {
    index = index + 1 > 9 ? 0 : index + 1;
    for (int y = 0; y <= 10; ++y)
      for (int x = 0; x < 320; ++x) s.Put(x, y, static_cast<uint8_t>(datagen::kCanyonStrip));
    s.Draw(sheet.at(static_cast<size_t>(index)), 0, 0);
    int best = 0, bestX = -1, bestY = -1;
    for (int x = 0; x < 320; ++x) {
      for (int y = 11; y < 200; ++y) {
        const int score = Score(s, x, y, 5);
        if (score > best) {
          best = score;
          bestX = x;
          bestY = y;
        }
      }
    }
    if (index != 0) {
      const datagen::CanyonPiece& piece = kCanyonPieces[index - 1];
      EXPECT_EQ(bestX, piece.x) << "search " << search << ", entry " << index;
      EXPECT_EQ(bestY, piece.y) << "search " << search << ", entry " << index;
    }
    if (bestX >= 0) s.Draw(sheet.at(0), bestX, bestY);
  }
}

}  // namespace
