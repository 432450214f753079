// Palettes, palette files and fades.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "video_test_support.h"

// The video module's retrace waits and DAC loads, in order. The linker sends
// them here (see CMakeLists.txt); each passes on to the platform.
namespace {
struct Event {
  bool retrace;             // a retrace wait, else a DAC load
  video::Palette palette;   // what a DAC load loaded
};
std::vector<Event> events;
}  // namespace

extern "C" void __real__ZN8platform6SetDacEPKh(const uint8_t* palette);
extern "C" void __real__ZN8platform11WaitRetraceEv();
extern "C" void __wrap__ZN8platform6SetDacEPKh(const uint8_t* palette) {
  Event e{false, {}};
  std::memcpy(e.palette.data(), palette, 768);
  events.push_back(e);
  __real__ZN8platform6SetDacEPKh(palette);
}
extern "C" void __wrap__ZN8platform11WaitRetraceEv() {
  events.push_back({true, {}});
  __real__ZN8platform11WaitRetraceEv();
}

namespace {

using videotest::TempFile;
using videotest::VideoTest;

class PaletteTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    events.clear();
  }
  // The palettes loaded, checking that each load follows its own retrace.
  std::vector<video::Palette> Loads() const {
    std::vector<video::Palette> loads;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].retrace) continue;
      EXPECT_TRUE(i > 0 && events[i - 1].retrace) << "load " << loads.size();
      loads.push_back(events[i].palette);
    }
    return loads;
  }
};

video::Palette Ramp() {
  video::Palette p;
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % 64);
  return p;
}

TEST_F(PaletteTest, SetPaletteLoadsTheDacWithoutWaiting) {
  const video::Palette p = Ramp();
  video::SetPalette(p);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), platform::Dac()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].retrace);
}

TEST(DefaultPalette, GivenEntriesAndGroupPattern) {
  const video::Palette& p = video::DefaultPalette;
  auto entry = [&](int i) {
    return std::array<int, 3>{p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
  };
  struct Given {
    int index;
    std::array<int, 3> rgb;
  };
  const Given cases[] = {
      {0, {0, 0, 0}},       {1, {0, 0, 42}},      {2, {0, 42, 0}},     {3, {0, 42, 42}},
      {4, {42, 0, 0}},      {5, {42, 0, 42}},     {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {8, {21, 21, 21}},    {9, {21, 21, 63}},    {10, {21, 63, 21}},  {11, {21, 63, 63}},
      {12, {63, 21, 21}},   {13, {63, 21, 63}},   {14, {63, 63, 21}},  {15, {63, 63, 63}},
      {16, {0, 0, 0}},      {17, {0, 0, 35}},     {18, {0, 35, 0}},    {19, {0, 35, 35}},
      {20, {35, 0, 0}},     {21, {35, 0, 35}},    {22, {35, 15, 0}},   {23, {35, 35, 35}},
      {240, {63, 63, 63}},  {241, {0, 0, 39}},    {242, {0, 39, 0}},   {243, {0, 39, 39}},
      {244, {39, 0, 0}},    {245, {39, 0, 39}},   {246, {39, 19, 0}},  {247, {39, 39, 39}},
      {255, {63, 63, 63}},
  };
  for (const Given& c : cases) EXPECT_EQ(entry(c.index), c.rgb) << "entry " << c.index;
  const int greys[] = {0, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 63};
  for (int group = 1; group <= 15; ++group) {
    const int g = greys[group - 1];
    EXPECT_EQ(entry(group * 16), (std::array<int, 3>{g, g, g})) << "group " << group;
    // The text-colour order at the group's intensity: blue is blue, red is
    // red, brown is red with some green, and the dark half rises with the
    // group.
    const auto blue = entry(group * 16 + 1), red = entry(group * 16 + 4),
               brown = entry(group * 16 + 6);
    EXPECT_TRUE(blue[0] == 0 && blue[1] == 0 && blue[2] > 0) << group;
    EXPECT_TRUE(red[0] > 0 && red[1] == 0 && red[2] == 0) << group;
    EXPECT_TRUE(brown[0] > brown[1] && brown[1] > 0 && brown[2] == 0) << group;
    if (group > 1) {
      EXPECT_GE(blue[2], entry((group - 1) * 16 + 1)[2]) << group;
    }
  }
  EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](uint8_t c) { return c <= 63; }));
}

TEST_F(PaletteTest, SetDefaultPaletteLoadsIt) {
  video::SetDefaultPalette();
  EXPECT_TRUE(std::equal(video::DefaultPalette.begin(), video::DefaultPalette.end(),
                         platform::Dac()));
}

// Palette files: whole, short, longer than asked, missing, and counts past
// the 256 entries a palette has.
TEST(ReadPalette, ResultCodesAndWhatIsStored) {
  struct Case {
    const char* what;
    int fileBytes;  // -1: no file
    uint16_t n;
    uint16_t result;
    int entriesRead;
  };
  const Case cases[] = {
      {"whole file, 256 entries", 768, 256, 0, 256},
      {"whole file, 255 entries", 768, 255, 0, 255},
      {"300-byte file, 256 entries", 300, 256, 100, 100},
      {"missing file", -1, 256, 103, 0},
      {"empty file", 0, 1, 100, 0},
      {"no entries asked", 768, 0, 0, 0},
      {"more entries than a palette has", 3000, 1000, 0, 256},
      {"more entries than a palette has, short file", 600, 65535, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes(c.fileBytes > 0 ? size_t(c.fileBytes) : 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 61 + 1);
    TempFile file(bytes, "colours.pal");
    // The palette between guards: nothing may be written beside it.
    struct {
      uint8_t before[32];
      video::Palette palette;
      uint8_t after[32];
    } area;
    std::memset(&area, 0xEE, sizeof area);
    const std::string name = c.fileBytes < 0 ? file.Missing() : file.path();
    EXPECT_EQ(video::ReadPalette(name, area.palette, c.n), c.result);
    for (int i = 0; i < 768; ++i)
      ASSERT_EQ(area.palette[i], i < c.entriesRead * 3 ? bytes[i] : 0xEE) << "byte " << i;
    EXPECT_TRUE(std::all_of(std::begin(area.before), std::end(area.before),
                            [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(std::begin(area.after), std::end(area.after),
                            [](uint8_t b) { return b == 0xEE; }));
  }
}

// A fade of s steps shows source * k div s for every k, one DAC load at each
// of s + 1 retraces.
TEST_F(PaletteTest, FadesStepThroughEveryLevel) {
  struct Case {
    const char* what;
    int form;  // 0 FadeOut with FadeBuffer, 1 FadeOut, 2 FadeIn
    uint16_t steps;
  };
  const Case cases[] = {{"terrain's fade-out", 0, 40},   {"one step out", 0, 1},
                        {"shapefind's fade-out", 1, 50}, {"shapefind's fade-in", 2, 50},
                        {"one step in", 2, 1},           {"two steps in", 2, 2}};
  video::Palette source = Ramp();
  source[3 * 1 + 2] = 42;
  source[0] = 63;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events.clear();
    const uint64_t retraces = platform::testing::RetraceCount();
    const uint64_t loads = platform::testing::DacLoads();
    video::Palette work;
    work.fill(0x55);
    if (c.form == 0)
      video::FadeOut(c.steps, source);
    else if (c.form == 1)
      video::FadeOut(c.steps, work, source);
    else
      video::FadeIn(c.steps, work, source);
    EXPECT_EQ(platform::testing::RetraceCount() - retraces, c.steps + 1u);
    EXPECT_EQ(platform::testing::DacLoads() - loads, c.steps + 1u);
    const std::vector<video::Palette> shown = Loads();
    ASSERT_EQ(shown.size(), c.steps + 1u);
    int wrong = 0;
    for (int frame = 0; frame <= c.steps; ++frame) {
      const int k = c.form == 2 ? frame : c.steps - frame;
      for (int i = 0; i < 768; ++i)
        wrong += shown[frame][i] != source[i] * k / c.steps;
    }
    EXPECT_EQ(wrong, 0);
    const video::Palette& end = c.form == 0 ? video::FadeBuffer : work;
    EXPECT_EQ(end, c.form == 2 ? source : video::Palette{});
  }
}

// The values the Parts name: 63 * k div 40 for terrain's fade, and the blue
// of entry 1 in shapefind's fade-in.
TEST_F(PaletteTest, FadeLevelsOfNamedComponents) {
  video::Palette source{};
  source[0] = 63;
  source[5] = 42;
  video::FadeOut(40, source);
  std::vector<int> reds;
  for (const auto& p : Loads()) reds.push_back(p[0]);
  ASSERT_EQ(reds.size(), 41u);
  EXPECT_EQ(std::vector<int>(reds.begin(), reds.begin() + 6),
            (std::vector<int>{63, 61, 59, 58, 56, 55}));
  EXPECT_EQ(reds.back(), 0);
  events.clear();
  video::Palette work{};
  video::FadeIn(50, work, source);
  const auto shown = Loads();
  EXPECT_EQ(shown[1][5], 0);   // 42 * 1 div 50
  EXPECT_EQ(shown[25][5], 21);
  EXPECT_EQ(work, source);
}

TEST_F(PaletteTest, FadeWithWorkAndSourceInOnePalette) {
  // shapefind fades FadeBuffer in and later out again from itself.
  video::Palette target = Ramp();
  video::FadeBuffer.fill(0);
  video::FadeIn(4, video::FadeBuffer, target);
  EXPECT_EQ(video::FadeBuffer, target);
  events.clear();
  video::FadeOut(4, video::FadeBuffer, video::FadeBuffer);
  const auto shown = Loads();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], target);
  EXPECT_EQ(shown[2][63], 63 * 2 / 4);
  EXPECT_EQ(shown[4], video::Palette{});
}

TEST_F(PaletteTest, FadeOfNoStepsShowsItsEndOnce) {
  const video::Palette source = Ramp();
  video::Palette work{};
  video::FadeIn(0, work, source);
  EXPECT_EQ(work, source);
  video::FadeOut(0, work, source);
  EXPECT_EQ(work, video::Palette{});
  const auto shown = Loads();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], source);
  EXPECT_EQ(shown[1], video::Palette{});
}

TEST_F(PaletteTest, FadesTakeVirtualTimeOnly) {
  const double before = platform::testing::VirtualMs();
  video::FadeOut(40, Ramp());
  // 41 retraces of the 70.086 Hz display.
  EXPECT_NEAR(platform::testing::VirtualMs() - before, 41 * 1000 / 70.086, 1000 / 70.086);
}

// RotatePalette on numbered entries: entry i holds (i, i, i) before; the
// run lists what its entries hold after, every other entry keeps its own.
TEST(RotatePalette, MovesTheRunOnePlace) {
  struct Case {
    const char* what;
    uint8_t first;
    uint16_t count;
    bool up;
    std::vector<int> run;  // entries first, first + 1, ... after the call
  };
  const std::vector<Case> cases = {
      {"terrain's cycle", 5, 15, true, {19, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"down", 5, 15, false, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 5}},
      {"cut at the end of the palette", 250, 10, true, {255, 250, 251, 252, 253, 254}},
      {"cut at the end, down", 250, 10, false, {251, 252, 253, 254, 255, 250}},
      {"ending just before the last entry", 250, 5, true, {254, 250, 251, 252, 253}},
      {"the last two entries", 254, 2, true, {255, 254}},
      {"from entry 0, down", 0, 3, false, {1, 2, 0}},
      {"one entry", 7, 1, true, {7}},
      {"no entries", 7, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    video::Palette p;
    for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = static_cast<uint8_t>(i);
    video::RotatePalette(p, c.first, c.count, c.up);
    for (int i = 0; i < 256; ++i) {
      const bool inRun = i >= c.first && i < c.first + static_cast<int>(c.run.size());
      const int want = inRun ? c.run[i - c.first] : i;
      ASSERT_EQ(p[i * 3], want) << "entry " << i;
      ASSERT_EQ(p[i * 3 + 1], want) << "entry " << i;
      ASSERT_EQ(p[i * 3 + 2], want) << "entry " << i;
    }
  }
}

}  // namespace
