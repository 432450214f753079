// One terrain frame (terrain::RunFrame: controls, scroller, render, the
// copy to the screen) at the start settings, scroller on, headless, per
// display mode with jitter on and off, each timed in alternation with a
// floor in the same run (bench::Alternate, the median of per-round ratios):
// - BM_Frame: a memcpy of 4 x 64000 bytes (goal for mode 1 with jitter: at
//   most 4 times);
// - BM_FrameVsFairFloor: the frame's own page moves (two page copies for
//   the scroller, the clear, the copy to the screen) plus exactly the row
//   copies the frame makes, recorded once from the renderer in the set-up
//   and replayed with plain fixed-size copies (goal: at most 2 times, for
//   every mode and strip width).
// That frames allocate nothing is checked by the unit tests.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "alternate.h"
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

// Pages the floors move, apart from the program's own.
struct FloorPages {
  std::vector<uint8_t> from = std::vector<uint8_t>(4 * kPage, 1);
  std::vector<uint8_t> to = std::vector<uint8_t>(4 * kPage, 0);
};
FloorPages& Pages() {
  static FloorPages pages;
  return pages;
}

void CopyFourPages() {
  FloorPages& p = Pages();
  for (std::size_t i = 0; i < 4; ++i) {
    std::memcpy(p.to.data() + i * kPage, p.from.data() + i * kPage, kPage);
  }
  benchmark::DoNotOptimize(p.to.data());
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
  terrain::StartModules(terrain::Start::kHeadless);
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

void SetSettings(uint8_t mode, uint8_t jitter, uint8_t stripWidth) {
  terrain::DisplayMode = mode;
  terrain::Jitter = jitter;
  terrain::StripWidth = stripWidth;
}

void RestoreSettings() { SetSettings(1, 1, 3); }

void BM_Frame(benchmark::State& state) {
  SetUpScene();
  SetSettings(static_cast<uint8_t>(state.range(0)),
              static_cast<uint8_t>(state.range(1)), 3);
  bench::Alternate(
      state, 0,
      [](int) {
        terrain::RunFrame();
        benchmark::DoNotOptimize(video::PageTable[1]);
      },
      [](int) { CopyFourPages(); }, "memcpy of 4 x 64000 bytes");
  RestoreSettings();
}
// Jitter is on at the start; off shows what the random source costs.
BENCHMARK(BM_Frame)
    ->ArgsProduct({{1, 2, 3, 4, 5}, {1, 0}})
    ->ArgNames({"mode", "jitter"});

// The fair floor of one frame: its row copies as the renderer made them in
// one recorded frame, each a plain copy of a fixed width, and its page
// moves.
struct FairFloor {
  std::vector<terrain::RowCopy> stripRows;  // rows of the strip width
  std::vector<terrain::RowCopy> otherRows;  // cut runs, the viewfinder
  int width = 0;
  std::vector<uint8_t> colour = std::vector<uint8_t>(kPage);
  std::vector<uint8_t> frame = std::vector<uint8_t>(kPage);

  template <int W>
  void CopyStripRows() {
    const uint8_t* from = colour.data();
    uint8_t* to = frame.data();
    for (const terrain::RowCopy& r : stripRows) std::memcpy(to + r.to, from + r.from, W);
  }

  void Replay() {
    FloorPages& p = Pages();
    std::memcpy(p.to.data(), p.from.data(), kPage);                  // scroller
    std::memcpy(p.to.data() + kPage, p.from.data() + kPage, kPage);  // scroller
    std::memset(frame.data(), 0, kPage);                             // the clear
    switch (width) {
      case 1: CopyStripRows<1>(); break;
      case 2: CopyStripRows<2>(); break;
      case 3: CopyStripRows<3>(); break;
      case 4: CopyStripRows<4>(); break;
      case 5: CopyStripRows<5>(); break;
      case 6: CopyStripRows<6>(); break;
      case 7: CopyStripRows<7>(); break;
      case 8: CopyStripRows<8>(); break;
      default:
        for (const terrain::RowCopy& r : stripRows) {
          std::memcpy(frame.data() + r.to, colour.data() + r.from,
                      static_cast<std::size_t>(width));
        }
    }
    for (const terrain::RowCopy& r : otherRows) {
      std::memcpy(frame.data() + r.to, colour.data() + r.from,
                  static_cast<std::size_t>(r.width));
    }
    std::memcpy(p.to.data() + 2 * kPage, frame.data(), kPage);  // to the screen
    benchmark::DoNotOptimize(p.to.data());
    benchmark::DoNotOptimize(frame.data());
  }
};

// Records the row copies of one frame at the current settings.
FairFloor RecordFrame() {
  FairFloor floor;
  floor.width = terrain::StripWidth;
  std::vector<terrain::RowCopy> rows;
  terrain::RecordRowCopies = &rows;
  terrain::RunFrame();
  terrain::RecordRowCopies = nullptr;
  for (const terrain::RowCopy& r : rows) {
    (r.width == floor.width ? floor.stripRows : floor.otherRows).push_back(r);
  }
  std::memcpy(floor.colour.data(), video::PageTable[3], kPage);
  return floor;
}

void BM_FrameVsFairFloor(benchmark::State& state) {
  SetUpScene();
  SetSettings(static_cast<uint8_t>(state.range(0)),
              static_cast<uint8_t>(state.range(1)),
              static_cast<uint8_t>(state.range(2)));
  FairFloor floor = RecordFrame();
  bench::Alternate(
      state, 0,
      [](int) {
        terrain::RunFrame();
        benchmark::DoNotOptimize(video::PageTable[1]);
      },
      [&](int) { floor.Replay(); },
      "the frame's page moves and its own row copies, replayed");
  state.counters["row_copies"] =
      static_cast<double>(floor.stripRows.size() + floor.otherRows.size());
  RestoreSettings();
}
BENCHMARK(BM_FrameVsFairFloor)
    ->ArgsProduct({{1, 2, 3, 4, 5}, {1, 0}, {3}})
    ->ArgsProduct({{1}, {1}, {1, 2, 4, 5, 6, 8, 12}})
    ->ArgNames({"mode", "jitter", "width"});

}  // namespace

BENCHMARK_MAIN();
