// terrain's controls and overlays: display modes, toggles, the paired steps
// and their limits, free moves, the scroller's moves, the pit, the palette
// strip, colour cycling, the statistics and the end of the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "alloc_count.h"
#include "pcx.h"
#include "terrain_fixture.h"

namespace {

using keyboard::KeyTable;
using ControlsTest = TerrainTest;

// Only reads the controls, with no drawing or scrolling. A key set in KeyTable stays down until
// the test clears it, so each of the n calls acts on it again.
void Frames(int n) {
  for (int i = 0; i < n; ++i) terrain::ReadControls();
}

TEST_F(ControlsTest, TabCyclesDisplayModes) {
  KeyTable.tabKey = 1;
  // The list opens with 2 because the test starts in mode 1. After 5 the mode goes back to 1, not
  // 0, and the sixth and seventh calls show that the cycle repeats.
  const uint8_t expected[7] = {2, 3, 4, 5, 1, 2, 3};
  for (uint8_t mode : expected) {
    terrain::ReadControls();
    EXPECT_EQ(terrain::DisplayMode, mode);
  }
}

// A toggle flips every frame its key is held.
TEST_F(ControlsTest, TogglesFlipOncePerFrame) {
  struct Case {
    const char* name;
    keyboard::KeyByte* key;
    uint8_t* setting;
  };
  const Case cases[] = {
      {"Enter", &KeyTable.enterKey, &terrain::ScrollerOn},
      {"Ctrl", &KeyTable.ctrlKey, &terrain::Jitter},
      {"Alt", &KeyTable.altKey, &terrain::CycleColors},
      {"left Shift", &KeyTable.leftShift, &terrain::ShowViewfinder},
      {"right Shift", &KeyTable.rightShift, &terrain::ShowPalette},
      {"S", &KeyTable.pad[5][1], &terrain::ShowStatistics},
  };
  for (const Case& c : cases) {
    // Settings may start on or off, so the expected values follow from the one found here. After 1
    // frame it is flipped; after 2 and then 6 frames, both even counts, it is back at the start
    // value.
    const uint8_t start = *c.setting;
    *c.key = 1;
    Frames(1);
    EXPECT_EQ(*c.setting, start ? 0 : 1) << c.name;
    Frames(1);
    EXPECT_EQ(*c.setting, start) << c.name << " held 2 frames";
    Frames(4);
    EXPECT_EQ(*c.setting, start) << c.name << " held 6 frames";
    *c.key = 0;
    // One more frame with the key up shows that the toggle acts on the held key alone and keeps
    // its value after release.
    Frames(1);
    EXPECT_EQ(*c.setting, start) << c.name << " released";
  }
}

TEST_F(ControlsTest, StepsAndOpposingPairs) {
  struct Case {
    const char* name;
    keyboard::KeyByte* up;
    keyboard::KeyByte* down;
  };
  const Case cases[] = {
      {"+/-", &KeyTable.plusKey, &KeyTable.minusKey},
      {"Q/Z", &KeyTable.pad[7][1], &KeyTable.pad[1][1]},
      {"E/C", &KeyTable.pad[9][1], &KeyTable.pad[3][1]},
  };
  for (const Case& c : cases) {
    *c.up = 1;
    *c.down = 1;
    // Opposing keys cancel, so three frames leave the start values 3, 4, 50 and -150. All four are
    // checked for each pair, which also shows a pair that disturbs another pair's setting.
    Frames(3);
    EXPECT_EQ(terrain::StripWidth, 3) << c.name;
    EXPECT_EQ(terrain::DepthStep, 4) << c.name;
    EXPECT_EQ(terrain::Sampling, 50) << c.name;
    EXPECT_EQ(math3d::EyeY, -150) << c.name;
    *c.up = 0;
    *c.down = 0;
  }
  KeyTable.plusKey = 1;
  KeyTable.pad[7][1] = 1;
  KeyTable.pad[9][1] = 1;
  // Two frames with the three upward keys held: the strip pair goes from 3 and 4 to 5 and 6,
  // Sampling from 50 to 52, and EyeY by 3 a frame from -150 to -144.
  Frames(2);
  EXPECT_EQ(terrain::StripWidth, 5);
  EXPECT_EQ(terrain::DepthStep, 6);
  EXPECT_EQ(terrain::Sampling, 52);
  EXPECT_EQ(math3d::EyeY, -144);
}

// The renderer needs StripWidth >= 1 and DepthStep 1..250; a step of the
// pair that would leave that range is not taken.
TEST_F(ControlsTest, StripPairStaysInRange) {
  struct Case {
    keyboard::KeyByte* key;
    int frames;
    uint8_t stripWidth, depthStep;
  };
  // From 3 and 4, two minus steps reach 1 and 2, and a third is refused. Upwards, 246 steps reach
  // 249 and 250. The runs of 300 and 600 frames are longer than a uint8_t can count, so a value
  // that wrapped round would show.
  const Case cases[] = {
      {&KeyTable.minusKey, 2, 1, 2},      {&KeyTable.minusKey, 3, 1, 2},
      {&KeyTable.minusKey, 300, 1, 2},    {&KeyTable.plusKey, 246, 249, 250},
      {&KeyTable.plusKey, 247, 249, 250}, {&KeyTable.plusKey, 600, 249, 250},
  };
  for (const Case& c : cases) {
    // Each case leaves the pair at one of its limits, so both values go back to the start before
    // the next one.
    terrain::StripWidth = 3;
    terrain::DepthStep = 4;
    *c.key = 1;
    Frames(c.frames);
    *c.key = 0;
    EXPECT_EQ(terrain::StripWidth, c.stripWidth) << c.frames;
    EXPECT_EQ(terrain::DepthStep, c.depthStep) << c.frames;
  }
  // The last case left the pair at 249 and 250. Refusing the plus step and then taking the minus
  // step would end at 249, so the opposing keys must cancel at the limit too.
  KeyTable.plusKey = 1;
  KeyTable.minusKey = 1;
  Frames(1);  // at the top of the range both together still change nothing
  EXPECT_EQ(terrain::DepthStep, 250);
}

TEST_F(ControlsTest, FreeMoveFromRest) {
  KeyTable.pad[6][2] = 1;
  // A held key adds 1 to the speed on each call, and the new speed is then added to the position:
  // 1, 1 + 2 = 3, 3 + 3 = 6. The call after release adds the unchanged 3 and gives 9.
  const int16_t speeds[3] = {1, 2, 3};
  const int16_t places[3] = {1, 3, 6};
  for (int i = 0; i < 3; ++i) {
    terrain::FreeMove();
    EXPECT_EQ(terrain::SpeedX, speeds[i]);
    EXPECT_EQ(terrain::WinlocX, places[i]);
  }
  KeyTable.pad[6][2] = 0;
  terrain::FreeMove();  // the speed persists
  EXPECT_EQ(terrain::WinlocX, 9);
  EXPECT_EQ(terrain::SpeedY, 0);
  EXPECT_EQ(terrain::WinlocY, 0);
}

TEST_F(ControlsTest, FreeMoveGroups) {
  struct Case {
    const char* name;
    int cell;
    int16_t speedX, speedY;
  };
  // Y grows downwards, so 8 lowers SpeedY and 2 raises it. The corner keys belong to two groups
  // and change both speeds in one call.
  const Case cases[] = {
      {"6", 6, 1, 0},  {"4", 4, -1, 0},  {"8", 8, 0, -1}, {"2", 2, 0, 1},
      {"9", 9, 1, -1}, {"7", 7, -1, -1}, {"3", 3, 1, 1},  {"1", 1, -1, 1},
  };
  for (const Case& c : cases) {
    // Speeds persist between calls and would add up over the cases, so they are cleared each time.
    // The position is left to drift, as only the speeds are checked.
    terrain::SpeedX = 0;
    terrain::SpeedY = 0;
    KeyTable.pad[c.cell][2] = 1;
    terrain::FreeMove();
    KeyTable.pad[c.cell][2] = 0;
    EXPECT_EQ(terrain::SpeedX, c.speedX) << c.name;
    EXPECT_EQ(terrain::SpeedY, c.speedY) << c.name;
  }
  // Right wins over left, up over down.
  terrain::SpeedX = 0;
  terrain::SpeedY = 0;
  KeyTable.pad[4][2] = 1;
  KeyTable.pad[6][2] = 1;
  KeyTable.pad[2][2] = 1;
  KeyTable.pad[8][2] = 1;
  terrain::FreeMove();
  EXPECT_EQ(terrain::SpeedX, 1);
  EXPECT_EQ(terrain::SpeedY, -1);
}

TEST_F(ControlsTest, FreeMoveWraps) {
  struct Case {
    int16_t winlocX, speedX, winlocY, speedY;
    int16_t expectedX, expectedY;
  };
  // A sum past the end is reduced by as many whole pages as needed: 300 + 500 = 800 gives 160, and
  // 150 + 260 = 410 gives 10. On the Y side a negative sum gains 200 just once, so -300 ends at
  // -100 and the position can stay negative.
  const Case cases[] = {
      {0, -1, 0, 0, 319, 0},         {10, -400, 0, 0, 320, 0},
      {319, 1, 0, 0, 0, 0},          {0, 0, 0, -300, 0, -100},
      {0, 0, 199, 1, 0, 0},          {0, 0, 0, -1, 0, 199},
      {300, 500, 150, 260, 160, 10},
  };
  for (const Case& c : cases) {
    terrain::WinlocX = c.winlocX;
    terrain::SpeedX = c.speedX;
    terrain::WinlocY = c.winlocY;
    terrain::SpeedY = c.speedY;
    terrain::FreeMove();
    EXPECT_EQ(terrain::WinlocX, c.expectedX) << c.winlocX << " + " << c.speedX;
    EXPECT_EQ(terrain::WinlocY, c.expectedY) << c.winlocY << " + " << c.speedY;
  }
}

TEST_F(ControlsTest, ScrollerMoveFollowsDirectionGroups) {
  struct Case {
    const char* name;
    int cell;
    uint16_t fromX, fromY, toX, toY;
  };
  // The vertical sense is the reverse of FreeMove's: 8 raises scrollY and 2 lowers it. Both
  // offsets wrap within the page, 0 to 319 across and 0 to 199 down.
  const Case cases[] = {
      {"right", 6, 0, 0, 1, 0},  {"right at 319", 6, 319, 0, 0, 0},
      {"left", 4, 0, 0, 319, 0}, {"up", 8, 5, 199, 5, 0},
      {"down", 2, 5, 0, 5, 199}, {"PgUp", 9, 10, 10, 11, 11},
      {"End", 1, 10, 10, 9, 9},
  };
  for (const Case& c : cases) {
    terrain::View->scrollX = c.fromX;
    terrain::View->scrollY = c.fromY;
    KeyTable.pad[c.cell][2] = 1;
    terrain::View->Move();
    KeyTable.pad[c.cell][2] = 0;
    EXPECT_EQ(terrain::View->scrollX, c.toX) << c.name;
    EXPECT_EQ(terrain::View->scrollY, c.toY) << c.name;
  }
}

uint8_t Pattern(int x, int y) {
  // Horizontal neighbours differ by 7 + y, which is 7 to 206 over the 200 rows and so never a
  // multiple of 256. A shift by one column therefore changes every pixel.
  return static_cast<uint8_t>(x * 7 + y * 13 + x * y);
}

// Right held for one frame: the height page is copied before the first
// step, the colour page after it, and the next frame starts two steps on.
TEST_F(ControlsTest, RightHeldOneFrameShiftsColourOneFurther) {
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      At(6, x, y) = Pattern(x, y);
      At(5, x, y) = Pattern(x, y);
    }
  }
  KeyTable.pad[6][2] = 1;
  terrain::RunFrame();
  KeyTable.pad[6][2] = 0;
  int wrong4 = 0, wrong3 = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (At(4, x, y) != Pattern(x, y)) ++wrong4;
      // The shifted page wraps, so screen column 319 must show source column 0.
      if (At(3, x, y) != Pattern((x + 1) % 320, y)) ++wrong3;
    }
  }
  EXPECT_EQ(wrong4, 0);
  EXPECT_EQ(wrong3, 0);
  EXPECT_EQ(terrain::View->scrollX, 2);
  EXPECT_EQ(terrain::View->scrollY, 0);
}

TEST_F(ControlsTest, FreeModeLeavesWorkingPagesAlone) {
  Fill(6, 5);
  Fill(5, 6);
  // Enter has to take effect before the frame copies its pages, or pages 4 and 3 would receive the
  // 5 and 6 filled in above. The held 6 then changes SpeedX instead of the scroll position.
  KeyTable.enterKey = 1;
  KeyTable.pad[6][2] = 1;
  terrain::RunFrame();
  EXPECT_EQ(terrain::ScrollerOn, 0);
  EXPECT_EQ(At(4, 10, 10), 0);
  EXPECT_EQ(At(3, 10, 10), 0);
  EXPECT_EQ(terrain::View->scrollX, 0);
  EXPECT_EQ(terrain::SpeedX, 1);
}

TEST_F(ControlsTest, DigPit) {
  struct Case {
    uint8_t height;
    uint8_t stored;
    uint8_t colour;  // page 5 at (140, 140) afterwards
  };
  // The height is read from page 4 and the result, 5 lower but not below 0, goes to page 6: 100
  // gives 95, 4 gives 0. A height of 0 digs nothing, so the markers 77 and 33 survive.
  const Case cases[] = {
      {100, 95, 0}, {6, 1, 0}, {5, 0, 0}, {4, 0, 0}, {1, 0, 0}, {0, 77, 33},
  };
  for (const Case& c : cases) {
    At(4, 140, 140) = c.height;
    At(6, 140, 140) = 77;
    At(5, 140, 140) = 33;
    // DigPit writes to other pages but must leave the caller's active page as it was, which the
    // last check of the loop confirms.
    video::SetActivePage(2);
    terrain::DigPit();
    EXPECT_EQ(At(6, 140, 140), c.stored) << int(c.height);
    EXPECT_EQ(At(5, 140, 140), c.colour) << int(c.height);
    EXPECT_EQ(video::ActiveFrame, Page(2));
  }
}

// Space held while the working height at (140, 140) is 100: page 6 holds 95
// after the frame, pages 4 and 3 show the pit from the next frame on.
TEST_F(ControlsTest, PitReachesWorkingPagesNextFrame) {
  Fill(6, 100);
  Fill(5, 9);
  // This frame brings the height 100 into page 4, where DigPit reads it. In the next frame the
  // copy runs before the dig, so page 4 still holds 100 then.
  terrain::RunFrame();
  ASSERT_EQ(At(4, 140, 140), 100);
  KeyTable.spaceKey = 1;
  terrain::RunFrame();
  KeyTable.spaceKey = 0;
  EXPECT_EQ(At(6, 140, 140), 95);
  EXPECT_EQ(At(5, 140, 140), 0);
  EXPECT_EQ(At(4, 140, 140), 100);
  terrain::RunFrame();
  EXPECT_EQ(At(4, 140, 140), 95);
  EXPECT_EQ(At(3, 140, 140), 0);
  EXPECT_EQ(At(3, 141, 140), 9);
}

TEST_F(ControlsTest, PaletteStrip) {
  Fill(2, 0);
  video::SetActivePage(2);
  terrain::DrawPaletteStrip();
  for (int i = 0; i < 256; ++i) {
    // Column 10 holds colour 10 in rows 5 to 7 and a 255 tick in rows 8 to 10. Column 11 has no
    // tick: colour 11 runs through row 8, and rows 9 and 10 stay 0.
    const bool tick = i % 5 == 0;
    for (int y = 5; y <= 7; ++y) ASSERT_EQ(At(2, i, y), i) << i;
    EXPECT_EQ(At(2, i, 8), tick ? 255 : i) << i;
    EXPECT_EQ(At(2, i, 9), tick ? 255 : 0) << i;
    EXPECT_EQ(At(2, i, 10), tick ? 255 : 0) << i;
    EXPECT_EQ(At(2, i, 4), 0) << i;
    EXPECT_EQ(At(2, i, 11), 0) << i;
  }
  EXPECT_EQ(At(2, 256, 6), 0);
}

TEST_F(ControlsTest, CyclingAccumulatesInTheLoadedPalette) {
  // All three bytes of an entry get the same value, the entry's number modulo 64, so entries 5 to
  // 19 are distinct and a move can be traced.
  for (int i = 0; i < 768; ++i)
    pcx::PcxPalette[i] = static_cast<uint8_t>(i / 3 % 64);
  const video::Palette before = pcx::PcxPalette;
  terrain::CyclePalette();
  terrain::CyclePalette();
  // Entries 5..19 move up one place per call, 19 wrapping to 5.
  for (int entry = 5; entry <= 19; ++entry) {
    // Two calls move a colour up two places, so the source lies two back; adding 13 modulo 15 is
    // the same as taking 2 away without going negative. Entry 5 comes from 18, entry 7 from 5.
    const int from = 5 + (entry - 5 + 13) % 15;
    EXPECT_EQ(pcx::PcxPalette[entry * 3], before[from * 3]) << entry;
  }
  EXPECT_EQ(pcx::PcxPalette[4 * 3], before[4 * 3]);
  EXPECT_EQ(pcx::PcxPalette[20 * 3], before[20 * 3]);
  EXPECT_TRUE(std::equal(pcx::PcxPalette.begin(), pcx::PcxPalette.end(),
                         platform::Dac()));
}

// The statistics overlay against the same lines drawn by hand.
TEST_F(ControlsTest, StatisticsLines) {
  struct Case {
    int16_t winlocX, winlocY, speedX, speedY, sampling;
    const char* lines[5];
  };
  const Case cases[] = {
      {0,
       0,
       0,
       0,
       50,
       {"WinlocX=0", "WinlocY=0", "SpeedX=0", "SpeedY=0", "Sampling=50"}},
      {6,
       -100,
       3,
       -32768,
       -7,
       {"WinlocX=6", "WinlocY=-100", "SpeedX=3", "SpeedY=-32768",
        "Sampling=-7"}},
  };
  std::vector<uint8_t> expected(64000);
  for (const Case& c : cases) {
    std::fill(expected.begin(), expected.end(), 0);
    // DrawText writes to whatever ActiveFrame points at, so it is aimed at the buffer for the
    // reference lines. SetActivePage(2) below must redirect it before DrawStatistics runs.
    video::ActiveFrame = expected.data();
    for (int i = 0; i < 5; ++i)
      font::DrawText(10, 10 + 10 * i, 255, c.lines[i]);
    terrain::WinlocX = c.winlocX;
    terrain::WinlocY = c.winlocY;
    terrain::SpeedX = c.speedX;
    terrain::SpeedY = c.speedY;
    terrain::Sampling = c.sampling;
    Fill(2, 0);
    video::SetActivePage(2);
    terrain::DrawStatistics();
    EXPECT_TRUE(std::equal(Page(2), Page(2) + 64000, expected.begin()))
        << c.lines[0];
    // Two blank pages would also compare equal, so this makes sure that some text was drawn.
    EXPECT_TRUE(std::any_of(Page(2), Page(2) + 64000,
                            [](uint8_t b) { return b == 255; }));
  }
}

TEST_F(ControlsTest, EscapeEndsTheLoopWithFortyOneRetraces) {
  for (int i = 0; i < 768; ++i) pcx::PcxPalette[i] = 63;
  KeyTable.escKey = 1;
  // Both counters are running totals, so the test compares differences.
  const uint64_t retraces = platform::testing::RetraceCount();
  const uint64_t loads = platform::testing::DacLoads();
  terrain::MainLoop();
  EXPECT_EQ(platform::testing::RetraceCount() - retraces, 41u);
  EXPECT_EQ(platform::testing::DacLoads() - loads, 41u);
  EXPECT_TRUE(std::all_of(platform::Dac(), platform::Dac() + 768,
                          [](uint8_t b) { return b == 0; }));
}

// Every overlay on and every mode: the frame loop takes nothing from the heap.
TEST_F(ControlsTest, FramesAllocateNothing) {
  for (int i = 0; i < 64000; ++i) {
    Page(6)[i] = static_cast<uint8_t>(i * 7);
    Page(5)[i] = static_cast<uint8_t>(i * 3);
  }
  terrain::ShowPalette = 1;
  terrain::CycleColors = 1;
  terrain::ShowStatistics = 1;
  // Negative values, with -32768 as the longest an int16_t can print, make the statistics format
  // signs and full-length numbers.
  terrain::WinlocX = -123;
  terrain::Sampling = -32768;
  KeyTable.spaceKey = 1;
  KeyTable.pad[9][2] = 1;
  // Taken after the setup, and no expectation stands between here and the final check, since the
  // test framework's own allocations would be counted as well.
  const uint64_t before = AllocationCount();
  for (uint8_t mode = 1; mode <= 5; ++mode) {
    terrain::DisplayMode = mode;
    terrain::RunFrame();
  }
  // Enter stays down for both frames, so the first switches the scroller off and the second
  // switches it on again.
  KeyTable.enterKey = 1;  // free mode
  terrain::RunFrame();
  terrain::RunFrame();
  EXPECT_EQ(AllocationCount() - before, 0u);
}

}  // namespace
