// A paced program in a real window: enters the 320 x 200 mode and completes
// frames for PACED_SECONDS seconds (10 unless set), then reports the frame
// rate it held and the share of one core it used (getrusage: user and system
// time over wall time). Runs on the display named in DISPLAY, or on a
// private Xvfb when none is set. Takes every platform option (--pace=N,
// --square-pixels, ...).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../tests/window/xvfb.h"
#include "platform.h"

namespace {

// Lives until exit, so the server outlasts the program's window.
xvfb::Server server;

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

void Body() {
  double seconds = 10;
  if (const char* s = std::getenv("PACED_SECONDS")) seconds = std::atof(s);
  platform::SetVideoMode(platform::kGraphicsMode);
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>((i / 3) % 64);
  platform::SetDac(palette);

  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  long frames = 0;
  uint8_t* screen = platform::ScreenFrame();
  while (elapsed < seconds) {
    // A moving column, so that each frame differs from the last.
    int x = static_cast<int>(frames % platform::kScreenWidth);
    for (int y = 0; y < platform::kScreenHeight; ++y) {
      screen[y * platform::kScreenWidth + x] = static_cast<uint8_t>(frames);
    }
    platform::FrameComplete();
    ++frames;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  double user = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  double system = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  platform::SetVideoMode(platform::kTextMode);
  std::printf("%ld frames in %.2f s: %.2f frames a second; %.1f%% of one core (user %.2f s, system %.2f s)\n",
              frames, elapsed, frames / elapsed, 100.0 * (user + system) / elapsed, user, system);
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  for (int i = 1; i < argc; ++i) headless = headless || std::strcmp(argv[i], "--headless") == 0;
  const char* display = std::getenv("DISPLAY");
  if (!headless && (display == nullptr || *display == '\0') && !server.Start()) {
    std::fprintf(stderr, "paced_frames: %s\n", server.error().c_str());
    return 1;
  }
  return platform::Run(argc, argv, "paced_frames", Body);
}
