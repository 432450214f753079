// terrain on the generated scenes: in every display mode, averaged over
// view positions spread over the whole wrap, at most 1 % of the ground is
// black left between the strips. One case per scene and mode.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "groundgaps.h"
#include "vgafiles.h"

namespace {

struct Case {
  int scene;
  int mode;
};

class GroundGaps : public ::testing::TestWithParam<Case> {};

TEST_P(GroundGaps, AtMostOnePercentOfTheGroundIsBlack) {
  const Case c = GetParam();
  const groundgaps::Share s =
      groundgaps::Measure(DEMOS_DATA_DIR, c.scene, c.mode, groundgaps::SpreadPositions(256));
  EXPECT_LE(s.mean, 1.0) << "worst at scroll (" << s.worstAt.x << ", " << s.worstAt.y << "): " << s.worst << " %";
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (int scene = 1; scene <= 6; ++scene)
    for (int mode = 1; mode <= 5; ++mode) cases.push_back({scene, mode});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenes, GroundGaps, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return "scene" + std::to_string(info.param.scene) + "_mode" + std::to_string(info.param.mode);
                         });

// The measure itself, on frames made by hand: a gap between two strips
// counts, black above the ground's top or below its bottom does not.
TEST(GroundGapsCount, CountsOnlyBlackBetweenGround) {
  std::vector<uint8_t> frame(64000, 0);
  for (int y = 50; y < 60; ++y) frame[static_cast<size_t>(y * 320 + 10)] = 7;  // ground rows 50..59
  for (int y = 64; y < 70; ++y) frame[static_cast<size_t>(y * 320 + 10)] = 7;  // a gap of 60..63
  for (int y = 100; y < 120; ++y) frame[static_cast<size_t>(y * 320 + 11)] = 9;  // solid
  const groundgaps::Count c = groundgaps::CountFrame(frame.data());
  EXPECT_EQ(c.enclosed, 4);
  EXPECT_EQ(c.extent, 20 + 20);
}

// A scene made to leave gaps is caught: one bar of high ground across the
// view, falling straight back to 0, leaves black under its near edge.
TEST(GroundGapsCount, AFallTowardsTheViewerLeavesBlack) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("groundgaps_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  vgafiles::Picture heights, colours;
  heights.width = colours.width = 320;
  heights.height = colours.height = 200;
  heights.pixels.assign(64000, 0);
  colours.pixels.assign(64000, 40);
  for (int i = 0; i < 256; ++i) colours.palette[static_cast<size_t>(i)] = {100, 100, 100};
  for (int y = 0; y < 200; y += 20)
    for (int x = 0; x < 320; ++x) heights.at(x, y) = 90;
  vgafiles::WriteFileAtomic(dir / "hfbump1.pcx", vgafiles::EncodePcx(heights));
  vgafiles::WriteFileAtomic(dir / "hfcolr1.pcx", vgafiles::EncodePcx(colours));
  const groundgaps::Share s = groundgaps::Measure(dir, 5, 1, groundgaps::SpreadPositions(64));
  std::filesystem::remove_all(dir);
  EXPECT_GT(s.mean, 1.0);
}

}  // namespace
