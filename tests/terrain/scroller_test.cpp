// The viewport scroller: its wave table, the wrapped copy in each mode, the
// callbacks a derived type sees, small windows and settings out of range.
#include "scroller.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform.h"
#include "testing.h"
#include "video.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 200;

// A pattern in which a wrong row or column shows up somewhere.
uint8_t Pattern(int x, int y) {
  // The cast keeps the sum modulo 256. One step right changes it by 31 + y, which is 31 to 230 on
  // a page of 200 rows, so horizontal neighbours always differ and a copy shifted by one column
  // can't pass unnoticed.
  return static_cast<uint8_t>(x * 31 + y * 17 + x * y + (y >> 3));
}

// Puts two buffers of its own behind pages 1 and 2: CopyWindow(1, 2, mode) then reads the pattern
// and writes into a page whose every byte starts as 0xEE, the mark for "not written".
class ScrollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::Reset();
    video::VideoInit();
    scroller::ScrollerInit();
    // Saved only after VideoInit, so these are the pointers that TearDown has to put back.
    saved1_ = video::PageTable[1];
    saved2_ = video::PageTable[2];
    source_.resize(kW * kH);
    destination_.assign(kW * kH, 0xEE);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) source_[y * kW + x] = Pattern(x, y);
    }
    video::PageTable[1] = source_.data();
    video::PageTable[2] = destination_.data();
  }
  // The vectors die with the fixture, so the page table must stop pointing at them first.
  // ScrollerInit runs again because a test may have left its own function in RowCallback.
  void TearDown() override {
    video::PageTable[1] = saved1_;
    video::PageTable[2] = saved2_;
    scroller::ScrollerInit();
  }
  uint8_t Src(int x, int y) const { return source_[y * kW + x]; }
  uint8_t Dst(int x, int y) const { return destination_[y * kW + x]; }

  std::vector<uint8_t> source_;
  std::vector<uint8_t> destination_;
  video::Frame saved1_ = nullptr;
  video::Frame saved2_ = nullptr;
};

// A derived type that records what the base type calls through its slots.
class Recorder : public scroller::Scroller {
 public:
  // Passes the call on to the base, so the wave table is still built. Move below does not call the
  // base; it only notes the phase it finds.
  void SetWave(int16_t count, uint16_t amplitude) override {
    setWaveCalls.push_back({count, amplitude});
    Scroller::SetWave(count, amplitude);
  }
  void Move() override {
    ++moves;
    phaseAtMove = phase;
  }
  std::vector<std::pair<int16_t, uint16_t>> setWaveCalls;
  int moves = 0;
  // A start value no phase reaches, as phases stay below a wave count of at most 100.
  uint16_t phaseAtMove = 0xFFFF;
};

// New has to run the initialisation once the object is complete: a virtual call made from the base
// constructor would not reach Recorder, and the list would stay empty.
TEST_F(ScrollerTest, InitReachesDerivedSetWave) {
  auto view = scroller::New<Recorder>(50, 10);
  ASSERT_EQ(view->setWaveCalls.size(), 1u);
  EXPECT_EQ(view->setWaveCalls[0].first, 50);
  EXPECT_EQ(view->setWaveCalls[0].second, 10);
  EXPECT_EQ(view->waveCount, 50);
  EXPECT_EQ(view->width, 320);
  EXPECT_EQ(view->height, 200);
  EXPECT_EQ(view->phase, 0);
}

// The entries follow amplitude * cos(2 * pi * i / count), rounded to nearest. Entry 3 is 9.30 and
// gives 9, entry 12 is 0.63 and gives 1, entry 13 is -0.63 and gives -1; cutting off the fraction
// would give 0 for the last two.
TEST_F(ScrollerTest, WaveTableOfInit) {
  auto view = scroller::New<scroller::Scroller>(50, 10);
  const int16_t first[13] = {10, 10, 10, 9, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(view->wave[i], first[i]) << i;
  EXPECT_EQ(view->wave[13], -1);
  EXPECT_EQ(view->wave[25], -10);
  EXPECT_EQ(view->wave[49], 10);
  EXPECT_EQ(view->waveAmplitude, 10);
}

TEST_F(ScrollerTest, SetWaveCountsAndKeepsOldEntries) {
  auto view = scroller::New<scroller::Scroller>(50, 10);
  view->SetWave(4, 100);
  EXPECT_EQ(view->waveCount, 4);
  EXPECT_EQ(view->wave[0], 100);
  EXPECT_EQ(view->wave[1], 0);
  EXPECT_EQ(view->wave[2], -100);
  EXPECT_EQ(view->wave[3], 0);
  EXPECT_EQ(view->wave[4], 9);  // left from Init(50, 10)
  // A count above 100 is cut to 100 before the cosine is computed: entry 50 is then half a period
  // on, -7. With a period of 150 it would be about -3.5.
  view->SetWave(150, 7);
  EXPECT_EQ(view->waveCount, 100);
  EXPECT_EQ(view->wave[0], 7);
  EXPECT_EQ(view->wave[50], -7);
  EXPECT_EQ(view->wave[99], 7);
}

// Mode 1 over the whole page: destination (x, y) is source
// ((x + scrollX) mod 320, (y + scrollY) mod 200).
TEST_F(ScrollerTest, WrappedCopy) {
  struct Case {
    uint16_t scrollX, scrollY;
  };
  // A scroll of 450 rows exceeds two page heights and must act as 50. With {319, 199} both
  // directions wrap at once: destination (0, 0) is source (319, 199) and (1, 1) is source (0, 0).
  for (const Case c : {Case{0, 30}, Case{5, 0}, Case{3, 0}, Case{0, 450},
                       Case{319, 199}, Case{5, 30}}) {
    auto view = scroller::New<scroller::Scroller>(50, 10);
    view->scrollX = c.scrollX;
    view->scrollY = c.scrollY;
    view->CopyWindow(1, 2, 1);
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (Dst(x, y) != Src((x + c.scrollX) % kW, (y + c.scrollY) % kH)) {
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "scrollX " << c.scrollX << " scrollY " << c.scrollY;
  }
}

TEST_F(ScrollerTest, WaveModeStartsOnePhaseOn) {
  auto view = scroller::New<scroller::Scroller>(50, 10);
  view->CopyWindow(1, 2, 2);
  EXPECT_EQ(view->phase, 1);
  for (int y = 0; y < kH; ++y) {
    // The phase advances before the rows are copied, so row 0 already uses entry 1. A negative
    // entry is a shift the other way: row 12 uses entry 13, -1, which becomes 319, so its first
    // pixel comes from column 319.
    int shift = view->wave[(y + 1) % 50];
    if (shift < 0) shift += kW;
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(Dst(x, y), Src((x + shift) % kW, y)) << x << "," << y;
    }
  }
  view->CopyWindow(1, 2, 2);
  EXPECT_EQ(view->phase, 2);
  EXPECT_EQ(Dst(0, 0), Src(view->wave[2], 0));
}

TEST_F(ScrollerTest, CallbackModeWithDefaultCallback) {
  auto view = scroller::New<Recorder>(50, 10);
  view->CopyWindow(1, 2, 3);
  EXPECT_EQ(view->moves, 1);
  EXPECT_EQ(view->phaseAtMove, 1);  // Advance ran before Move
  for (uint8_t b : destination_) ASSERT_EQ(b, 0xEE);
}

struct CallbackRow {
  const uint8_t* source;
  uint8_t* destination;
  int32_t row;
};
// The callback receives nothing but its three arguments, so the rows are collected in a variable
// outside the fixture, which the test clears before use.
std::vector<CallbackRow> gRows;
void RecordRow(const uint8_t* source, uint8_t* destination, int32_t row) {
  gRows.push_back({source, destination, row});
}

TEST_F(ScrollerTest, CallbackSeesWrappedRowAddresses) {
  gRows.clear();
  scroller::RowCallback = RecordRow;
  auto view = scroller::New<scroller::Scroller>(50, 10);
  view->scrollY = 30;
  view->CopyWindow(1, 2, 3);
  ASSERT_EQ(gRows.size(), 200u);
  EXPECT_EQ(gRows[0].source, source_.data() + 30 * kW);
  EXPECT_EQ(gRows[0].destination, destination_.data());
  // With scrollY 30, row 169 reads source row 199, the last one; row 170 would read row 200 and
  // wraps to the top of the page.
  EXPECT_EQ(gRows[169].source, source_.data() + 199 * kW);
  EXPECT_EQ(gRows[170].source, source_.data());
  EXPECT_EQ(gRows[170].row, 170);
  EXPECT_EQ(gRows[199].destination, destination_.data() + 199 * kW);
}

TEST_F(ScrollerTest, OtherModesCopyNothingButStillAdvanceAndMove) {
  auto view = scroller::New<Recorder>(50, 10);
  view->CopyWindow(1, 2, 4);
  view->CopyWindow(1, 2, 255);
  EXPECT_EQ(view->moves, 2);
  EXPECT_EQ(view->phase, 2);
  for (uint8_t b : destination_) ASSERT_EQ(b, 0xEE);
}

TEST_F(ScrollerTest, PhaseWrapsAtWaveCount) {
  auto view = scroller::New<scroller::Scroller>(4, 100);
  // The phase runs 1, 2, 3, 0, 1: it returns to 0 on reaching the count of 4. Mode 0 advances it
  // too, though it uses no wave.
  for (int i = 0; i < 5; ++i) view->CopyWindow(1, 2, 0);
  EXPECT_EQ(view->phase, 1);
}

// A small window wraps to its own first row, not to the page's, and the
// destination receives height consecutive rows and nothing else.
TEST_F(ScrollerTest, SmallWindowWrapsInsideItself) {
  auto view = scroller::New<scroller::Scroller>(50, 10);
  view->srcX = 10;
  view->srcY = 20;
  view->width = 5;
  view->height = 3;
  view->dstX = 100;
  view->dstY = 50;
  view->scrollY = 1;
  view->CopyWindow(1, 2, 0);
  // Window row i reads 20 + (i + 1) mod 3, so the last row comes back to 20.
  const int sourceRow[3] = {21, 22, 20};
  int outside = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 100 && x < 105 && y >= 50 && y < 53;
      if (!inside && Dst(x, y) != 0xEE) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 5; ++c) {
      EXPECT_EQ(Dst(100 + c, 50 + i), Src(10 + c, sourceRow[i])) << i;
    }
  }
  // Mode 1 rotates within the window's width.
  view->scrollX = 2;
  view->CopyWindow(1, 2, 1);
  EXPECT_EQ(Dst(100, 50), Src(12, 21));
  EXPECT_EQ(Dst(102, 50), Src(14, 21));
  // Window column 3 reads (3 + 2) mod 5 = 0, the window's own left column at 10, and not column 15
  // of the page.
  EXPECT_EQ(Dst(103, 50), Src(10, 21));
  EXPECT_EQ(Dst(105, 50), 0xEE);
}

// Settings outside what the object supports touch no byte outside the pages.
TEST_F(ScrollerTest, OutOfRangeSettingsStayInsideThePages) {
  auto view = scroller::New<scroller::Scroller>(50, 10);
  view->srcY = 150;  // the window runs 50 rows past the page
  view->CopyWindow(1, 2, 0);
  EXPECT_EQ(Dst(7, 0), Src(7, 150));
  EXPECT_EQ(Dst(7, 49), Src(7, 199));
  EXPECT_EQ(Dst(7, 50), 0xEE);  // rows past the page are left out

  // The same, rotated: rows past the page still left out, the rows before
  // them rotated.
  destination_.assign(kW * kH, 0xEE);
  view->scrollX = 7;
  view->CopyWindow(1, 2, 1);
  EXPECT_EQ(Dst(0, 0), Src(7, 150));
  // Column 313 + 7 is 320 and wraps to 0, while column 312 still reads 319. Row 49 is the last
  // with a source row on the page, 150 + 49 = 199.
  EXPECT_EQ(Dst(313, 49), Src(0, 199));
  EXPECT_EQ(Dst(312, 49), Src(319, 199));
  EXPECT_EQ(Dst(7, 50), 0xEE);

  view = scroller::New<scroller::Scroller>(50, 10);
  view->scrollX = 325;  // taken as 5
  view->CopyWindow(1, 2, 1);
  EXPECT_EQ(Dst(0, 0), Src(5, 0));

  view = scroller::New<scroller::Scroller>(0, 10);  // no usable wave table
  view->CopyWindow(1, 2, 2);
  // With a count of 0 the phase stays where it is, and the rows are copied unshifted.
  EXPECT_EQ(view->phase, 0);
  EXPECT_EQ(Dst(3, 3), Src(3, 3));

  view = scroller::New<scroller::Scroller>(50, 10);
  view->height = 0;
  view->CopyWindow(1, 2, 0);
  // Even a window without rows advances the phase.
  EXPECT_EQ(view->phase, 1);
}

// The bytes from shift to the end go first, then the shift bytes before them. Shift 5 of 6 moves
// one byte, then five; at shift 0 the second piece is empty.
TEST_F(ScrollerTest, RotatedCopyMovesTwoPieces) {
  const uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  struct Case {
    uint16_t shift;
    std::array<uint8_t, 6> expected;
  };
  for (const Case& c :
       {Case{0, {1, 2, 3, 4, 5, 6}}, Case{1, {2, 3, 4, 5, 6, 1}},
        Case{5, {6, 1, 2, 3, 4, 5}}}) {
    std::array<uint8_t, 6> out{};
    scroller::RotatedCopy(row, out.data(), 6, c.shift);
    EXPECT_EQ(out, c.expected) << c.shift;
  }
}

}  // namespace
