// The program the recording tests run: PROBE in the environment chooses
// what it shows.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

uint8_t* Screen() { return platform::ScreenFrame(); }

// Colours 0..6 in stripes across the screen, faded up in 40 steps: one DAC
// load after each of 41 retraces.
void Fade() {
  platform::SetVideoMode(platform::kGraphicsMode);
  for (int i = 0; i < platform::kScreenBytes; ++i) Screen()[i] = static_cast<uint8_t>(i % 7);
  uint8_t palette[768] = {};
  for (int step = 0; step <= 40; ++step) {
    for (int i = 0; i < 7 * 3; ++i) palette[i] = static_cast<uint8_t>(step * (i % 3 + 1) * 21 / 40);
    platform::WaitRetrace();
    platform::SetDac(palette);
  }
}

// PROBE_FRAMES frames through FrameComplete, frame n with row n - 1 (mod
// 200) filled with colour n & 255, so that each picture differs.
void Frames() {
  const char* count = std::getenv("PROBE_FRAMES");
  int frames = count != nullptr ? std::atoi(count) : 10;
  platform::SetVideoMode(platform::kGraphicsMode);
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
  platform::SetDac(palette);
  for (int n = 1; n <= frames; ++n) {
    std::memset(Screen() + ((n - 1) % platform::kScreenHeight) * platform::kScreenWidth, n & 255,
                platform::kScreenWidth);
    platform::FrameComplete();
  }
}

// Two stretches in the graphics mode, 100 and 200 ms of Delay, with a
// second of Delay in text mode between them.
void Modes() {
  uint8_t palette[768];
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(63 - i % 64);
  platform::SetVideoMode(platform::kGraphicsMode);
  platform::SetDac(palette);
  std::memset(Screen(), 1, platform::kScreenBytes);
  platform::Delay(100);
  platform::SetVideoMode(platform::kTextMode);
  platform::Delay(1000);
  platform::SetVideoMode(platform::kGraphicsMode);
  std::memset(Screen(), 2, platform::kScreenBytes);
  platform::Delay(200);
  platform::SetVideoMode(platform::kTextMode);
}

// Frames until stopped, a few milliseconds of wall time apart; "ready"
// once the first frame has been made.
void Forever() {
  platform::SetVideoMode(platform::kGraphicsMode);
  uint8_t palette[768] = {};
  palette[3] = 63;
  platform::SetDac(palette);
  for (int n = 0;; ++n) {
    Screen()[n % platform::kScreenBytes] = 1;
    platform::FrameComplete();
    if (n == 0) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
    usleep(2000);
  }
}

void Body() {
  const char* probe = std::getenv("PROBE");
  std::string what = probe ? probe : "fade";
  if (what == "console-fade") {
    // Console text and nothing else of its own on standard output.
    platform::ConsoleWriteLine("Press any key.");
    Fade();
    platform::ConsoleWriteLine("done");
    return;
  }
  std::printf("started\n");
  std::fflush(stdout);
  if (what == "fade") {
    Fade();
  } else if (what == "fade-error") {
    Fade();
    platform::RunError(201);
  } else if (what == "frames") {
    Frames();
  } else if (what == "modes") {
    Modes();
  } else if (what == "forever") {
    Forever();
  } else if (what == "fade-full") {
    // Files may grow to 4 KB: the recording's writes fail part-way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    Fade();
  } else if (what == "abort") {
    Fade();
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) { return platform::Run(argc, argv, "probe", Body); }
