// One full unpaced search at 5 x 5 over the canyon picture, timed in
// alternation with a floor in the same run (bench::Alternate: the median of
// per-round ratios): the same 60480 x 25 byte pairs compared in a plain
// loop over the same page. Both start from the page as it was before the
// search (one 64000-byte copy each, as the search draws its indicator and
// mark). Goal: at most 2 times. Counters: ratio, key_reads (per search).
//
// The picture and sheet are read from the generated data folder; without
// them a picture of the same kind (smooth bands with noise, a 16 x 16
// template copied from it) stands in.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "alternate.h"
#include "pcx.h"
#include "platform.h"
#include "shapefind.h"
#include "testing.h"
#include "video.h"

#ifndef SHAPEFIND_DATA_DIR
#define SHAPEFIND_DATA_DIR "."
#endif

namespace {


// The page and template the searches run on, set up once.
struct Scene {
  std::vector<uint8_t> page;           // page 1 before the search
  std::vector<uint16_t> spriteWords;   // fallback template (and mark)
  bool generated = false;              // true: the generated data files
};

void FillStandIn(uint8_t* screen, Scene& scene) {
  uint32_t seed = 12345;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int band = (x / 7 + y / 5 + (x * y) / 900) % 24;
      const int noise = static_cast<int>((seed >> 16) % 3);
      screen[y * 320 + x] = static_cast<uint8_t>(16 + band * 3 + noise);
    }
  }
  // A 16 x 16 piece of the picture as template and mark.
  scene.spriteWords.assign((4 + 16 * 16 + 1) / 2, 0);
  auto* sprite = reinterpret_cast<video::Sprite*>(scene.spriteWords.data());
  sprite->width = 16;
  sprite->height = 16;
  for (int j = 0; j < 16; ++j) {
    std::memcpy(sprite->Pixels() + j * 16, screen + (120 + j) * 320 + 200, 16);
  }
  shapefind::Sheet.fill(nullptr);
  shapefind::Sheet[0] = sprite;
  shapefind::Sheet[2] = sprite;
}

Scene& SharedScene() {
  static Scene scene = [] {
    Scene s;
    platform::testing::Reset(4u << 20);
    shapefind::ModuleStartUp();
    video::InitGraphics(2);
    video::SetActivePage(1);
    uint8_t* screen = video::PageTable[1];
    if (chdir(SHAPEFIND_DATA_DIR) == 0 &&
        access("canyon.pcx", R_OK) == 0 && access("cany77.vsp", R_OK) == 0) {
      pcx::LoadPcx("canyon.pcx");
      video::LoadSpriteSheet("cany77.vsp", shapefind::Sheet);
      s.generated = shapefind::Sheet[2] != nullptr;
    }
    if (!s.generated) FillStandIn(screen, s);
    shapefind::SpriteIndex = 2;
    shapefind::ShowTemplate();
    s.page.assign(screen, screen + platform::kScreenBytes);
    return s;
  }();
  return scene;
}

// The reference amount of work: every pair the search compares, with the
// same clamping, counted in a plain loop over the page bytes.
uint32_t FloorCompare(const uint8_t* page) {
  uint32_t agree = 0;
  for (int x = 0; x < 320; ++x) {
    for (int y = 11; y < 200; ++y) {
      for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
          const int sx = std::min(x + i, 319);
          const int sy = std::min(y + j, 199);
          agree += page[j * 320 + i] == page[sy * 320 + sx];
        }
      }
    }
  }
  return agree;
}

void RestorePage(const Scene& scene) {
  std::copy(scene.page.begin(), scene.page.end(), video::PageTable[1]);
  shapefind::BlockWidth = 5;
  shapefind::BlockHeight = 5;
}

void BM_FullSearch5x5(benchmark::State& state) {
  Scene& scene = SharedScene();
  uint64_t polls = 0;
  bench::Alternate(
      state, 1,
      [&](int) {
        RestorePage(scene);
        const uint64_t before = platform::testing::PollCount();
        shapefind::SearchResult r = shapefind::SearchBestMatch();
        benchmark::DoNotOptimize(r);
        polls = platform::testing::PollCount() - before;
      },
      [&](int) {
        RestorePage(scene);
        uint32_t agree = FloorCompare(video::PageTable[1]);
        benchmark::DoNotOptimize(agree);
      },
      "the same 60480 x 25 pairs compared in a plain loop");
  state.counters["key_reads"] = static_cast<double>(polls);
  state.counters["generated_data"] = scene.generated ? 1 : 0;
}
BENCHMARK(BM_FullSearch5x5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
