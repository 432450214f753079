// Each program's text screen as it waits at its banner, captured headless
// (--capture-exit of a run that ends there), against a reference picture
// made from the text the program should have written, through the font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png_read.h"
#include "program_texts.h"
#include "run_support.h"
#include "textscreen.h"
#include "window.h"

namespace {

namespace ts = platform::textscreen;

struct Banner {
  const char* name;
  const char* program;
  const char* script;  // "" for none: the run ends at the no-input stop
  int status;
  std::string text;    // what the screen shows, as written to it
};

// The answer that is not a number ends the run with error 106; its echo
// scrolls the first line off the screen.
const std::string kTerrainText = std::string(program_texts::kTerrainMenu) + "7x\n";

const Banner kBanners[] = {
    {"terrain", TERRAIN_EXE, "line 7x\n", 106, kTerrainText},
    {"sprites3d", SPRITES3D_EXE, "", 3,
     "\nKeys:\n"
     " ESC          - quit demo\n"
     " Arrow keys   - change viewer's postition\n"
     " A/D          - move object along Z\n"
     " +/-          - rotate object along Z axis\n"
     "\nPress any key."},
    {"shapefind", SHAPEFIND_EXE, "", 3,
     "Welcome to the worlds fastest jigsaw puzzle solver.\n"
     "Shape recognition program demo\n"
     "By Tamberlin\n"
     "press space to search for another object\n"
     "press esc to leave the program\n"},
};

void PrintTo(const Banner& b, std::ostream* os) { *os << b.name; }

class BannerScreen : public testing::TestWithParam<Banner> {};

TEST_P(BannerScreen, IsTheWrittenTextThroughTheFont) {
  const Banner& b = GetParam();
  runsupport::TempFolder folder(std::string("banner-") + b.name);
  std::vector<std::string> args = {"--headless", "--data=" DATA_DIR, "--capture-exit=screen.png"};
  if (*b.script != '\0') {
    runsupport::Run("/bin/sh", {"-c", std::string("printf '") + b.script + "' > keys.txt"}, folder.path());
    args.push_back("--script=keys.txt");
  }
  runsupport::Result r = runsupport::Run(b.program, args, folder.path());
  ASSERT_EQ(r.status, b.status) << r.err;
  probe::Picture got = probe::ReadPng((folder.path() / "screen.png").string());
  ASSERT_TRUE(got.ok);
  ASSERT_EQ(got.width, ts::kWidth);
  ASSERT_EQ(got.height, ts::kHeight);
  ASSERT_EQ(got.colorType, 3) << "indexed";
  ASSERT_EQ(got.palette.size(), 16u * 3) << "the 16 text colours";
  for (int i = 0; i < 48; ++i) {
    ASSERT_EQ(got.palette[i], platform::window::DacTo8(ts::kPalette[i])) << "palette byte " << i;
  }
  // The reference: the same text on a fresh screen, the cursor shown.
  ts::Screen reference;
  reference.Write(b.text);
  std::vector<uint8_t> want(ts::kWidth * ts::kHeight);
  reference.Render(true, want.data());
  int bad = 0, firstBad = -1;
  for (size_t i = 0; i < want.size(); ++i) {
    if (got.indices[i] != want[i] && bad++ == 0) firstBad = static_cast<int>(i);
  }
  EXPECT_EQ(bad, 0) << "pixels differ, the first at " << firstBad % ts::kWidth << ","
                    << firstBad / ts::kWidth << " (text row " << firstBad / ts::kWidth / 16
                    << ")";
}

INSTANTIATE_TEST_SUITE_P(Programs, BannerScreen, testing::ValuesIn(kBanners),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
