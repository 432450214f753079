// Whole frames of every display mode, with jitter on and off, at several
// strip widths, on a small scene made here, compared with checksums taken
// from the renderer as it was before its strip loop was rewritten for speed.
// Any change to a pixel, to the order of the random draws or to how many
// are drawn shows as a different checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "randombits.h"
#include "terrain_fixture.h"

namespace {

// FNV-1a over bytes, carried from one frame to the next.
uint64_t Mix(uint64_t hash, const uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    hash ^= bytes[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// A view of the scene: the settings that move strips off the pages' edges
// (large or negative Sampling, eye heights that push the ground above or
// below the screen, a fine depth step) and the viewfinder.
struct View {
  int16_t sampling;
  int16_t eyeY;
  uint8_t depthStep;
  uint8_t viewfinder;
  int16_t winlocX, winlocY;
};
constexpr View kViews[] = {
    {50, -150, 4, 1, 0, 0},       // the start settings
    {250, -600, 2, 0, 300, 190},  // past the images' right and bottom edges
    {-10, 60, 4, 1, -40, 7},      // walking backwards, ground high up
    {120, -150, 3, 1, 20, 30},
};

using FramesTest = TerrainTest;

// Heights with hills, cliffs (negative spans), 0 and 255; colours that
// differ from pixel to pixel, so a copy from a wrong place shows.
void MakeScene() {
  uint32_t noise = 12345;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      noise = noise * 1103515245u + 12345u;
      int h = ((x * 7 + y * 3) % 160) + static_cast<int>((noise >> 24) % 64);
      if ((x / 17 + y / 13) % 5 == 0) h = 255;
      if ((x / 11 + y / 19) % 7 == 0) h = 0;
      video::PageTable[4][y * 320 + x] = static_cast<uint8_t>(h);
      video::PageTable[3][y * 320 + x] =
          static_cast<uint8_t>(x * 5 + y * 11 + (x * y) / 7);
    }
  }
}

uint64_t RenderViews(uint8_t mode, uint8_t jitter, uint8_t stripWidth) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const View& v : kViews) {
    platform::SetRandomSeed(0x2468ACE1u);
    terrain::DisplayMode = mode;
    terrain::Jitter = jitter;
    terrain::StripWidth = stripWidth;
    terrain::DepthStep = v.depthStep;
    terrain::Sampling = v.sampling;
    terrain::ShowViewfinder = v.viewfinder;
    terrain::WinlocX = v.winlocX;
    terrain::WinlocY = v.winlocY;
    math3d::EyeY = v.eyeY;
    terrain::RenderFrame();
    hash = Mix(hash, video::PageTable[2], 64000);
    const uint32_t seed = platform::RandomSeed();
    hash = Mix(hash, reinterpret_cast<const uint8_t*>(&seed), sizeof seed);
    const auto lift = static_cast<uint16_t>(terrain::EyeLift);
    hash = Mix(hash, reinterpret_cast<const uint8_t*>(&lift), sizeof lift);
  }
  return hash;
}

TEST_F(FramesTest, EveryModeJitterAndStripWidthAsBefore) {
  constexpr uint8_t kWidths[] = {1, 3, 4, 5, 8};
  // [mode - 1][jitter][width index]
  constexpr uint64_t kExpected[5][2][5] = {
      {{0xf55f0d9ffe7e2648ull, 0x72054121f2b50ea0ull, 0x44fd3c5f7ea945c1ull, 0x691e1d2678d8c9ddull, 0x6959dea0da5d3259ull},
       {0x30880e75f605f863ull, 0x29891996a4c8c19aull, 0xc2fc171393d1e62ull, 0xff28df0bd3595eb2ull, 0xa84fa9fb33355277ull}},
      {{0xf779a974b35b1152ull, 0x3ffe19e0745f41c4ull, 0x3cc1eb4d462990d4ull, 0x565c2d2ca7388cc2ull, 0xac90c211a81111a6ull},
       {0xc8a59090db64a8e2ull, 0x5b1b593de775bb3cull, 0xc141466490db82d8ull, 0x348fae5d93534615ull, 0x12880ab237d3068full}},
      {{0xe895e674f51f440ull, 0xaf5f99ebc64ab0b1ull, 0x4c952359df83b94dull, 0xa24a775018befd1full, 0xc60aee26b4ba2104ull},
       {0xf91371440304fc1aull, 0xfb583174e8362a51ull, 0x7847c74824673c30ull, 0x91e434a2ae7f17edull, 0xd7755dc5f771a5b0ull}},
      {{0x3bf64ebb3772bc10ull, 0x6c61b716e85857e3ull, 0x125e018d3e32b186ull, 0xee30298b35947a64ull, 0x94e5d04c90dacce8ull},
       {0xba266861ce0a2b0full, 0x46441c68c67212adull, 0x5890febe906a40a9ull, 0x33e39d7fc9c059fcull, 0xffc4b8f7e7fbc060ull}},
      {{0xb8a0446fac335dc9ull, 0xadab5c5c6970042dull, 0x167f35c4aed297d1ull, 0xe1dfe2a2feb5e91ull, 0x621df31c4bcbcf5bull},
       {0x78bf31d53a7fcc21ull, 0x14f555d5b3794429ull, 0xc263cce7ba4a9174ull, 0x30dd5d9a43bb3250ull, 0x7952dde5791e4310ull}},
  };
  MakeScene();
  for (uint8_t mode = 1; mode <= 5; ++mode) {
    for (uint8_t jitter = 0; jitter <= 1; ++jitter) {
      for (int w = 0; w < 5; ++w) {
        const uint64_t hash = RenderViews(mode, jitter, kWidths[w]);
        EXPECT_EQ(hash, kExpected[mode - 1][jitter][w])
            << "mode " << int(mode) << " jitter " << int(jitter)
            << " StripWidth " << int(kWidths[w]) << ": 0x" << std::hex << hash;
      }
    }
  }
}

// The other widths, those past 8 among them, against the general path: a
// pass that records its row copies draws every strip row by row, one
// CopyRectTo per row, as the renderer always did.
TEST_F(FramesTest, OtherStripWidthsDrawAsRowByRow) {
  MakeScene();
  for (uint8_t mode = 1; mode <= 5; ++mode) {
    for (uint8_t jitter = 0; jitter <= 1; ++jitter) {
      for (const uint8_t width : {2, 6, 7, 9, 12, 20}) {
        const uint64_t fast = RenderViews(mode, jitter, width);
        std::vector<terrain::RowCopy> copies;
        terrain::RecordRowCopies = &copies;
        const uint64_t byRows = RenderViews(mode, jitter, width);
        terrain::RecordRowCopies = nullptr;
        EXPECT_FALSE(copies.empty());
        EXPECT_EQ(fast, byRows) << "mode " << int(mode) << " jitter "
                                << int(jitter) << " StripWidth " << int(width);
      }
    }
  }
}

// The bulk source gives platform::RandomBit's pairs, in order, across batch
// ends, skips and windows of every length, and leaves the generator's state
// where drawing the same bits one by one would.
TEST(RandomBitsTest, SameSequenceAsThePlatformSource) {
  enum Kind { kTake, kSkip, kWindow };
  struct Step {
    Kind kind;
    uint32_t pairs;
  };
  const Step steps[] = {
      {kTake, 1},      {kTake, 3},      {kSkip, 2},      {kTake, 127},
      {kSkip, 0},      {kTake, 1},      {kSkip, 300},    {kTake, 200},
      {kSkip, 127},    {kTake, 2},      {kSkip, 5000},   {kTake, 128},
      {kTake, 129},    {kSkip, 1},      {kTake, 1},      {kWindow, 1},
      {kWindow, 40},  {kWindow, 256}, {kWindow, 255}, {kWindow, 254},
      {kTake, 3},      {kWindow, 250}, {kWindow, 7},   {kSkip, 256},
      {kWindow, 256}, {kSkip, 1000},   {kWindow, 2},   {kTake, 300},
      {kWindow, 100}};
  for (const uint32_t seed : {0u, 1u, 0x80000000u, 0xDEADBEEFu}) {
    terrain::RandomBits bits(seed);
    platform::SetRandomSeed(seed);
    uint32_t drawn = 0;
    auto expectPairs = [&](const uint8_t* pairs, uint32_t count) {
      for (uint32_t k = 0; k < count; ++k, ++drawn) {
        const unsigned jx = static_cast<unsigned>(platform::RandomBit());
        const unsigned jy = static_cast<unsigned>(platform::RandomBit());
        ASSERT_EQ(pairs[k], jx + 2 * jy) << "seed " << seed << " pair " << drawn;
      }
    };
    for (const Step& step : steps) {
      switch (step.kind) {
        case kSkip:
          bits.SkipPairs(step.pairs);
          for (uint32_t k = 0; k < 2 * step.pairs; ++k) platform::RandomBit();
          break;
        case kWindow: {
          uint32_t count = 0;
          const uint8_t* pairs = bits.Window(step.pairs, count);
          ASSERT_GE(count, step.pairs);
          expectPairs(pairs, step.pairs);
          bits.Drop(step.pairs);
          break;
        }
        case kTake: {
          for (uint32_t left = step.pairs; left != 0;) {
            uint32_t got = 0;
            const uint8_t* pairs = bits.TakePairs(left, got);
            ASSERT_GE(got, 1u);
            ASSERT_LE(got, left);
            expectPairs(pairs, got);
            left -= got;
          }
          const unsigned jx = static_cast<unsigned>(platform::RandomBit());
          const unsigned jy = static_cast<unsigned>(platform::RandomBit());
          ASSERT_EQ(bits.NextPair(), jx + 2 * jy) << "seed " << seed;
          break;
        }
      }
      ASSERT_EQ(bits.State(), platform::RandomSeed()) << "seed " << seed;
    }
  }
}

}  // namespace
