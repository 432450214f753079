// One frame of sprites3d and of pointcloud on the headless machine, timed
// in alternation with a plain memcpy of the bytes the frame has to move
// (bench::Alternate: the median of per-round ratios, counter ratio). pointcloud's per-point work (turn, project, test, draw) is
// measured on its own as well, in points per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "alternate.h"
#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "pointcloud.h"
#include "sprites3d.h"
#include "testing.h"
#include "video.h"

namespace {

void StartModules() {
  std::filesystem::current_path(DEMOS_DATA_DIR);
  platform::testing::Reset();
  exitchain::ExitChainInit();
  video::VideoInit();
  keyboard::KeyboardInit();
  math3d::BuildTrigTables();
  font::FontInit();
}

void RunExitProcedures() {
  while (platform::ExitProc != nullptr) {
    platform::ExitProcedure p = platform::ExitProc;
    platform::ExitProc = nullptr;
    p();
  }
}

// The bytes a sprites3d frame moves: background to work page, work page to
// screen.
void TwoPageMemcpy() {
  static std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
  std::memcpy(b.data(), a.data(), 64000);
  std::memcpy(c.data(), b.data(), 64000);
  benchmark::DoNotOptimize(c.data());
}

// The bytes a pointcloud frame moves: the 301 x 181 window twice.
void TwoWindowMemcpy() {
  static std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
  for (int y = 10; y <= 190; ++y) {
    std::memcpy(b.data() + y * 320 + 10, a.data() + y * 320 + 10, 301);
  }
  for (int y = 10; y <= 190; ++y) {
    std::memcpy(c.data() + y * 320 + 10, b.data() + y * 320 + 10, 301);
  }
  benchmark::DoNotOptimize(c.data());
}

void BM_Sprites3dFrame(benchmark::State& state) {
  StartModules();
  sprites3d::SetUpScene();
  sprites3d::CreateObjects();
  math3d::EyeZ = 300;
  sprites3d::ObjectZ = 135;  // the largest sprites
  sprites3d::ObjectAngle = 0;
  bench::Alternate(
      state, 0,
      [](int) {
        sprites3d::HandleKeys();
        sprites3d::DrawFrame();
        video::CopyPage(2, 1);
        sprites3d::ObjectAngle =
            static_cast<int16_t>((sprites3d::ObjectAngle + 1) & 0xFF);
      },
      [](int) { TwoPageMemcpy(); }, "memcpy of the bytes the frame moves");
  RunExitProcedures();
}
BENCHMARK(BM_Sprites3dFrame);

void BM_PointcloudFrame(benchmark::State& state) {
  StartModules();
  pointcloud::SetUpScene();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  math3d::EyeZ = 300;
  pointcloud::ObjectAngle = 0;
  bench::Alternate(
      state, 0,
      [](int) {
        pointcloud::HandleKeys();
        pointcloud::DrawFrame();
        video::CopyRect(10, 10, 310, 190, video::PageTable[2],
                        video::PageTable[1]);
        pointcloud::ObjectAngle =
            static_cast<int16_t>((pointcloud::ObjectAngle + 1) & 0xFF);
      },
      [](int) { TwoWindowMemcpy(); }, "memcpy of the bytes the frame moves");
  RunExitProcedures();
}
BENCHMARK(BM_PointcloudFrame);

// The per-point work alone: every point turned, projected, tested and its
// ship drawn, over all turns of the cloud.
void BM_PointcloudPoints(benchmark::State& state) {
  StartModules();
  pointcloud::SetUpScene();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  math3d::EyeZ = 300;
  int64_t points = 0;
  for (auto* n = pointcloud::Objects.head; n != nullptr; n = n->next) ++points;
  video::SetActivePage(2);
  for (auto _ : state) {
    pointcloud::DrawPoints();
    pointcloud::ObjectAngle = static_cast<int16_t>((pointcloud::ObjectAngle + 1) & 0xFF);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["points"] = static_cast<double>(points);
  RunExitProcedures();
}
BENCHMARK(BM_PointcloudPoints);

}  // namespace

BENCHMARK_MAIN();
