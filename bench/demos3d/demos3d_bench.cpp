// One frame of sprites3d and of pointcloud on the headless machine, next to
// a plain memcpy of the bytes the frame has to move, measured in the same
// run. Counters: fps, and the frame's time as a multiple of the memcpy's
// (x_memcpy). pointcloud's per-point work (turn, project, test, draw) is
// measured on its own as well, in points per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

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

using Clock = std::chrono::steady_clock;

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

// Seconds per call of copy, averaged over enough calls to be steady.
template <typename Copy>
double SecondsPerCopy(Copy copy) {
  constexpr int kCalls = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) {
    copy();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count() / kCalls;
}

// The bytes a sprites3d frame moves: background to work page, work page to
// screen.
double TwoPageMemcpy() {
  static std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
  return SecondsPerCopy([] {
    std::memcpy(b.data(), a.data(), 64000);
    std::memcpy(c.data(), b.data(), 64000);
  });
}

// The bytes a pointcloud frame moves: the 301 x 181 window twice.
double TwoWindowMemcpy() {
  static std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
  return SecondsPerCopy([] {
    for (int y = 10; y <= 190; ++y) {
      std::memcpy(b.data() + y * 320 + 10, a.data() + y * 320 + 10, 301);
    }
    for (int y = 10; y <= 190; ++y) {
      std::memcpy(c.data() + y * 320 + 10, b.data() + y * 320 + 10, 301);
    }
  });
}

void ReportAgainst(benchmark::State& state, double frameSeconds,
                   double memcpySeconds) {
  state.counters["fps"] = 1.0 / frameSeconds;
  state.counters["x_memcpy"] = frameSeconds / memcpySeconds;
}

void BM_Sprites3dFrame(benchmark::State& state) {
  StartModules();
  sprites3d::SetUpScene();
  sprites3d::CreateObjects();
  math3d::EyeZ = 300;
  sprites3d::ObjectZ = 135;  // the largest sprites
  sprites3d::ObjectAngle = 0;
  const double memcpySeconds = TwoPageMemcpy();
  const auto start = Clock::now();
  for (auto _ : state) {
    sprites3d::HandleKeys();
    sprites3d::DrawFrame();
    video::CopyPage(2, 1);
    sprites3d::ObjectAngle = static_cast<int16_t>((sprites3d::ObjectAngle + 1) & 0xFF);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ReportAgainst(state, seconds / static_cast<double>(state.iterations()),
                memcpySeconds);
  RunExitProcedures();
}
BENCHMARK(BM_Sprites3dFrame);

void BM_PointcloudFrame(benchmark::State& state) {
  StartModules();
  pointcloud::SetUpScene();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  math3d::EyeZ = 300;
  pointcloud::ObjectAngle = 0;
  const double memcpySeconds = TwoWindowMemcpy();
  const auto start = Clock::now();
  for (auto _ : state) {
    pointcloud::HandleKeys();
    pointcloud::DrawFrame();
    video::CopyRect(10, 10, 310, 190, video::PageTable[2], video::PageTable[1]);
    pointcloud::ObjectAngle = static_cast<int16_t>((pointcloud::ObjectAngle + 1) & 0xFF);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ReportAgainst(state, seconds / static_cast<double>(state.iterations()),
                memcpySeconds);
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

void BM_MemcpyTwoPages(benchmark::State& state) {
  std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), 64000);
    std::memcpy(c.data(), b.data(), 64000);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyTwoPages);

void BM_MemcpyTwoWindows(benchmark::State& state) {
  std::vector<uint8_t> a(64000, 1), b(64000, 2), c(64000, 3);
  for (auto _ : state) {
    for (int y = 10; y <= 190; ++y) {
      std::memcpy(b.data() + y * 320 + 10, a.data() + y * 320 + 10, 301);
    }
    for (int y = 10; y <= 190; ++y) {
      std::memcpy(c.data() + y * 320 + 10, b.data() + y * 320 + 10, 301);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyTwoWindows);

}  // namespace

BENCHMARK_MAIN();
