// The video core's block moves beside the C library's, and its drawing
// operations as pixels per second. Each ratio is measured against its floor
// in the same run: every iteration times the operation and the floor over
// the same work, one after the other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "alternate.h"
#include "platform.h"
#include "testing.h"
#include "video.h"

// Every allocation through operator new is counted, so that a drawing
// operation that allocates shows in its counters.
namespace {
size_t allocations = 0;
}
[[gnu::noinline]] void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

void StartVideo() {
  platform::testing::Reset();
  video::VideoInit();
  video::InitGraphics(4);
}

// Times op and floor in alternation (bench::Alternate: `reps` calls of
// each per round, the median of the per-round ratios), and counts what the
// operation allocates.
template <typename Op, typename Floor>
void Compare(benchmark::State& state, int reps, Op op, Floor floor) {
  size_t opAllocations = 0;
  const int32_t memBefore = platform::MemAvail();
  bench::Alternate(
      state, reps,
      [&](int i) {
        const size_t before = allocations;
        op(i);
        opAllocations += allocations - before;
      },
      floor, "the same bytes moved by memcpy, memset or a plain inline copy");
  const double heapTaken = memBefore - platform::MemAvail();
  state.counters["allocations"] = static_cast<double>(opAllocations);
  state.counters["heap_taken"] = heapTaken;
}

void BM_CopyPageVsMemcpy(benchmark::State& state) {
  StartVideo();
  uint8_t* a = video::PageTable[3];
  uint8_t* b = video::PageTable[2];
  std::memset(a, 5, 64000);
  Compare(state, 16, [](int) { video::CopyPage(3, 2); },
          [&](int) {
            std::memcpy(b, a, 64000);
            benchmark::DoNotOptimize(b);
          });
  video::CloseGraphics();
}
BENCHMARK(BM_CopyPageVsMemcpy);

void BM_ClearActivePageVsMemset(benchmark::State& state) {
  StartVideo();
  video::SetActivePage(2);
  uint8_t* b = video::PageTable[2];
  Compare(state, 16, [](int i) { video::ClearActivePage(static_cast<uint8_t>(i)); },
          [&](int i) {
            std::memset(b, i, 64000);
            benchmark::DoNotOptimize(b);
          });
  video::CloseGraphics();
}
BENCHMARK(BM_ClearActivePageVsMemset);

// Places like the terrain renderer's: 3-byte runs of one row of the colour
// page copied into the frame page, all inside both pages so that the floor
// may copy without a test.
struct Run {
  int16_t x, y, destX, destY;
};
std::vector<Run> TerrainRuns(int count) {
  std::vector<Run> runs;
  uint32_t seed = 12345;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int16_t>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (int i = 0; i < count; ++i) runs.push_back({next(317), next(200), next(317), next(200)});
  return runs;
}

void BM_CopyRectToRunsVsInlineCopy(benchmark::State& state) {
  StartVideo();
  const uint8_t* colour = video::PageTable[3];
  uint8_t* frame = video::PageTable[2];
  const std::vector<Run> runs = TerrainRuns(4096);
  Compare(
      state, 4096,
      [&](int i) {
        const Run& r = runs[static_cast<size_t>(i)];
        video::CopyRectTo(r.x, r.y, static_cast<int16_t>(r.x + 2), r.y, r.destX, r.destY,
                          colour, frame);
      },
      [&](int i) {
        const Run& r = runs[static_cast<size_t>(i)];
        const uint8_t* from = colour + r.y * 320 + r.x;
        uint8_t* to = frame + r.destY * 320 + r.destX;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        benchmark::DoNotOptimize(to);
      });
  video::CloseGraphics();
}
BENCHMARK(BM_CopyRectToRunsVsInlineCopy);

// Runs that reach past the pages' edges, as the renderer's outer columns
// give them: the clipping path, reported as time per run.
void BM_CopyRectToRunsAtTheEdges(benchmark::State& state) {
  StartVideo();
  const uint8_t* colour = video::PageTable[3];
  uint8_t* frame = video::PageTable[2];
  std::vector<Run> runs = TerrainRuns(4096);
  for (size_t i = 0; i < runs.size(); ++i) {
    Run& r = runs[i];
    if (i % 2) r.x = static_cast<int16_t>(r.x % 4 - 2);            // past the left
    else r.destX = static_cast<int16_t>(318 + r.destX % 4);        // past the right
  }
  size_t i = 0;
  const size_t before = allocations;
  for (auto _ : state) {
    const Run& r = runs[i++ & 4095];
    video::CopyRectTo(r.x, r.y, static_cast<int16_t>(r.x + 2), r.y, r.destX, r.destY, colour,
                      frame);
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(allocations - before);
  video::CloseGraphics();
}
BENCHMARK(BM_CopyRectToRunsAtTheEdges);

// Operations reported as pixels written per second.
template <typename Op>
void PixelRate(benchmark::State& state, double pixelsPerCall, Op op) {
  const size_t before = allocations;
  const int32_t memBefore = platform::MemAvail();
  int i = 0;
  for (auto _ : state) {
    op(i++);
    benchmark::ClobberMemory();
  }
  const double opAllocations = static_cast<double>(allocations - before);
  const double heapTaken = memBefore - platform::MemAvail();
  state.counters["pixels_per_second"] = benchmark::Counter(
      pixelsPerCall * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocations"] = opAllocations;
  state.counters["heap_taken"] = heapTaken;
}

void BM_DrawLine(benchmark::State& state) {
  StartVideo();
  video::SetActivePage(2);
  // Lines of 200 pixels of every slope class: x-major, y-major, both
  // directions.
  const int16_t lines[][4] = {{10, 10, 209, 60},  {10, 190, 209, 140},
                              {50, 0, 100, 199},  {300, 0, 250, 199}};
  PixelRate(state, 200, [&](int i) {
    const int16_t* l = lines[i & 3];
    video::DrawLine(l[0], l[1], l[2], l[3], static_cast<uint8_t>(i));
  });
  video::CloseGraphics();
}
BENCHMARK(BM_DrawLine);

std::vector<uint8_t> MakeSprite(uint16_t w, uint16_t h) {
  std::vector<uint8_t> bytes(4 + size_t{w} * h);
  bytes[0] = static_cast<uint8_t>(w);
  bytes[1] = static_cast<uint8_t>(w >> 8);
  bytes[2] = static_cast<uint8_t>(h);
  bytes[3] = static_cast<uint8_t>(h >> 8);
  for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 7);  // some 0s
  return bytes;
}

void BM_DrawSprite(benchmark::State& state) {
  StartVideo();
  video::SetActivePage(2);
  auto bytes = MakeSprite(32, 32);
  const auto* sprite = reinterpret_cast<const video::Sprite*>(bytes.data());
  PixelRate(state, 32 * 32, [&](int i) {
    video::DrawSprite(static_cast<int16_t>(i % 288), static_cast<int16_t>(i % 168), sprite,
                      false);
  });
  video::CloseGraphics();
}
BENCHMARK(BM_DrawSprite);

void BM_ScaleSprite(benchmark::State& state) {
  StartVideo();
  const auto size = static_cast<uint16_t>(state.range(0));
  auto bytes = MakeSprite(32, 32);
  const auto* source = reinterpret_cast<const video::Sprite*>(bytes.data());
  std::vector<uint8_t> destination(video::SpriteSize(200, 200));
  auto* out = reinterpret_cast<video::Sprite*>(destination.data());
  PixelRate(state, static_cast<double>(size) * size, [&](int) {
    video::ScaleSprite(source, out, size, size, static_cast<uint32_t>(destination.size()));
  });
  video::CloseGraphics();
}
BENCHMARK(BM_ScaleSprite)->Arg(16)->Arg(64)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
