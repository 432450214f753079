// A small program run by the platform tests as a child process. PROBE in
// the environment chooses what it does; every variant installs an exit
// procedure that reports on standard output, so that the tests can see the
// exit sequence ran.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

bool down[128];        // keys held, by make code (the 0xE0 prefix ignored)
int makes = 0;         // make bytes received
int breaks = 0;        // break bytes received
bool report = false;   // print every byte as it arrives

void OnScanCode(uint8_t code) {
  if (report) std::printf("byte %02X\n", code);
  std::fflush(stdout);
  if (code == 0xE0) return;
  down[code & 0x7F] = (code & 0x80) == 0;
  if (code & 0x80) {
    ++breaks;
  } else {
    ++makes;
  }
}

platform::ExitProcedure previousExit = nullptr;

void ReportExit() {
  std::printf("exit procedure ran\n");
  std::fflush(stdout);
  platform::ExitProc = previousExit;
}

// Reads the key table as the programs do: each read is a touch point.
bool Held(uint8_t code) {
  platform::Poll();
  return down[code];
}

void Ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

// A frame loop that moves a dot with the arrow keys and leaves a trail;
// Esc ends it. Every frame depends on the keys held in it.
void Draw() {
  platform::SetVideoMode(platform::kGraphicsMode);
  uint8_t palette[768];
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<uint8_t>(i & 63);
    palette[i * 3 + 1] = static_cast<uint8_t>((i * 3) & 63);
    palette[i * 3 + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  platform::SetDac(palette);
  int x = 160, y = 100;
  for (int frame = 1; !Held(0x01); ++frame) {
    if (Held(0x4D)) x = (x + 1) % platform::kScreenWidth;
    if (Held(0x4B)) x = (x + platform::kScreenWidth - 1) % platform::kScreenWidth;
    if (Held(0x50)) y = (y + 1) % platform::kScreenHeight;
    if (Held(0x48)) y = (y + platform::kScreenHeight - 1) % platform::kScreenHeight;
    platform::ScreenFrame()[y * platform::kScreenWidth + x] = static_cast<uint8_t>(frame);
    platform::FrameComplete();
  }
  platform::SetVideoMode(platform::kTextMode);
}

// Fills the screen, then fades the palette up in 40 steps, one per retrace.
void Fade() {
  platform::SetVideoMode(platform::kGraphicsMode);
  for (int i = 0; i < platform::kScreenBytes; ++i) platform::ScreenFrame()[i] = static_cast<uint8_t>(i % 7);
  uint8_t palette[768] = {};
  for (int step = 0; step <= 40; ++step) {
    for (int i = 0; i < 7 * 3; ++i) palette[i] = static_cast<uint8_t>(step * 63 / 40);
    platform::WaitRetrace();
    platform::SetDac(palette);
  }
}

void WaitForKey() {
  report = true;
  if (std::getenv("PROBE_GRAPHICS") != nullptr) platform::SetVideoMode(platform::kGraphicsMode);
  Ready();
  while (makes == 0 || breaks == 0) platform::Poll();
  std::printf("done\n");
}

// Takes blocks until the heap runs out, some calls deep.
int ExhaustHeap(int depth) {
  if (depth > 0) return ExhaustHeap(depth - 1) + 1;
  int blocks = 0;
  while (platform::HeapAlloc(60000) != nullptr) ++blocks;
  return blocks;
}

void Body() {
  previousExit = platform::ExitProc;
  platform::ExitProc = ReportExit;
  const char* probe = std::getenv("PROBE");
  std::string what = probe ? probe : "draw";
  if (what != "plain") platform::SetScanCodeHandler(OnScanCode);
  if (what == "draw") {
    Draw();
  } else if (what == "fade") {
    Fade();
  } else if (what == "wait") {
    WaitForKey();
  } else if (what == "heap") {
    Ready();
    std::printf("not reached: %d\n", ExhaustHeap(40));
  } else if (what == "readint" || what == "plain") {
    Ready();
    std::printf("read %d\n", platform::ConsoleReadInt());
    std::printf("read %d\n", platform::ConsoleReadInt());
  } else if (what == "abort") {
    Ready();
    std::abort();
  } else if (what == "file") {
    platform::File f;
    uint16_t code = f.Open("probe.dat");
    std::printf("open %u size %d\n", code, f.Size());
  }
}

}  // namespace

int main(int argc, char** argv) { return platform::Run(argc, argv, "probe", Body); }
