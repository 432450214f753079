// Pages, the graphics mode and the block moves.
#include <algorithm>
#include <cstring>
#include <vector>

#include "video_test_support.h"

namespace {

using videotest::VideoTest;

// A frame of 320 x 200 between two guard bands, so that a write outside the
// frame shows up in a plain build too (the sanitizer build catches it anyway).
class GuardedFrame {
 public:
  static constexpr size_t kGuard = 2 * 64000;
  explicit GuardedFrame(uint8_t fill) : bytes_(kGuard + 64000 + kGuard, 0xEE) {
    std::fill(frame(), frame() + 64000, fill);
  }
  uint8_t* frame() { return bytes_.data() + kGuard; }
  bool GuardsIntact() const {
    auto intact = [](auto first, auto last) {
      return std::all_of(first, last, [](uint8_t b) { return b == 0xEE; });
    };
    return intact(bytes_.begin(), bytes_.begin() + kGuard) &&
           intact(bytes_.end() - kGuard, bytes_.end());
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Every pixel gets its own value, so a copy from the wrong place shows.
void FillPattern(uint8_t* frame) {
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>(i % 251 + 1);
}

TEST_F(VideoTest, InitGraphicsSetsUpClearedPagesAndTheMode) {
  video::CloseGraphics();
  platform::testing::Reset();
  video::VideoInit();
  std::memset(platform::ScreenFrame(), 0x55, 64000);  // left over from text mode
  const int32_t before = platform::MemAvail();
  video::InitGraphics(3);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kGraphicsMode);
  EXPECT_EQ(video::SavedVideoMode, platform::kTextMode);
  EXPECT_EQ(video::PageCount, 3);
  EXPECT_EQ(video::PageTable[1], platform::ScreenFrame());
  EXPECT_EQ(video::ActiveFrame, platform::ScreenFrame());
  EXPECT_EQ(before - platform::MemAvail(), 2 * 64004);  // memblock's headers
  for (int page = 1; page <= 3; ++page) {
    ASSERT_NE(video::PageTable[page], nullptr);
    EXPECT_TRUE(videotest::PixelsSet(video::PageTable[page]).empty()) << page;
  }
  for (int page = 4; page <= 8; ++page) EXPECT_EQ(video::PageTable[page], nullptr);
  EXPECT_TRUE(std::equal(video::DefaultPalette.begin(),
                         video::DefaultPalette.end(), platform::Dac()));
}

TEST_F(VideoTest, InitGraphicsWithOnePageTakesNoHeap) {
  video::CloseGraphics();
  const int32_t before = platform::MemAvail();
  video::InitGraphics(1);
  EXPECT_EQ(platform::MemAvail(), before);
  EXPECT_EQ(video::PageCount, 1);
  platform::ScreenFrame()[123] = 9;
  video::CopyPage(1, 1);
  EXPECT_EQ(platform::ScreenFrame()[123], 9);
}

// Counts outside 1..8 set up as many pages as the table can hold.
TEST_F(VideoTest, InitGraphicsCountsOutsideTheTable) {
  struct Case {
    uint8_t count;
    uint16_t pages;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {8, 8}, {9, 8}, {255, 8}};
  for (const Case& c : cases) {
    video::CloseGraphics();
    const int32_t before = platform::MemAvail();
    video::InitGraphics(c.count);
    EXPECT_EQ(video::PageCount, c.pages) << int{c.count};
    EXPECT_EQ(before - platform::MemAvail(), (c.pages - 1) * 64004) << int{c.count};
    video::SetActivePage(static_cast<uint8_t>(c.pages));
    EXPECT_EQ(video::ActiveFrame, video::PageTable[c.pages]);
  }
}

TEST_F(VideoTest, CloseGraphicsGivesEverythingBackAndMayRunTwice) {
  const int32_t before = platform::MemAvail();
  video::SetActivePage(3);
  video::CloseGraphics();
  EXPECT_EQ(platform::MemAvail(), before + 2 * 64004);
  EXPECT_EQ(video::PageCount, 1);
  EXPECT_EQ(video::PageTable[2], nullptr);
  EXPECT_EQ(video::PageTable[3], nullptr);
  // The active page was freed: drawing goes to the screen, not to freed memory.
  EXPECT_EQ(video::ActiveFrame, platform::ScreenFrame());
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kTextMode);
  video::CloseGraphics();
  EXPECT_EQ(platform::MemAvail(), before + 2 * 64004);
  EXPECT_EQ(video::PageCount, 1);
}

TEST_F(VideoTest, EarlierFormTakesPagesStraightFromTheHeap) {
  video::CloseGraphics();
  StartVideo(1, 614400, true);
  const int32_t before = platform::MemAvail();
  video::CloseGraphics();
  video::InitGraphics(3);
  EXPECT_EQ(before - platform::MemAvail(), 2 * 64000);
  video::CloseGraphics();
  EXPECT_EQ(platform::MemAvail(), before);
}

// The exit procedure reports the video mode the program stopped in.
void ReportMode() {
  std::fprintf(stderr, "mode %d\n", platform::CurrentVideoMode());
}

TEST(VideoHeapDeathTest, PageShortageStopsWith203BeforeTheModeSwitch) {
  for (bool earlier : {false, true}) {
    EXPECT_EXIT(
        {
          platform::testing::Reset(100000);  // room for one page, not two
          video::EarlierForm = earlier;
          video::VideoInit();
          platform::ExitProc = ReportMode;
          video::InitGraphics(3);
        },
        ::testing::ExitedWithCode(203), "mode 3\n.*Runtime error 203")
        << "earlier form " << earlier;
  }
}

// Page numbers that name no page: 0, above PageCount, above the table.
TEST_F(VideoTest, PageNumbersOutsideTheTableTouchNothing) {
  video::SetActivePage(2);
  FillPattern(video::PageTable[2]);
  const std::vector<uint8_t> page2(video::PageTable[2], video::PageTable[2] + 64000);
  for (uint8_t page : {0, 4, 8, 9, 255}) {
    SCOPED_TRACE(static_cast<int>(page));
    video::SetActivePage(page);
    EXPECT_EQ(video::ActiveFrame, video::PageTable[2]);
    video::CopyPage(page, 2);
    video::CopyPage(2, page);
    EXPECT_EQ(video::GetPixel(5, 5, page), 0);
    EXPECT_TRUE(std::equal(page2.begin(), page2.end(), video::PageTable[2]));
  }
  video::SetActivePage(3);
  EXPECT_EQ(video::ActiveFrame, video::PageTable[3]);
  video::CloseGraphics();
  video::SetActivePage(2);  // gone with CloseGraphics
  EXPECT_EQ(video::ActiveFrame, platform::ScreenFrame());
  EXPECT_EQ(video::GetPixel(0, 0, 2), 0);
}

TEST_F(VideoTest, CopyPageCopiesTheWholeFrame) {
  FillPattern(video::PageTable[3]);
  video::CopyPage(3, 2);
  EXPECT_EQ(std::memcmp(video::PageTable[2], video::PageTable[3], 64000), 0);
}

TEST_F(VideoTest, OnlyCopiesOntoTheScreenEndAFrame) {
  struct Case {
    const char* what;
    void (*copy)();
    uint64_t frames;
  };
  const Case cases[] = {
      {"CopyPage onto the screen", [] { video::CopyPage(2, 1); }, 1},
      {"CopyFrame onto the screen",
       [] { video::CopyFrame(video::PageTable[3], platform::ScreenFrame()); }, 1},
      {"CopyRect onto the screen",
       [] { video::CopyRect(0, 0, 10, 10, video::PageTable[2], platform::ScreenFrame()); }, 1},
      {"CopyPage between heap pages", [] { video::CopyPage(2, 3); }, 0},
      {"CopyRect between heap pages",
       [] { video::CopyRect(0, 0, 10, 10, video::PageTable[2], video::PageTable[3]); }, 0},
      {"CopyRectTo onto the screen",
       [] { video::CopyRectTo(0, 0, 2, 0, 5, 5, video::PageTable[2], platform::ScreenFrame()); }, 0},
  };
  for (const Case& c : cases) {
    const uint64_t before = platform::testing::FrameCount();
    c.copy();
    EXPECT_EQ(platform::testing::FrameCount() - before, c.frames) << c.what;
  }
}

TEST_F(VideoTest, ClearActivePageFillsEveryByteWhateverTheCpuClass) {
  for (uint8_t cpu : {0, 3, 4, 6}) {
    video::CpuClass = cpu;
    video::ClearActivePage(7);
    EXPECT_TRUE(videotest::PixelsSet(video::ActiveFrame, 7).empty()) << int{cpu};
    video::ClearActivePage(0);
  }
}

// CopyRect clamps and orders its corners; every cell is checked against the
// pixels that must have been copied.
TEST_F(VideoTest, CopyRectClampsAndOrdersCorners) {
  struct Case {
    int x1, y1, x2, y2;
    int left, top, right, bottom;  // the area copied
  };
  const Case cases[] = {
      {-10, -10, 400, 300, 0, 0, 319, 199},
      {310, 190, 10, 10, 10, 10, 310, 190},
      {10, 190, 310, 10, 10, 10, 310, 190},
      {310, 10, 10, 190, 10, 10, 310, 190},
      {5, 5, 5, 5, 5, 5, 5, 5},
      {-100, 50, -1, 60, 0, 50, 0, 60},   // off the left edge: column 0
      {100, 250, 102, 199, 100, 199, 102, 199},
  };
  uint8_t* source = video::PageTable[3];
  FillPattern(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    uint8_t* destination = video::PageTable[2];
    std::memset(destination, 0, 64000);
    video::CopyRect(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                    static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2),
                    source, destination);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
        uint8_t want = inside ? source[y * 320 + x] : 0;
        wrong += destination[y * 320 + x] != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// Narrow rows copy exactly their width, with either block-move path.
TEST_F(VideoTest, NarrowCopiesCopyExactlyTheirWidth) {
  uint8_t* source = video::PageTable[3];
  FillPattern(source);
  for (uint8_t cpu : {0, 6}) {
    video::CpuClass = cpu;
    for (int width : {1, 2, 3, 4, 5}) {
      SCOPED_TRACE(::testing::Message() << "cpu " << int{cpu} << " width " << width);
      uint8_t* destination = video::PageTable[2];
      std::memset(destination, 0, 64000);
      video::CopyRect(101, 20, static_cast<int16_t>(100 + width), 22, source, destination);
      EXPECT_EQ(videotest::PixelsSet(destination).size(), static_cast<size_t>(3 * width));
      for (int y = 20; y <= 22; ++y)
        EXPECT_EQ(std::memcmp(destination + y * 320 + 101, source + y * 320 + 101,
                              static_cast<size_t>(width)), 0);
    }
  }
}

TEST_F(VideoTest, CopyRectToTakesCornersInAnyOrder) {
  uint8_t* a = video::PageTable[3];
  uint8_t* b = video::PageTable[2];
  FillPattern(a);
  video::CopyRectTo(5, 9, 2, 3, 100, 50, a, b);
  videotest::Points expected;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 4; ++x) {
      expected.insert({100 + x, 50 + y});
      EXPECT_EQ(b[(50 + y) * 320 + 100 + x], a[(3 + y) * 320 + 2 + x]);
    }
  EXPECT_EQ(videotest::PixelsSet(b), expected);
}

// Rectangles reaching past every edge of the source, of the destination, or
// both: only pixels inside both frames move, and nothing around the frames
// is touched.
TEST(CopyRectToClipping, ReadsAndWritesOnlyInsideBothFrames) {
  struct Case {
    int x1, y1, x2, y2, destX, destY;
  };
  const Case cases[] = {
      {-5, 10, 4, 12, 50, 50},         // source past the left edge
      {315, 10, 330, 12, 50, 50},      // source past the right edge
      {10, -3, 12, 4, 50, 50},         // source past the top
      {10, 195, 12, 210, 50, 50},      // source past the bottom
      {10, 10, 19, 14, -4, 20},        // destination past the left edge
      {10, 10, 19, 14, 315, 20},       // destination past the right edge
      {10, 10, 19, 14, 20, -3},        // destination past the top
      {10, 10, 19, 14, 20, 197},       // destination past the bottom
      {317, 100, 319, 100, 318, 100},  // a terrain run at the right edge
      {100, 199, 102, 199, 100, 201},  // a terrain run below the page
      {-10, -10, 330, 210, -20, -20},  // past everything
      {0, 0, 319, 199, 320, 0},        // wholly beside the destination
      {0, 0, 319, 199, 0, -200},       // wholly above the destination
      {400, 0, 500, 10, 0, 0},         // wholly beside the source
      {-32768, -32768, 32767, 32767, 0, 0},
      {0, 0, 2, 0, 32767, 32767},
      {0, 0, 2, 0, -32768, -32768},
      {100, 50, 103, 50, 10, 10},      // four bytes, wholly inside
      {103, 50, 100, 50, 10, 10},      // the same, corners right to left
      {0, 199, 4, 199, 315, 199},      // five bytes to the last pixel
      {0, 0, 3, 0, 317, 0},            // four bytes, one past the right
      {5, 7, 8, 7, -1, 7},             // short runs just left of the page
      {5, 7, 7, 7, -3, 7},
      {5, 7, 5, 7, -1, 0},
      {-1, 7, 2, 7, 0, 0},             // a short run from just left of it
      {5, 0, 7, 0, 9, -1},             // and just above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << ","
                                      << c.y2 << " to " << c.destX << "," << c.destY);
    GuardedFrame source(0), destination(0);
    FillPattern(source.frame());
    video::CopyRectTo(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                      static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2),
                      static_cast<int16_t>(c.destX), static_cast<int16_t>(c.destY),
                      source.frame(), destination.frame());
    EXPECT_TRUE(destination.GuardsIntact());
    // Pixel by pixel: destination (x, y) comes from source (x - shiftX,
    // y - shiftY) when that lies in the rectangle and in the source frame.
    const int left = std::min(c.x1, c.x2), right = std::max(c.x1, c.x2);
    const int top = std::min(c.y1, c.y2), bottom = std::max(c.y1, c.y2);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int sx = x - c.destX + left, sy = y - c.destY + top;
        const bool copied = sx >= left && sx <= right && sy >= top && sy <= bottom &&
                            sx >= 0 && sx < 320 && sy >= 0 && sy < 200;
        const uint8_t want = copied ? source.frame()[sy * 320 + sx] : 0;
        wrong += destination.frame()[y * 320 + x] != want;
      }
    EXPECT_EQ(wrong, 0);
  }
}

// One-row runs of one to five bytes, in both corner orders, at every place
// around the edges of both frames: the renderer's kind of copy.
TEST(CopyRectToClipping, ShortRunsAroundEveryEdge) {
  std::vector<int> xs, ys = {-1, 0, 1, 198, 199, 200};
  for (int x = -5; x <= 3; ++x) xs.push_back(x);
  for (int x = 315; x <= 321; ++x) xs.push_back(x);
  GuardedFrame source(0), destination(0);
  FillPattern(source.frame());
  std::vector<uint8_t> expected(64000);
  int wrong = 0;
  for (int x : xs)
    for (int extra = 0; extra <= 4; ++extra)
      for (bool reversed : {false, true})
        for (int destX : xs)
          for (int y : ys)
            for (int destY : ys) {
              std::memset(destination.frame(), 0, 64000);
              std::memset(expected.data(), 0, 64000);
              for (int i = 0; i <= extra; ++i) {
                const int sx = x + i, dx = destX + i;
                if (sx >= 0 && sx < 320 && dx >= 0 && dx < 320 && y >= 0 && y < 200 &&
                    destY >= 0 && destY < 200)
                  expected[destY * 320 + dx] = source.frame()[y * 320 + sx];
              }
              const auto left = static_cast<int16_t>(x);
              const auto right = static_cast<int16_t>(x + extra);
              video::CopyRectTo(reversed ? right : left, static_cast<int16_t>(y),
                                reversed ? left : right, static_cast<int16_t>(y),
                                static_cast<int16_t>(destX), static_cast<int16_t>(destY),
                                source.frame(), destination.frame());
              if (std::memcmp(destination.frame(), expected.data(), 64000) != 0) {
                if (++wrong <= 5)
                  ADD_FAILURE() << x << ".." << x + extra << (reversed ? " reversed" : "")
                                << " row " << y << " to " << destX << "," << destY;
              }
            }
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(destination.GuardsIntact());
}

// Within one frame, overlapping rectangles copy as if through a buffer.
TEST(CopyRectToWithinOneFrame, OverlapsCopyTheOriginalPixels) {
  struct Case {
    int x1, y1, x2, y2, destX, destY;
  };
  const Case cases[] = {{0, 0, 9, 0, 2, 0},    {2, 0, 11, 0, 0, 0},
                        {5, 5, 20, 30, 7, 9},  {7, 9, 22, 34, 5, 5},
                        {0, 0, 1, 0, 1, 0},    {10, 10, 12, 12, 10, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << ","
                                      << c.y2 << " to " << c.destX << "," << c.destY);
    std::vector<uint8_t> frame(64000);
    FillPattern(frame.data());
    const std::vector<uint8_t> original = frame;
    video::CopyRectTo(static_cast<int16_t>(c.x1), static_cast<int16_t>(c.y1),
                      static_cast<int16_t>(c.x2), static_cast<int16_t>(c.y2),
                      static_cast<int16_t>(c.destX), static_cast<int16_t>(c.destY),
                      frame.data(), frame.data());
    int wrong = 0;
    for (int y = 0; y <= c.y2 - c.y1; ++y)
      for (int x = 0; x <= c.x2 - c.x1; ++x)
        wrong += frame[(c.destY + y) * 320 + c.destX + x] !=
                 original[(c.y1 + y) * 320 + c.x1 + x];
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
