// One terrain frame at the start settings, scroller on, per display mode,
// headless, against a plain copy of four pages measured in the same run;
// jitter off as well, for comparison. Counters: frames a second, the frame
// time as a multiple of the copy time (vs_copy; the aim is 4 or less in
// modes 1 to 4). That frames allocate nothing is checked by the unit tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "scroller.h"
#include "terrain.h"
#include "testing.h"
#include "video.h"

namespace {

constexpr std::size_t kPage = 64000;

// Seconds for one copy of four 64000-byte pages, the best of several runs.
double CopySeconds() {
  static const double seconds = [] {
    std::vector<uint8_t> from(4 * kPage, 1), to(4 * kPage, 0);
    double best = 1e9;
    for (int round = 0; round < 400; ++round) {
      const int reps = 10;
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) {
        for (int p = 0; p < 4; ++p) {
          std::memcpy(to.data() + p * kPage, from.data() + p * kPage, kPage);
        }
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
      }
      const std::chrono::duration<double> d =
          std::chrono::steady_clock::now() - start;
      best = std::min(best, d.count() / reps);
    }
    return best;
  }();
  return seconds;
}

// Scene 1 from the generated data files; rolling hills made here when the
// files are not there.
void SetUpScene() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  const auto previous = std::filesystem::current_path();
  std::error_code ec;
  std::filesystem::current_path(TERRAIN_DATA_DIR, ec);
  platform::testing::Reset();
  video::VideoInit();
  font::FontInit();
  math3d::BuildTrigTables();
  scroller::ScrollerInit();
  terrain::Scene = 1;
  terrain::LoadScene();
  std::filesystem::current_path(previous);
  const uint8_t* heights = video::PageTable[6];
  if (std::any_of(heights, heights + kPage, [](uint8_t h) { return h != 0; })) {
    return;
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const double h = 128 + 40 * std::sin(x / 25.0) * std::cos(y / 20.0);
      const auto height = static_cast<uint8_t>(std::clamp(h, 0.0, 255.0));
      video::PageTable[6][y * 320 + x] = height;
      video::PageTable[5][y * 320 + x] = static_cast<uint8_t>(16 + height / 4);
    }
  }
}

void BM_Frame(benchmark::State& state) {
  SetUpScene();
  terrain::DisplayMode = static_cast<uint8_t>(state.range(0));
  terrain::Jitter = static_cast<uint8_t>(state.range(1));
  for (auto _ : state) {
    terrain::RunFrame();
    benchmark::DoNotOptimize(video::PageTable[1]);
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["vs_copy"] = benchmark::Counter(
      frames * CopySeconds(),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  terrain::DisplayMode = 1;
  terrain::Jitter = 1;
}
// Jitter is on at the start; off shows what the random source costs.
BENCHMARK(BM_Frame)
    ->ArgsProduct({{1, 2, 3, 4, 5}, {1, 0}})
    ->ArgNames({"mode", "jitter"});

void BM_CopyFourPages(benchmark::State& state) {
  std::vector<uint8_t> from(4 * kPage, 1), to(4 * kPage, 0);
  for (auto _ : state) {
    for (int p = 0; p < 4; ++p) {
      std::memcpy(to.data() + p * kPage, from.data() + p * kPage, kPage);
    }
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * kPage);
}
BENCHMARK(BM_CopyFourPages);

}  // namespace

BENCHMARK_MAIN();
