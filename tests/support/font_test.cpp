// The font: the built-in glyph set and its metrics, measuring, drawing,
// centring, and drawing at the page's edges.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"
#include "font.h"
#include "platform.h"
#include "testing.h"
#include "video.h"

namespace {

using Point = std::pair<int, int>;
using Points = std::set<Point>;

constexpr int kPage = 64000;
constexpr int kGuard = 2048;  // bytes watched on each side of the page
constexpr uint8_t kBefore = 0;

// The character codes that have a glyph.
std::set<int> GlyphCodes() {
  std::set<int> codes = {1, 2, 3, 4, 5, 6, 9, 16, 17, 24, 25, 26, 27, 28, 30, 31,
                         33, 34, 35, 36, 37, 219, 220, 221, 222, 223};
  for (int c = 39; c <= 122; ++c) codes.insert(c);
  return codes;
}

// The width of every code, from the table of widths: a few sets, 3 for the
// rest (the glyphless codes included).
int ExpectedWidth(int c) {
  const std::string one = "!.1:Ii";
  const std::string two = "'(),;[]z`";
  const std::string four = "*-NQ_n@";
  const std::string five = "#MWmw";
  auto in = [c](const std::string& s) { return c < 128 && s.find(static_cast<char>(c)) != std::string::npos; };
  if (c == 9) return 6;
  if (in(one)) return 1;
  if (in(two) || c == 221) return 2;
  if (in(four) || c == 219 || c == 220 || c == 222 || c == 223) return 4;
  if (in(five) || (c >= 1 && c <= 6) || (c >= 24 && c <= 28) || c == 30 || c == 31) return 5;
  return 3;
}

// The drawing page is a buffer of the test's own with guard bytes on both
// sides, so that a write outside the page shows.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::Reset();
    video::VideoInit();
    font::FontInit();
    memory_.assign(kPage + 2 * kGuard, kBefore);
    video::ActiveFrame = memory_.data() + kGuard;
  }
  void TearDown() override {
    video::ActiveFrame = platform::ScreenFrame();
    font::LineStride = 320;
  }
  uint8_t* Page() { return memory_.data() + kGuard; }
  Points Lit(uint8_t colour) {
    Points p;
    for (int i = 0; i < kPage; ++i)
      if (Page()[i] == colour) p.insert({i % 320, i / 320});
    return p;
  }
  bool GuardsClean() {
    for (int i = 0; i < kGuard; ++i)
      if (memory_[i] != kBefore || memory_[kGuard + kPage + i] != kBefore) return false;
    return true;
  }
  void Clear() { std::fill(memory_.begin(), memory_.end(), kBefore); }

  std::vector<uint8_t> memory_;
};

TEST_F(FontTest, MetricsOfTheBuiltInFont) {
  EXPECT_EQ(font::FontLeft, 0);
  EXPECT_EQ(font::FontTopSkip, 9);
  EXPECT_EQ(font::FontWidth, 6);
  for (int c = 1; c <= 255; ++c) EXPECT_EQ(font::GlyphWidth[c], ExpectedWidth(c)) << "code " << c;
}

TEST_F(FontTest, CoverageAndLayoutOfTheGlyphs) {
  const std::set<int> codes = GlyphCodes();
  ASSERT_EQ(codes.size(), 110u);
  int number = 0;
  for (int c = 1; c <= 255; ++c) {
    SCOPED_TRACE("code " + std::to_string(c));
    if (!codes.count(c)) {
      EXPECT_EQ(font::GlyphMap[c], 0);
      continue;
    }
    // Glyphs are numbered in the order of their codes.
    EXPECT_EQ(font::GlyphMap[c], ++number);
    const uint16_t* rows = font::GlyphRows[c];
    int first = -1, last = -1;
    uint16_t columns = 0;
    for (int r = 0; r < 16; ++r) {
      if (rows[r] == 0) continue;
      if (first < 0) first = r;
      last = r;
      columns |= rows[r];
    }
    ASSERT_GE(first, 0) << "empty glyph";
    const bool lower = c >= 'a' && c <= 'z';
    const int top = c == 9 ? 8 : lower ? 10 : 9;
    const int bottom = (c == ',' || c == ';') ? 14 : 13;
    EXPECT_GE(first, top);
    EXPECT_LE(last, bottom);
    if (c == 9 || c == ',' || c == ';' || lower) {
      EXPECT_EQ(first == top || c == ',' || c == ';', true);
      EXPECT_EQ(last, bottom);
    }
    // Within the first six columns.
    EXPECT_EQ(columns & 0x03FF, 0);
  }
  EXPECT_EQ(number, 110);
  // The stored form: map byte c - 1, glyph rows high byte first.
  EXPECT_EQ(font::FontData[65 - 1], font::GlyphMap[65]);
  const int a = 255 + 32 * (font::GlyphMap[65] - 1);
  EXPECT_EQ(font::FontData[a + 2 * 9], 0x40);  // ".#." on row 9
  EXPECT_EQ(font::FontData[a + 2 * 11], 0xE0);  // "###" on row 11
}

TEST_F(FontTest, TextWidth) {
  const std::pair<std::string, int> cases[] = {
      {"", 0},     {"A", 4},    {"i i", 8}, {"&", 4},      {"W", 6},
      {"\t", 7},   {"{|}~", 16}, {"M = 12", 6 + 4 + 4 + 4 + 2 + 4},
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(font::TextWidth(text), width) << text;
  // A text is at most 255 characters long.
  EXPECT_EQ(font::TextWidth(std::string(300, 'A')), 255 * 4);
}

TEST_F(FontTest, DrawsATextAndAdvancesThePen) {
  font::DrawText(10, 10, 45, "A");
  EXPECT_EQ(Lit(45), (Points{{11, 10}, {10, 11}, {12, 11}, {10, 12}, {11, 12}, {12, 12},
                             {10, 13}, {12, 13}, {10, 14}, {12, 14}}));
  EXPECT_EQ(Lit(45).size() + Lit(kBefore).size(), static_cast<size_t>(kPage));
  EXPECT_EQ(font::PenX, 14);
}

TEST_F(FontTest, Centring) {
  const std::pair<int, int> cases[] = {{-1, 158}, {-32768, 158}, {0, 0}};
  for (auto [x, start] : cases) {
    SCOPED_TRACE(x);
    Clear();
    font::DrawText(static_cast<int16_t>(x), 50, 7, "A");
    const Points lit = Lit(7);
    ASSERT_FALSE(lit.empty());
    int left = 320;
    for (auto [px, py] : lit) left = std::min(left, px);
    EXPECT_EQ(left, start);
    EXPECT_EQ(font::PenX, start + 4);
  }
}

TEST_F(FontTest, SpaceAdvancesWithoutDrawing) {
  font::DrawText(0, 0, 3, "i i");
  // i, one spacing pixel, four columns of space, i.
  std::set<int> columns;
  for (auto [x, y] : Lit(3)) columns.insert(x);
  EXPECT_EQ(columns, (std::set<int>{0, 6}));
  EXPECT_EQ(font::PenX, 8);
}

TEST_F(FontTest, RingRowsEightAndNineShareALine) {
  font::DrawChar(100, 20, 9, 5);
  // Rows 8 (".####.") and 9 ("#....#") both land on line 20, so the ring
  // covers lines 20 to 24.
  Points expected;
  for (int x = 100; x < 106; ++x) expected.insert({x, 20});
  for (int y = 21; y <= 23; ++y) expected.insert({{100, y}, {105, y}});
  for (int x = 101; x < 105; ++x) expected.insert({x, 24});
  EXPECT_EQ(Lit(5), expected);
}

TEST_F(FontTest, EmptyTextDrawsNothingAndKeepsThePen) {
  font::DrawText(20, 20, 9, "AB");
  const int16_t pen = font::PenX;
  Clear();
  font::DrawText(100, 100, 9, "");
  EXPECT_EQ(font::PenX, pen);
  EXPECT_TRUE(Lit(9).empty());
}

TEST_F(FontTest, GlyphlessCodesDrawNothing) {
  for (int c : {0, 7, 32, 38, 123, 126, 200, 255}) font::DrawChar(50, 50, static_cast<uint8_t>(c), 9);
  EXPECT_TRUE(Lit(9).empty());
}

struct EdgeCase {
  const char* what;
  int x, y;
  std::string text;
  int drawn;  // pixels that land in the page
};

// Pixels that would fall outside the page are dropped: a text does not go
// on at the start of the next line, and nothing is written above or below
// the page.
TEST_F(FontTest, ClippedAtThePageEdges) {
  // "W" has 13 pixels: columns 0 and 4 of its five rows, 3 more between.
  const EdgeCase cases[] = {
      {"inside", 100, 100, "W", 13},
      {"past the right edge", 318, 100, "W", 5 + 1},
      {"far right", 32000, 100, "WW", 0},
      {"below the page", 100, 197, "W", 2 + 2 + 3},
      {"far below", 100, 32000, "W", 0},
      {"above the page", 100, -2, "W", 3 + 4 + 2},
      {"far above", 100, -32768, "W", 0},
      {"bottom-right corner", 318, 198, "W", 1 + 1},
      {"a long text runs off the right edge", 0, 0, std::string(100, 'W'), 53 * 13 + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    font::DrawText(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 9, c.text);
    EXPECT_EQ(static_cast<int>(Lit(9).size()), c.drawn);
    EXPECT_TRUE(GuardsClean());
    // Nothing wrapped onto the left side of the page.
    for (auto [x, y] : Lit(9)) EXPECT_GE(x, std::min(c.x, 300));
  }
  // Left of the page, through DrawChar (DrawText centres negative x).
  Clear();
  font::DrawChar(-2, 100, 'W', 9);
  EXPECT_EQ(Lit(9), (Points{{0, 102}, {1, 103}, {2, 100}, {2, 101}, {2, 102}, {2, 103}, {2, 104}}));
  EXPECT_TRUE(GuardsClean());
}

TEST_F(FontTest, OtherLineStride) {
  font::LineStride = 100;
  font::DrawChar(10, 2, 'A', 6);
  // Line y starts at y x 100: "A"'s top pixel (column 1, line 2) at 211.
  EXPECT_EQ(Page()[2 * 100 + 11], 6);
  EXPECT_EQ(Page()[3 * 100 + 10], 6);
  EXPECT_EQ(Page()[6 * 100 + 12], 6);
  EXPECT_EQ(Lit(6).size(), 10u);
}

// A font of the same format, with its glyphs elsewhere in the cell: the
// metrics follow the glyphs, and drawing shifts them to the pen.
TEST_F(FontTest, MetricsOfAnotherFont) {
  std::vector<uint8_t> data(font::kFontDataSize, 0);
  data['x' - 1] = 1;
  data['y' - 1] = 2;
  uint8_t* glyph1 = data.data() + 255;
  uint8_t* glyph2 = glyph1 + 32;
  // 'x': columns 2-4 on rows 3-5; 'y': column 2 on row 4, column 6 on row 6.
  for (int r = 3; r <= 5; ++r) glyph1[2 * r] = 0x38;
  glyph2[2 * 4] = 0x20;
  glyph2[2 * 6] = 0x02;
  font::LoadFont(data.data());
  EXPECT_EQ(font::FontLeft, 2);
  EXPECT_EQ(font::FontTopSkip, 4);
  EXPECT_EQ(font::FontWidth, 5);
  EXPECT_EQ(font::GlyphWidth[uint8_t{'x'}], 3);
  EXPECT_EQ(font::GlyphWidth[uint8_t{'y'}], 5);
  EXPECT_EQ(font::GlyphWidth[uint8_t{'A'}], 2);  // FontWidth div 2
  font::DrawChar(10, 10, 'x', 8);
  EXPECT_EQ(Lit(8), (Points{{10, 10}, {11, 10}, {12, 10}, {10, 11}, {11, 11}, {12, 11}}));
  font::FontInit();
  EXPECT_EQ(font::FontWidth, 6);
}

// Every glyph, drawn on the screen with a legible palette and written to a
// PNG for looking at; each glyph draws exactly its set bits.
TEST_F(FontTest, EveryGlyphToAPicture) {
  video::ActiveFrame = platform::ScreenFrame();
  std::fill(platform::ScreenFrame(), platform::ScreenFrame() + kPage, 0);
  int i = 0;
  for (int c : GlyphCodes()) {
    const int x = 4 + (i % 20) * 16, y = 4 + (i / 20) * 16;
    int bits = 0;
    for (int r = 0; r < 15; ++r) bits += std::popcount(font::GlyphRows[c][r]);
    uint8_t* frame = platform::ScreenFrame();
    int before = 0;
    for (int p = 0; p < kPage; ++p) before += frame[p] != 0;
    font::DrawChar(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint8_t>(c), 15);
    int after = 0;
    for (int p = 0; p < kPage; ++p) after += frame[p] != 0;
    EXPECT_EQ(after - before, bits) << "code " << c;
    ++i;
  }
  font::DrawText(4, 120, 14, "The quick brown fox jumps over the lazy dog.");
  font::DrawText(4, 130, 14, "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG!");
  font::DrawText(4, 140, 14, "0123456789 +-*/ = (x, y); [a] 'q' \"w\" #1 $2 %3 @4 ?_`^\\<>");
  font::DrawText(-1, 160, 14, "M = 150");
  uint8_t dac[768] = {};
  for (int k = 0; k < 3; ++k) {
    dac[15 * 3 + k] = 63;
    dac[14 * 3 + k] = 50;
  }
  dac[14 * 3 + 2] = 20;
  EXPECT_EQ(platform::capture::WritePng(FONT_SHEET_PATH, platform::Picture{platform::ScreenFrame(), 320, 200, dac, 256}), "");
}

}  // namespace
