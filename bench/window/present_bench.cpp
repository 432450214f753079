// The cost of showing one frame, beside a memcpy of 256000 bytes (one
// frame of 32-bit pixels) measured in the same run. The conversion into
// locked texture memory is the CPU's share of a presentation; Upload adds
// the lock and unlock, Present the drawing as well. Runs on the display
// named in DISPLAY, or on a private Xvfb when none is set.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../tests/window/xvfb.h"
#include "platform.h"
#include "testing.h"
#include "window.h"
#include "window_parts.h"

namespace {

namespace window = platform::window;

std::vector<uint8_t> frame(64000);
uint8_t dac[768];

void MakeFrame() {
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 37) % 64);
}

void BM_Memcpy256000(benchmark::State& state) {
  std::vector<uint8_t> from(256000, 1), to(256000);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy256000);

// The conversion alone, into the memory of a locked streaming texture of
// the window's format.
void BM_ConvertIntoLockedTexture(benchmark::State& state) {
  SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 320, 200, SDL_WINDOW_HIDDEN);
  SDL_Renderer* r = w != nullptr ? SDL_CreateRenderer(w, -1, 0) : nullptr;
  SDL_Texture* t = r != nullptr ? SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888,
                                                    SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                : nullptr;
  void* pixels = nullptr;
  int pitch = 0;
  if (t == nullptr || SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) {
    state.SkipWithError(SDL_GetError());
  } else {
    uint32_t colours[256];
    window::BuildColours(dac, colours);
    for (auto _ : state) {
      window::ConvertFrame(frame.data(), 320, 200, colours, pixels, pitch);
      benchmark::ClobberMemory();
    }
    SDL_UnlockTexture(t);
  }
  if (t != nullptr) SDL_DestroyTexture(t);
  if (r != nullptr) SDL_DestroyRenderer(r);
  if (w != nullptr) SDL_DestroyWindow(w);
}
BENCHMARK(BM_ConvertIntoLockedTexture);

// A new palette every frame: the colour table is rebuilt each time, as in a
// fade.
void BM_UploadWithNewPalette(benchmark::State& state) {
  uint8_t fading[768];
  std::memcpy(fading, dac, sizeof fading);
  for (auto _ : state) {
    fading[0] = static_cast<uint8_t>((fading[0] + 1) & 63);
    window::Upload(platform::Picture{frame.data(), 320, 200, fading, 256});
  }
}
BENCHMARK(BM_UploadWithNewPalette);

// Two frames that differ in every row, taken in turn: the window redoes
// only the rows that changed, and here that is all of them.
std::vector<uint8_t> Other() {
  std::vector<uint8_t> other(frame);
  for (uint8_t& p : other) p = static_cast<uint8_t>(p + 1);
  return other;
}

void BM_Upload(benchmark::State& state) {
  const std::vector<uint8_t> other = Other();
  bool odd = false;
  for (auto _ : state) {
    window::Upload(platform::Picture{(odd ? other : frame).data(), 320, 200, dac, 256});
    odd = !odd;
  }
}
BENCHMARK(BM_Upload);

void BM_Present(benchmark::State& state) {
  const std::vector<uint8_t> other = Other();
  bool odd = false;
  for (auto _ : state) {
    window::Present(platform::Picture{(odd ? other : frame).data(), 320, 200, dac, 256});
    odd = !odd;
  }
}
BENCHMARK(BM_Present);

// The same picture again: what a still picture costs.
void BM_PresentUnchanged(benchmark::State& state) {
  for (auto _ : state) window::Present(platform::Picture{frame.data(), 320, 200, dac, 256});
}
BENCHMARK(BM_PresentUnchanged);

// The platform's own presentation, one frame of a 70 Hz loop at a time, in
// the text mode against the graphics mode in the same run: rounds of one
// blink cycle (16 frames) of each, alternating, the figure the median of
// the rounds' ratios. A text frame draws only what changed (here the
// cursor, twice a cycle); a graphics frame changes one pixel every frame.
double textVsGraphics = 0;

void BM_TextFrameVsGraphicsFrame(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kCycle = 16;
  const double frameMs = 1000.0 / 70.086;
  std::vector<double> ratios;
  double ms = 0;
  int pixel = 0;
  for (auto _ : state) {
    platform::SetVideoMode(platform::kTextMode);
    platform::ConsoleWrite("Demo->");
    platform::testing::Present(ms);
    auto t0 = Clock::now();
    for (int i = 0; i < kCycle; ++i) platform::testing::Present(ms += frameMs);
    auto t1 = Clock::now();
    platform::SetVideoMode(platform::kGraphicsMode);
    platform::SetDac(dac);
    uint8_t* screen = platform::ScreenFrame();
    std::memcpy(screen, frame.data(), frame.size());
    platform::testing::Present(ms);
    auto t2 = Clock::now();
    for (int i = 0; i < kCycle; ++i) {
      screen[pixel++ % 64000] ^= 1;
      platform::testing::Present(ms += frameMs);
    }
    auto t3 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                     std::chrono::duration<double>(t3 - t2).count());
  }
  std::sort(ratios.begin(), ratios.end());
  textVsGraphics = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  state.counters["text_vs_graphics"] = textVsGraphics;
}
BENCHMARK(BM_TextFrameVsGraphicsFrame)->Iterations(60);

// Collects each benchmark's time per iteration for the closing ratios.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // One figure per benchmark: its single run, or with repetitions the
    // median of them.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string& name = run.run_name.function_name;
      if (!median && medians.count(name) != 0) continue;
      if (median) medians[name] = true;
      ns[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
    }
  }
  std::map<std::string, double> ns;
  std::map<std::string, bool> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  xvfb::Server server;
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == '\0') && !server.Start()) {
    std::fprintf(stderr, "present_bench: %s\n", server.error().c_str());
    return 1;
  }
  MakeFrame();
  if (!window::Open({})) {
    std::fprintf(stderr, "present_bench: cannot open the window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(1));
  if (renderer != nullptr) SDL_GetRendererInfo(renderer, &info);
  std::printf("display %s, renderer %s\n", std::getenv("DISPLAY"),
              info.name != nullptr ? info.name : "?");
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  window::Close();
  double copy = collector.ns["BM_Memcpy256000"];
  if (copy > 0) {
    std::printf("\nper frame, as a multiple of the 256000-byte memcpy (%.1f us):\n", copy / 1000);
    for (const char* name : {"BM_ConvertIntoLockedTexture", "BM_UploadWithNewPalette",
                             "BM_Upload", "BM_Present", "BM_PresentUnchanged"}) {
      auto it = collector.ns.find(name);
      if (it == collector.ns.end()) continue;
      std::printf("  %-28s %8.1f us  %5.2f x%s\n", name + 3, it->second / 1000,
                  it->second / copy,
                  std::strcmp(name, "BM_ConvertIntoLockedTexture") == 0 ? "  (goal: at most 3 x)"
                                                                         : "");
    }
  }
  if (textVsGraphics > 0) {
    std::printf("\ntext-mode frames against graphics frames, presented at 70 Hz: %.2f x\n",
                textVsGraphics);
  }
  benchmark::Shutdown();
  return 0;
}
