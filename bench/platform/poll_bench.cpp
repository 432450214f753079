// What a key-table read costs the program: Poll() does the host's work on
// a few calls only, so that a search reading keys at every compared pixel
// stays fast.
#include <benchmark/benchmark.h>

#include "platform.h"
#include "testing.h"

namespace {

void NoHandler(uint8_t) {}

// Headless, nothing scripted: a counter and, every few hundred calls, the
// service.
void BM_Poll(benchmark::State& state) {
  platform::testing::Reset();
  platform::SetScanCodeHandler(NoHandler);
  for (auto _ : state) platform::Poll();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Poll);

// A script waiting a long count of polls: the service comes only when the
// count is reached, not on every call.
void BM_PollScriptWaitingPolls(benchmark::State& state) {
  platform::testing::Reset();
  platform::testing::LoadScript("wait 4000000000 polls\npress A");
  platform::SetScanCodeHandler(NoHandler);
  for (auto _ : state) platform::Poll();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PollScriptWaitingPolls);

// A frame event headless, unpaced: what the frame loop pays per frame.
void BM_FrameComplete(benchmark::State& state) {
  platform::testing::Reset();
  platform::SetVideoMode(platform::kGraphicsMode);
  for (auto _ : state) platform::FrameComplete();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameComplete);

}  // namespace

BENCHMARK_MAIN();
