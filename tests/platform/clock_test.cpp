// The headless display's clock and frame counting.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform.h"
#include "testing.h"

namespace {

namespace pt = platform::testing;

TEST(HeadlessClock, FortyStepFadeTakesFortyOneRetracesOfVirtualTime) {
  pt::Reset();
  auto wallStart = std::chrono::steady_clock::now();
  uint8_t palette[768] = {};
  for (int step = 0; step <= 40; ++step) {
    platform::WaitRetrace();
    platform::SetDac(palette);
  }
  double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_NEAR(pt::VirtualMs(), 41 * 1000.0 / 70.086, 1e-6);  // 585.0 ms
  EXPECT_LT(wallMs, 100.0);  // no wall time is spent waiting
  EXPECT_EQ(pt::RetraceCount(), 41u);
  EXPECT_EQ(pt::FrameCount(), 41u);
  EXPECT_EQ(pt::DacLoads(), 41u);
}

TEST(HeadlessClock, RetraceWaitsForTheNextTickNotAWholePeriod) {
  pt::Reset();
  const double period = 1000.0 / 70.086;
  platform::Delay(20);  // between ticks 1 and 2
  EXPECT_DOUBLE_EQ(pt::VirtualMs(), 20.0);
  platform::WaitRetrace();
  EXPECT_NEAR(pt::VirtualMs(), 2 * period, 1e-9);
  platform::WaitRetrace();  // exactly on a tick: the next one
  EXPECT_NEAR(pt::VirtualMs(), 3 * period, 1e-9);
}

TEST(HeadlessClock, EveryKindOfFrameEventCounts) {
  pt::Reset();
  platform::FrameComplete();  // unpaced headless: no time passes
  EXPECT_DOUBLE_EQ(pt::VirtualMs(), 0.0);
  platform::Delay(250);
  platform::WaitRetrace();
  EXPECT_EQ(pt::FrameCount(), 3u);
  EXPECT_EQ(pt::RetraceCount(), 1u);
  EXPECT_NEAR(pt::VirtualMs(), 18 * 1000.0 / 70.086, 1e-9);
}

TEST(Display, ModesScreenAndDac) {
  pt::Reset();
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kTextMode);
  platform::ScreenFrame()[123] = 9;  // page 1 is memory in text mode too
  platform::SetVideoMode(platform::kGraphicsMode);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kGraphicsMode);
  EXPECT_EQ(platform::ScreenFrame()[123], 0);  // entering the mode clears it
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
  platform::SetDac(palette);
  EXPECT_EQ(std::memcmp(platform::Dac(), palette, 768), 0);
  platform::SetVideoMode(platform::kTextMode);
  EXPECT_EQ(platform::CurrentVideoMode(), platform::kTextMode);
}

}  // namespace
