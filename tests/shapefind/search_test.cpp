// The template search on small hand-made pages: scan order and ties, the
// block-size keys and when their changes take effect, the clamped right
// edge, and the cases that draw no mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "keyboard.h"
#include "platform.h"
#include "shapefind.h"
#include "testing.h"
#include "video.h"

namespace {

using shapefind::BlockHeight;
using shapefind::BlockWidth;
using shapefind::SearchBestMatch;
using shapefind::SearchResult;

constexpr uint8_t kLeftShift = 42;
constexpr uint8_t kRightShift = 54;
constexpr uint8_t kPlus = 13;  // the "=" key, "+" with Shift
constexpr uint8_t kMinus = 12;
constexpr uint8_t kEscape = 1;

// A sprite record in a buffer of its own: width, height, then the pixels.
class SpriteBuffer {
 public:
  SpriteBuffer(uint16_t width, uint16_t height, uint8_t colour)
      : words_((4u + width * height + 1u) / 2u) {
    sprite()->width = width;
    sprite()->height = height;
    std::fill_n(sprite()->Pixels(), width * height, colour);
  }
  video::Sprite* sprite() {
    return reinterpret_cast<video::Sprite*>(words_.data());
  }

 private:
  std::vector<uint16_t> words_;  // 16-bit storage keeps the header aligned
};

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::Reset();
    shapefind::ModuleStartUp();
    video::InitGraphics(2);
    video::SetActivePage(1);
    screen_ = video::PageTable[1];
    std::fill_n(screen_, platform::kScreenBytes, uint8_t{0});
    shapefind::Sheet.fill(nullptr);
    shapefind::Sheet[0] = mark_.sprite();
    shapefind::Sheet[2] = template_.sprite();
    shapefind::SpriteIndex = 2;
    BlockWidth = 5;
    BlockHeight = 5;
  }
  void TearDown() override {
    // Let go of every key the test held, then leave graphics.
    platform::testing::InjectScanCodes({kLeftShift + 128, kRightShift + 128,
                                        kPlus + 128, kMinus + 128,
                                        kEscape + 128});
    video::CloseGraphics();
  }

  uint8_t& At(int x, int y) { return screen_[y * 320 + x]; }
  void Fill(int x1, int y1, int x2, int y2, uint8_t colour) {
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) At(x, y) = colour;
    }
  }
  // Copies the screen's top-left w x h block to (x, y).
  void CopyCorner(int w, int h, int x, int y) {
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) At(x + i, y + j) = At(i, j);
    }
  }
  // A 10 x 10 corner of distinct colours 101..200, so that a copy of it
  // agrees with the corner only when exactly aligned.
  void DistinctCorner() {
    for (int j = 0; j < 10; ++j) {
      for (int i = 0; i < 10; ++i) At(i, j) = static_cast<uint8_t>(101 + i + 10 * j);
    }
  }

  static constexpr uint8_t kMarkColour = 222;
  uint8_t* screen_ = nullptr;
  SpriteBuffer mark_{3, 2, kMarkColour};
  SpriteBuffer template_{5, 5, 7};
};

TEST_F(SearchTest, EqualScoresGoToTheSmallestXThenTheSmallestY) {
  Fill(0, 0, 4, 4, 7);
  // Three perfect copies. Scanning x first, then y, with a strict
  // comparison keeps (40, 60); a later winner or a row-first scan would
  // pick one of the others.
  CopyCorner(5, 5, 100, 50);
  CopyCorner(5, 5, 40, 120);
  CopyCorner(5, 5, 40, 60);

  const SearchResult r = SearchBestMatch();

  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.bestScore, 25);
  EXPECT_EQ(r.bestX, 40);
  EXPECT_EQ(r.bestY, 60);
  // The mark is sheet entry 0, top-left corner at the best position.
  EXPECT_EQ(At(40, 60), kMarkColour);
  EXPECT_EQ(At(42, 61), kMarkColour);
  EXPECT_EQ(At(43, 61), 7);
  EXPECT_EQ(At(40, 62), 7);
  EXPECT_EQ(At(40, 120), 7);
}

// Keys held through a whole search. Only the exact copy of the corner at
// (0, 11) agrees anywhere, so the best score is that first position's
// score, which shows when each size change took effect: the width bound is
// fixed per position, the height bound per column of the block.
struct HeldKeysCase {
  const char* name;
  std::vector<uint8_t> keys;
  int16_t startWidth, startHeight;
  uint16_t score;
  int16_t endWidth, endHeight;
};

void PrintTo(const HeldKeysCase& c, std::ostream* os) { *os << c.name; }

class HeldKeysTest : public SearchTest,
                     public ::testing::WithParamInterface<HeldKeysCase> {};

TEST_P(HeldKeysTest, ChangeTheBlockAtTheStatedPoints) {
  const HeldKeysCase& c = GetParam();
  DistinctCorner();
  CopyCorner(10, 10, 0, 11);
  BlockWidth = c.startWidth;
  BlockHeight = c.startHeight;
  for (uint8_t code : c.keys) platform::testing::InjectScanCodes({code});

  const SearchResult r = SearchBestMatch();

  EXPECT_EQ(r.bestScore, c.score);
  EXPECT_EQ(r.bestX, 0);
  EXPECT_EQ(r.bestY, 11);
  EXPECT_EQ(BlockWidth, c.endWidth);
  EXPECT_EQ(BlockHeight, c.endHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeysTest,
    ::testing::Values(
        HeldKeysCase{"NoKeys", {}, 5, 5, 25, 5, 5},
        HeldKeysCase{"PlusWithoutShift", {kPlus}, 5, 5, 25, 5, 5},
        HeldKeysCase{"ShiftWithoutPlus", {kLeftShift, kRightShift}, 5, 5, 25, 5, 5},
        // Column 0 keeps its 5 rows, columns 1..4 have 10.
        HeldKeysCase{"LeftShiftPlus", {kLeftShift, kPlus}, 5, 5, 5 + 4 * 10, 5, 10},
        // Column 0 keeps its 5 rows, columns 1..4 have 1.
        HeldKeysCase{"LeftShiftMinus", {kLeftShift, kMinus}, 5, 5, 5 + 4 * 1, 5, 1},
        // The width bound stays at 5 for the whole first position.
        HeldKeysCase{"RightShiftPlus", {kRightShift, kPlus}, 5, 5, 25, 10, 5},
        HeldKeysCase{"RightShiftMinus", {kRightShift, kMinus}, 5, 5, 25, 1, 5},
        HeldKeysCase{"LeftShiftPlusMinus", {kLeftShift, kPlus, kMinus}, 5, 5, 25, 5, 5},
        // The raise is refused at 10, the lowering is not: 10 drops to 9
        // after the first agreeing pixel and stays there.
        HeldKeysCase{"LeftShiftPlusMinusAtTen", {kLeftShift, kPlus, kMinus}, 5, 10, 10 + 4 * 9, 5, 9},
        HeldKeysCase{"RightShiftPlusMinusAtTen", {kRightShift, kPlus, kMinus}, 10, 5, 50, 9, 5},
        HeldKeysCase{"BothShiftsPlusAtTen", {kLeftShift, kRightShift, kPlus}, 10, 10, 100, 10, 10},
        HeldKeysCase{"BothShiftsMinusAtOne", {kLeftShift, kRightShift, kMinus}, 1, 1, 1, 1, 1}),
    [](const ::testing::TestParamInfo<HeldKeysCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(SearchTest, IndicatorSpansTheBlockPlusOne) {
  // Everything agrees, so right Shift with "+" takes the width to 10 at
  // once; the box then covers x 14..24 and rows 0..5.
  platform::testing::InjectScanCodes({kRightShift, kPlus});

  SearchBestMatch();

  ASSERT_EQ(BlockWidth, 10);
  for (int x = 14; x <= 24; ++x) {
    EXPECT_EQ(At(x, 0), 90) << "x " << x;
    EXPECT_EQ(At(x, 5), 90) << "x " << x;
    EXPECT_EQ(At(x, 6), x <= 21 ? 100 : 0) << "x " << x;
  }
  EXPECT_EQ(At(13, 0), 0);
  EXPECT_EQ(At(25, 0), 0);
}

TEST_F(SearchTest, BlockPastTheLastColumnMeetsColumn319Again) {
  // Corner: column 0 colour 3, columns 1..4 colour 4. At x = 318 the
  // block's column 1 lies on column 319 and columns 2..4 are clamped to it.
  Fill(0, 0, 0, 4, 3);
  Fill(1, 0, 4, 4, 4);
  Fill(318, 100, 318, 104, 3);
  Fill(319, 100, 319, 104, 4);

  const SearchResult r = SearchBestMatch();

  EXPECT_EQ(r.bestScore, 25);
  EXPECT_EQ(r.bestX, 318);
  EXPECT_EQ(r.bestY, 100);
  // The 3 x 2 mark at x 318 has only two columns on the page; the third
  // is dropped rather than wrapped onto the next row.
  EXPECT_EQ(At(318, 100), kMarkColour);
  EXPECT_EQ(At(319, 101), kMarkColour);
  EXPECT_EQ(At(0, 101), 0);
  EXPECT_EQ(At(0, 102), 0);
}

TEST_F(SearchTest, BlockPastTheLastRowMeetsRow199Again) {
  Fill(0, 0, 4, 0, 3);
  Fill(0, 1, 4, 4, 4);
  Fill(200, 198, 204, 198, 3);
  Fill(200, 199, 204, 199, 4);
  // A 3 x 3 mark at y 198: its third row would be off the page.
  SpriteBuffer tall(3, 3, kMarkColour);
  shapefind::Sheet[0] = tall.sprite();

  const SearchResult r = SearchBestMatch();

  EXPECT_EQ(r.bestScore, 25);
  EXPECT_EQ(r.bestX, 200);
  EXPECT_EQ(r.bestY, 198);
  EXPECT_EQ(At(202, 199), kMarkColour);
}

TEST_F(SearchTest, CasesThatDrawNoMark) {
  struct Case {
    const char* name;
    bool uniqueCorner;  // corner colour found nowhere in the search area
    bool emptyTemplate;
    bool emptyMark;
    bool escapeHeld;
    bool agreed;  // some pair agreed, so the indicator was drawn
  };
  // Without the unique corner the page is all 0 and every pair agrees, so
  // a search that ran would leave the indicator and a mark at (0, 11).
  for (const Case& c : {Case{"no position agrees", true, false, false, false, false},
                        Case{"template entry missing", false, true, false, false, false},
                        Case{"mark entry missing", false, false, true, false, true},
                        Case{"Escape held", false, false, false, true, true}}) {
    SCOPED_TRACE(c.name);
    std::fill_n(screen_, platform::kScreenBytes, uint8_t{0});
    if (c.uniqueCorner) Fill(0, 0, 4, 4, 7);
    shapefind::Sheet[2] = c.emptyTemplate ? nullptr : template_.sprite();
    shapefind::Sheet[0] = c.emptyMark ? nullptr : mark_.sprite();
    if (c.escapeHeld) platform::testing::InjectScanCodes({kEscape});
    const std::vector<uint8_t> before(screen_, screen_ + platform::kScreenBytes);

    const SearchResult r = SearchBestMatch();

    platform::testing::InjectScanCodes({kEscape + 128});
    EXPECT_EQ(r.aborted, c.escapeHeld);
    if (c.agreed) {
      EXPECT_EQ(At(14, 0), 90);
      EXPECT_EQ(At(0, 11), 0);
    } else {
      EXPECT_EQ(r.bestScore, 0);
      // Not even the indicator: it is drawn only at agreeing pixels.
      EXPECT_TRUE(std::equal(before.begin(), before.end(), screen_));
    }
  }
}

// Whole searches over a picture of few colours, so that pairs agree often,
// with keys pressed, released and Escape tapped at exact key-table reads:
// the results, the block sizes, the number of key-table reads and every
// byte of the page (indicator boxes and mark) are compared with checksums
// taken from the search before it was made faster. A key read, a box or an
// Escape test moved to another point shows as a different checksum.
TEST_F(SearchTest, KeysDuringASearchAsBefore) {
  struct Case {
    const char* name;
    const char* script;
    int16_t width, height;
    uint64_t expected;
  };
  const Case cases[] = {
      {"no keys", "", 5, 5, 0x1fc943640405eefbull},
      {"widen, then narrow", "press RShift\npress Equals\nwait 3000 polls\n"
       "release Equals\npress Minus\nwait 90000 polls\nrelease Minus\n", 5, 5, 0x3c7218ecfa78803dull},
      {"taller, then lower with the box left behind",
       "press LShift\npress Equals\nwait 40000 polls\nrelease Equals\n"
       "wait 20000 polls\npress Minus\nwait 500 polls\nrelease Minus\n", 3, 7, 0x81c7f0091777e882ull},
      {"both at once, then Escape", "press LShift\npress RShift\npress Minus\n"
       "wait 700 polls\nrelease Minus\npress Equals\nwait 123457 polls\npress Esc\n",
       10, 10, 0x5aee192ad7d2c3ecull},
      {"Escape early", "wait 5001 polls\npress Esc\n", 5, 5, 0xe3b792cc3ea9dd93ull},
      {"small block", "", 1, 2, 0x44af8cbba3935f21ull},
  };
  for (const Case& c : cases) {
    platform::testing::InjectScanCodes({kLeftShift + 128, kRightShift + 128,
                                        kPlus + 128, kMinus + 128,
                                        kEscape + 128});
    uint32_t noise = 99;
    for (int i = 0; i < 64000; ++i) {
      noise = noise * 1103515245u + 12345u;
      screen_[i] = static_cast<uint8_t>(20 + (noise >> 29) % 3);
    }
    for (int j = 0; j < 10; ++j) {
      for (int i = 0; i < 10; ++i) At(i, j) = static_cast<uint8_t>(20 + (i * j + i) % 3);
    }
    CopyCorner(10, 10, 150, 120);
    BlockWidth = c.width;
    BlockHeight = c.height;
    ASSERT_EQ(platform::testing::LoadScript(c.script), "") << c.name;
    const uint64_t pollsBefore = platform::testing::PollCount();

    const SearchResult r = SearchBestMatch();

    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&hash](uint64_t v) {
      for (int b = 0; b < 8; ++b, v >>= 8) {
        hash ^= v & 0xFF;
        hash *= 0x100000001b3ull;
      }
    };
    mix(r.bestScore);
    mix(static_cast<uint16_t>(r.bestX));
    mix(static_cast<uint16_t>(r.bestY));
    mix(r.aborted);
    mix(static_cast<uint16_t>(BlockWidth));
    mix(static_cast<uint16_t>(BlockHeight));
    mix(platform::testing::PollCount() - pollsBefore);
    for (int i = 0; i < 64000; ++i) mix(screen_[i]);
    EXPECT_EQ(hash, c.expected)
        << c.name << ": 0x" << std::hex << hash << std::dec << " score "
        << r.bestScore << " at " << r.bestX << "," << r.bestY
        << (r.aborted ? " aborted" : "") << " block " << BlockWidth << " x "
        << BlockHeight << ", " << platform::testing::PollCount() - pollsBefore
        << " key reads";
  }
}

}  // namespace
