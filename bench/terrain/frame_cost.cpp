// One terrain frame at the start settings (scene 1, scroller on, display
// mode 1, jitter on: the frame terrain_bench measures first) with a plain
// clock, so that the same source runs natively and in the browser build
// (web/bench.html) and the two can be held against each other on one
// machine. Prints the best mean time of a frame over several rounds and,
// as the floor, a copy of the four 64000-byte pages a frame moves, both in
// microseconds, on one line:
//   frame_us=... copy_us=... frames=...
// The data folder is the first argument (default: the current folder).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "font.h"
#include "math3d.h"
#include "platform.h"
#include "scroller.h"
#include "terrain.h"
#include "testing.h"
#include "video.h"

namespace {

double NowUs() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The best of rounds means of reps calls of work, in microseconds.
template <typename Work>
double BestMeanUs(int rounds, int reps, Work work) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double start = NowUs();
    for (int i = 0; i < reps; ++i) work();
    best = std::min(best, (NowUs() - start) / reps);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  if (argc > 1) std::filesystem::current_path(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "frame_cost: cannot use data folder '%s': %s\n", argv[1],
                 ec.message().c_str());
    return 2;
  }
  platform::testing::Reset();
  terrain::StartModules(terrain::Start::kHeadless);
  terrain::Scene = 1;
  terrain::LoadScene();
  terrain::DisplayMode = 1;
  terrain::Jitter = 1;

  const int reps = 50;
  const double frameUs = BestMeanUs(20, reps, [] { terrain::RunFrame(); });
  std::vector<uint8_t> from(4 * 64000, 1), to(4 * 64000, 0);
  volatile uint8_t sink = 0;
  const double copyUs = BestMeanUs(20, reps, [&] {
    for (int p = 0; p < 4; ++p) std::memcpy(to.data() + p * 64000, from.data() + p * 64000, 64000);
    sink = sink + to[static_cast<size_t>(sink) * 997 % to.size()];
  });
  std::printf("frame_us=%.2f copy_us=%.2f frames=%d\n", frameUs, copyUs, 20 * reps);
  return 0;
}
