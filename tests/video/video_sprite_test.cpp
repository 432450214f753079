// Sprites: the VSP loader, drawing with its screen test, and resampling.
#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "memblock.h"
#include "video_test_support.h"

namespace {

using videotest::Points;
using videotest::TempFile;
using videotest::VideoTest;

using SpriteTest = VideoTest;

// A sprite record as the file holds it: width, height, pixels.
std::vector<uint8_t> Record(uint16_t width, uint16_t height,
                            std::vector<uint8_t> pixels) {
  // The pixel count is taken from the vector and not checked against width * height, which is how
  // the tests build cut records: Record(3, 1, {5, 6}) promises three pixels and carries two. Both
  // sizes go in low byte first.
  std::vector<uint8_t> bytes(4 + pixels.size());
  bytes[0] = static_cast<uint8_t>(width);
  bytes[1] = static_cast<uint8_t>(width >> 8);
  bytes[2] = static_cast<uint8_t>(height);
  bytes[3] = static_cast<uint8_t>(height >> 8);
  std::copy(pixels.begin(), pixels.end(), bytes.begin() + 4);
  return bytes;
}

// Parts follow each other with no separator, as in a sheet file, so a record's start depends on
// the sizes in the headers before it. A part need not be a whole record; {3, 0} serves as half a
// header.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A sprite in memory, with room for its pixels.
struct OwnedSprite {
  // Holds the 4-byte header and then the pixels. The size is computed in size_t, so a large width
  // * height does not wrap as the 16-bit SpriteSize does. The fill covers the header too, so the
  // constructor sets both sizes afterwards.
  std::vector<uint8_t> bytes;
  OwnedSprite(uint16_t width, uint16_t height, uint8_t fill)
      : bytes(4 + size_t{width} * height, fill) {
    sprite()->width = width;
    sprite()->height = height;
  }
  // Points into the vector's buffer, so the result holds only until bytes is resized or destroyed.
  video::Sprite* sprite() { return reinterpret_cast<video::Sprite*>(bytes.data()); }
};

// Sprite blocks stay until the program ends; a test gives them back itself.
void FreeSprites(std::span<video::Sprite*> sheet, bool earlier = false) {
  // Null entries are skipped, so a sheet that loaded only in part can be passed whole. Entries are
  // set to null once freed, which lets a test use the same sheet again.
  for (video::Sprite*& sprite : sheet) {
    if (sprite == nullptr) continue;
    if (earlier) {
      // The earlier form's blocks have no memblock header, so the size must be worked out from the
      // sprite itself, while its memory is still held.
      platform::HeapFree(sprite, video::SpriteSize(sprite->width, sprite->height));
    } else {
      void* block = sprite;
      memblock::FreeBlock(block);
    }
    sprite = nullptr;
  }
}

// The size is 4 + width * height modulo 65536. 19 * 3449 + 4 is exactly 65535, the largest that
// fits; 255 * 257 + 4 is 65539, which leaves 3.
TEST(SpriteSize, IsSixteenBits) {
  EXPECT_EQ(video::SpriteSize(2, 2), 8);
  EXPECT_EQ(video::SpriteSize(200, 200), 40004);
  EXPECT_EQ(video::SpriteSize(19, 3449), 65535);
  EXPECT_EQ(video::SpriteSize(255, 257), 3);  // wraps
  EXPECT_EQ(video::SpriteSize(256, 256), 4);  // wraps
}

// Files of whole, cut and oversized records, loaded into sheets of several
// lengths.
TEST_F(SpriteTest, LoadSpriteSheetFiles) {
  // These take 8 and 7 bytes as sprites. Each block costs 4 more for its memblock header, which
  // gives the 8 + 4 + 7 + 4 in the cases below.
  const auto twoByTwo = Record(2, 2, {1, 2, 3, 4});
  const auto threeByOne = Record(3, 1, {5, 6, 7});
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    size_t sheetLength;
    int16_t result;
    uint16_t count;
    int32_t heapTaken;  // by the sprites that stay
  };
  // Result 0 also covers a full sheet with records left over, 100 means the file ended inside a
  // record, and -1 that a record cannot be held. The 256 x 256 record has no pixels in the file
  // and still gives -1, so its size is judged before its pixels are read. For 2 x 32764 the sprite
  // is 65532 bytes and fits, but with the block header it comes to 65536. Empty records still cost
  // 4 + 4 bytes each.
  const std::vector<Case> cases = {
      {"two records", Join({twoByTwo, threeByOne}), 8, 0, 2, 8 + 4 + 7 + 4},
      {"empty file", {}, 8, 0, 0, 0},
      {"ends inside the second header", Join({twoByTwo, {3, 0}}), 8, 100, 1, 12},
      {"ends inside the second record's pixels",
       Join({twoByTwo, Record(3, 1, {5, 6})}), 8, 100, 1, 12},
      {"ends inside the first record", Record(4, 4, {1, 2, 3}), 8, 100, 0, 0},
      {"more records than the sheet holds",
       Join({twoByTwo, threeByOne, twoByTwo}), 2, 0, 2, 8 + 4 + 7 + 4},
      {"no sheet at all", twoByTwo, 0, 0, 0, 0},
      {"a record too large for 16 bits", Join({twoByTwo, Record(256, 256, {})}), 8, -1, 1, 12},
      {"a record of 65532 bytes needs a header past 16 bits",
       Record(2, 32764, std::vector<uint8_t>(65528, 1)), 8, -1, 0, 0},
      {"empty records count", Join({Record(0, 5, {}), Record(7, 0, {})}), 8, 0, 2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(c.file, "sheet.vsp");
    // One entry more than the longest sheet, so a store just past the end of the span shows up as
    // a non-null entry.
    std::array<video::Sprite*, 9> entries;
    entries.fill(nullptr);
    // A value no case expects, so the loader has to set the count itself, even when it is 0.
    video::SpriteCount = 99;
    const int32_t before = platform::MemAvail();
    const int16_t result =
        video::LoadSpriteSheet(file.path(), video::SpriteSheet(entries.data(), c.sheetLength));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(video::SpriteCount, c.count);
    // Measured before the sprites are freed. In the cut cases it also shows that the block for the
    // unfinished record was given back or not taken.
    EXPECT_EQ(before - platform::MemAvail(), c.heapTaken);
    for (size_t i = 0; i < entries.size(); ++i)
      EXPECT_EQ(entries[i] != nullptr, i < c.count) << "entry " << i;
    FreeSprites(entries);
  }
}

TEST_F(SpriteTest, LoadedSpritesHoldTheirRecords) {
  TempFile file(Join({Record(2, 2, {1, 2, 3, 4}), Record(3, 1, {5, 6, 7})}));
  std::array<video::Sprite*, 2> sheet{};
  // An assertion that stops the test, because the lines below dereference both entries.
  ASSERT_EQ(video::LoadSpriteSheet(file.path(), sheet), 0);
  EXPECT_EQ(sheet[0]->width, 2);
  EXPECT_EQ(sheet[0]->height, 2);
  EXPECT_EQ(std::vector<uint8_t>(sheet[0]->Pixels(), sheet[0]->Pixels() + 4),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(sheet[1]->width, 3);
  EXPECT_EQ(sheet[1]->height, 1);
  EXPECT_EQ(std::vector<uint8_t>(sheet[1]->Pixels(), sheet[1]->Pixels() + 3),
            (std::vector<uint8_t>{5, 6, 7}));
  FreeSprites(sheet);
}

TEST_F(SpriteTest, MissingFileLeavesEverythingAsItWas) {
  TempFile file({});
  std::array<video::Sprite*, 2> sheet{};
  // With no file the old count must survive, unlike the empty file above, which sets it to 0. An
  // empty name is treated like a missing file.
  video::SpriteCount = 5;
  const int32_t before = platform::MemAvail();
  EXPECT_EQ(video::LoadSpriteSheet(file.Missing(), sheet), -1);
  EXPECT_EQ(video::LoadSpriteSheet("", sheet), -1);
  EXPECT_EQ(video::SpriteCount, 5);
  EXPECT_EQ(platform::MemAvail(), before);
  EXPECT_EQ(sheet[0], nullptr);
}

TEST_F(SpriteTest, RunningOutOfMemoryKeepsTheSpritesLoaded) {
  video::CloseGraphics();
  // The 5 x 5 record needs 25 + 4 + 4 = 33 bytes and only 28 of the 40 are left. The 1 x 1 record
  // after it would need just 9, yet the count stays at 1: loading stops at the first record that
  // does not fit.
  StartVideo(1, 40);  // room for the first 2 x 2 record (12 bytes), not a 5 x 5
  TempFile file(Join({Record(2, 2, {1, 2, 3, 4}), Record(5, 5, std::vector<uint8_t>(25, 9)),
                      Record(1, 1, {1})}));
  std::array<video::Sprite*, 3> sheet{};
  EXPECT_EQ(video::LoadSpriteSheet(file.path(), sheet), -1);
  EXPECT_EQ(video::SpriteCount, 1);
  EXPECT_NE(sheet[0], nullptr);
  EXPECT_EQ(sheet[1], nullptr);
  FreeSprites(sheet);
}

TEST_F(SpriteTest, EarlierFormLoaderTakesTheHeapAndReportsIoCodes) {
  video::CloseGraphics();
  StartVideo(1, 614400, true);
  std::array<video::Sprite*, 2> sheet{};
  // The second record has one of its three pixels, so the read falls short and gives 100, with the
  // first sprite kept.
  TempFile file(Join({Record(2, 2, {1, 2, 3, 4}), Record(3, 1, {5})}));
  const int32_t before = platform::MemAvail();
  EXPECT_EQ(video::LoadSpriteSheet(file.path(), sheet), 100);
  EXPECT_EQ(video::SpriteCount, 1);
  EXPECT_EQ(before - platform::MemAvail(), 8);  // no memblock header
  // Must pass true: these blocks came straight from the heap and go back with their size of 8
  // bytes.
  FreeSprites(sheet, true);
  // No existence test: the failed open shows as the close's code.
  EXPECT_EQ(video::LoadSpriteSheet(file.Missing(), sheet), 103);
  // The earlier form resets the count before it finds the file missing, where the other form
  // leaves it alone.
  EXPECT_EQ(video::SpriteCount, 0);
}

// Does its own setup because it runs as the statement of a death test, in a process that is
// expected to exit. EarlierForm is set before VideoInit and the load.
void LoadEarlierWithLittleHeap(const std::string& name) {
  platform::testing::Reset(20);
  video::EarlierForm = true;
  video::VideoInit();
  video::Sprite* sheet[2] = {};
  video::LoadSpriteSheet(name, sheet);
}

TEST(SpriteEarlierFormDeathTest, ARecordThatDoesNotFitStopsWith203) {
  // Both need more than the 20 passed to Reset: 5 x 5 takes 29 bytes, and 300 x 300 takes 90004,
  // or 24468 if cut to 16 bits. The second has no pixels in the file, so stopping with 203 and not
  // a read error means memory is claimed before the pixels are read.
  const std::vector<uint8_t> records[] = {Record(5, 5, std::vector<uint8_t>(25, 9)),
                                          Record(300, 300, {})};
  for (const auto& bytes : records) {
    TempFile file(bytes);
    EXPECT_EXIT(LoadEarlierWithLittleHeap(file.path()), ::testing::ExitedWithCode(203),
                "Runtime error 203");
  }
}

// The screen test and the centring of DrawSprite.
TEST_F(SpriteTest, DrawSpriteIsWholeOrNothing) {
  struct Case {
    const char* what;
    uint16_t width, height;
    int x, y;
    bool centred;
    int left, top;  // where the top-left pixel lands; -1: nothing drawn
  };
  // Centring subtracts half the size, rounded down: 11 x 7 at (160, 100) starts at (160 - 5, 100 -
  // 3), and 10 x 6 lands at the same place. A sprite 10 wide fits at x = 310, since 310 + 10 is
  // 320. The far right case guards against 16-bit wrapping: 32767 + 11 would become -32758 and
  // pass a test against the right edge.
  const Case cases[] = {
      {"full page", 320, 200, 0, 0, false, 0, 0},
      {"full page one to the right", 320, 200, 1, 0, false, -1, 0},
      {"at the right edge", 10, 4, 310, 0, false, 310, 0},
      {"one past the right edge", 10, 4, 311, 0, false, -1, 0},
      {"at the bottom edge", 4, 7, 0, 193, false, 0, 193},
      {"one past the bottom edge", 4, 7, 0, 194, false, -1, 0},
      {"left of the screen", 4, 4, -1, 0, false, -1, 0},
      {"above the screen", 4, 4, 0, -1, false, -1, 0},
      {"centred, odd size", 11, 7, 160, 100, true, 155, 97},
      {"centred, even size", 10, 6, 160, 100, true, 155, 97},
      {"centred at the corner", 3, 3, 1, 1, true, 0, 0},
      {"centred past the corner", 3, 3, 0, 1, true, -1, 0},
      {"far left, centred", 11, 7, -32768, 100, true, -1, 0},
      {"far right", 11, 7, 32767, 100, false, -1, 0},
      {"wider than the screen", 400, 1, 0, 0, false, -1, 0},
      {"no width", 0, 5, 10, 10, false, -1, 0},
      {"no height", 5, 0, 10, 10, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video::ClearActivePage(0);
    // Colour 6 is not the background 0, so each pixel drawn is counted, and comparing whole sets
    // finds stray pixels as well as missing ones.
    OwnedSprite s(c.width, c.height, 6);
    video::DrawSprite(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), s.sprite(), c.centred);
    Points want;
    if (c.left >= 0)
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) want.insert({c.left + x, c.top + y});
    EXPECT_EQ(videotest::PixelsSet(video::ActiveFrame), want);
  }
}

TEST_F(SpriteTest, ZeroPixelsAreTransparent) {
  // The page is cleared to 3, not 0, so a zero pixel that was copied would show as a change. Pixel
  // (x, y) of this sprite is at byte 4 + y * 3 + x, which puts (2, 1) at 4 + 5.
  video::ClearActivePage(3);
  OwnedSprite s(3, 2, 0);
  s.bytes[4 + 1] = 8;  // (1, 0)
  s.bytes[4 + 5] = 9;  // (2, 1)
  video::DrawSprite(10, 20, s.sprite(), false);
  EXPECT_EQ(videotest::PixelsSet(video::ActiveFrame, 3), (Points{{11, 20}, {12, 21}}));
  EXPECT_EQ(video::ActiveFrame[20 * 320 + 11], 8);
  EXPECT_EQ(video::ActiveFrame[21 * 320 + 12], 9);
  OwnedSprite blank(5, 5, 0);
  video::DrawSprite(0, 0, blank.sprite(), false);
  // Still the two pixels from the first sprite; the blank one added none.
  EXPECT_EQ(videotest::PixelsSet(video::ActiveFrame, 3).size(), 2u);
}

// The earlier DrawSprite has no screen test but keeps to the page.
TEST_F(SpriteTest, EarlierDrawSpriteDrawsOnlyWhatIsOnThePage) {
  struct Case {
    int x, y;
    int left, top, right, bottom;  // the part drawn; right < left: nothing
  };
  // The sprite is 10 x 10, so at (-3, -4) its last column is -3 + 9 = 6 and its last row -4 + 9 =
  // 5. At (310, -9) only its bottom row reaches the page.
  const Case cases[] = {
      {100, 50, 100, 50, 109, 59},  {315, 195, 315, 195, 319, 199},
      {-3, -4, 0, 0, 6, 5},         {-10, 0, 0, 0, -1, -1},
      {320, 0, 0, 0, -1, -1},       {0, 200, 0, 0, -1, -1},
      {-32768, 32767, 0, 0, -1, -1}, {310, -9, 310, 0, 319, 0},
  };
  OwnedSprite s(10, 10, 4);
  for (const Case& c : cases) {
    video::ClearActivePage(0);
    // Leaving out the centring flag selects the earlier form of DrawSprite.
    video::DrawSprite(static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), s.sprite());
    Points want;
    for (int y = c.top; y <= c.bottom; ++y)
      for (int x = c.left; x <= c.right; ++x) want.insert({x, y});
    EXPECT_EQ(videotest::PixelsSet(video::ActiveFrame), want) << c.x << "," << c.y;
  }
}

// One row of m pixels 1, 2, ... scaled to width n: the step table and the
// pixels it produces.
TEST_F(SpriteTest, ScalingTables) {
  struct Case {
    uint16_t from, to;
    std::vector<uint8_t> table;
    std::vector<uint8_t> row;
  };
  // Table entry i says how often source pixel i is written; 0 drops it. From 3 to 7, {3, 2, 2}
  // gives 1 1 1 2 2 3 3. Where the extra or kept pixels fall is part of what is checked: 2 to 3
  // repeats the second pixel, and 4 to 1 keeps the second, not the first.
  const std::vector<Case> cases = {
      {3, 7, {3, 2, 2}, {1, 1, 1, 2, 2, 3, 3}},
      {7, 3, {0, 1, 0, 1, 0, 1, 0}, {2, 4, 6}},
      {4, 1, {0, 1, 0, 0}, {2}},
      {1, 5, {5}, {1, 1, 1, 1, 1}},
      {4, 4, {1, 1, 1, 1}, {1, 2, 3, 4}},
      {2, 3, {1, 2}, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    OwnedSprite source(c.from, 1, 0);
    std::iota(source.bytes.begin() + 4, source.bytes.end(), 1);
    OwnedSprite destination(c.to, 1, 0xEE);
    // The room counts the whole destination, its 4-byte header included.
    video::ScaleSprite(source.sprite(), destination.sprite(), c.to, 1,
                       static_cast<uint32_t>(destination.bytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(video::ScaleTableX, video::ScaleTableX + c.from), c.table);
    // Entries past the source width must be cleared on each call. After 7 to 3, entry 5 holds 1,
    // and the 4 to 1 case would find it if it were left behind.
    EXPECT_TRUE(std::all_of(video::ScaleTableX + c.from, video::ScaleTableX + 320,
                            [](uint8_t n) { return n == 0; }));
    EXPECT_EQ(destination.sprite()->width, c.to);
    EXPECT_EQ(destination.sprite()->height, 1);
    EXPECT_EQ(std::vector<uint8_t>(destination.bytes.begin() + 4, destination.bytes.end()), c.row);
  }
}

TEST_F(SpriteTest, ScalingRepeatsAndDropsRows) {
  OwnedSprite source(2, 2, 0);
  const uint8_t pixels[] = {1, 2, 3, 4};
  std::memcpy(source.bytes.data() + 4, pixels, 4);
  OwnedSprite bigger(3, 3, 0);
  // Rows go by the same rule as columns. With the table {1, 2} the second column and the second
  // row are both doubled; the room is 4 + 9 bytes.
  video::ScaleSprite(source.sprite(), bigger.sprite(), 3, 3, 13);
  EXPECT_EQ(std::vector<uint8_t>(bigger.bytes.begin() + 4, bigger.bytes.end()),
            (std::vector<uint8_t>{1, 2, 2, 3, 4, 4, 3, 4, 4}));
  // 4 x 4 to 1 x 1 keeps column 1 of row 1.
  OwnedSprite square(4, 4, 0);
  std::iota(square.bytes.begin() + 4, square.bytes.end(), 1);
  OwnedSprite one(1, 1, 0);
  // The table {0, 1, 0, 0} applies both ways, so the pixel kept is at 1 * 4 + 1 = 5, which holds
  // 6.
  video::ScaleSprite(square.sprite(), one.sprite(), 1, 1, 5);
  EXPECT_EQ(one.bytes[4], 6);
  // To the same size: unchanged.
  OwnedSprite same(4, 4, 0);
  video::ScaleSprite(square.sprite(), same.sprite(), 4, 4, 20);
  // Comparing all bytes checks the header along with the pixels.
  EXPECT_EQ(same.bytes, square.bytes);
}

// Every pair of sizes 1..320 writes exactly newWidth bytes per row: the
// first m table entries add up to n.
TEST_F(SpriteTest, ScalingTablesAddUpForEverySize) {
  OwnedSprite source(320, 1, 5);
  // The header, the widest row and 16 spare bytes that show a write past the end.
  std::vector<uint8_t> destination(4 + 320 + 16);
  // Failures are counted and checked once at the end, since an expectation for each of about a
  // hundred thousand pairs could flood the output.
  int wrong = 0;
  for (uint16_t m = 1; m <= 320; ++m) {
    // Only the header changes; the narrower sprite is the first m pixels of the same row, so
    // nothing is allocated again.
    source.sprite()->width = m;
    for (uint16_t n = 1; n <= 320; ++n) {
      // This skips pairs only for m = 1, with n from 256 to 320, because 255 * 2 is already above
      // 320. Those widths belong to the test of the limits below.
      if (n > 255 * m) continue;  // a repeat count past a byte
      std::fill(destination.begin(), destination.end(), 0xEE);
      video::ScaleSprite(source.sprite(), reinterpret_cast<video::Sprite*>(destination.data()),
                         n, 1, 4u + n);
      const int sum = std::accumulate(video::ScaleTableX, video::ScaleTableX + m, 0);
      const bool rowRight = std::all_of(destination.begin() + 4, destination.begin() + 4 + n,
                                        [](uint8_t b) { return b == 5; });
      const bool past = std::any_of(destination.begin() + 4 + n, destination.end(),
                                    [](uint8_t b) { return b != 0xEE; });
      wrong += sum != n || !rowRight || past;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Outside its limits ScaleSprite leaves an empty sprite and writes nothing
// past the room it was given.
TEST_F(SpriteTest, ScalingOutsideItsLimitsWritesAnEmptySprite) {
  struct Case {
    const char* what;
    uint16_t fromWidth, fromHeight, toWidth, toHeight;
    uint32_t room;
  };
  // Apart from the last two cases the room is ample, so the size or the repeat count must be what
  // is refused: 2 x 300 needs 604 bytes and gets 700. A repeat count has to fit a byte, so 256 is
  // the first too large. For 8 x 8 the need is 4 + 64 = 68, one more than the 67 given.
  const Case cases[] = {
      {"target width 0", 4, 4, 0, 4, 100},
      {"target height 0", 4, 4, 4, 0, 100},
      {"target wider than 320", 4, 4, 321, 1, 2000},
      {"target taller than 320", 4, 4, 1, 321, 2000},
      {"source width 0", 0, 4, 4, 4, 100},
      {"source taller than 320", 4, 400, 4, 4, 100},
      {"a pixel repeated 256 times", 1, 1, 256, 1, 300},
      {"a row repeated 300 times", 2, 1, 2, 300, 700},
      {"room one byte short", 4, 4, 8, 8, 67},
      {"room for the header only", 4, 4, 2, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnedSprite source(c.fromWidth, c.fromHeight, 3);
    // Filled with 0xEE so that the zero sizes must really have been written. The 64 bytes past the
    // room catch an overrun, and the bytes inside it show that no pixel was stored before the call
    // was refused.
    std::vector<uint8_t> destination(c.room + 64, 0xEE);
    video::ScaleSprite(source.sprite(), reinterpret_cast<video::Sprite*>(destination.data()),
                       c.toWidth, c.toHeight, c.room);
    const auto* result = reinterpret_cast<const video::Sprite*>(destination.data());
    EXPECT_EQ(result->width, 0);
    EXPECT_EQ(result->height, 0);
    EXPECT_TRUE(std::all_of(destination.begin() + 4, destination.end(),
                            [](uint8_t b) { return b == 0xEE; }));
  }
  // Less room than a header: nothing at all.
  OwnedSprite source(4, 4, 3);
  // With room 3 even the empty header would not fit, so its bytes must stay 0xEE as well; with
  // room 4 above, the header is written.
  std::vector<uint8_t> tiny(8, 0xEE);
  video::ScaleSprite(source.sprite(), reinterpret_cast<video::Sprite*>(tiny.data()), 1, 1, 3);
  EXPECT_TRUE(std::all_of(tiny.begin(), tiny.end(), [](uint8_t b) { return b == 0xEE; }));
}

}  // namespace
