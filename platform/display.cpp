// The display: page 1 and the DAC, the video mode (which opens and closes
// the window), and showing the picture in the window with its events.

#include <cstdio>
#include <cstring>

#include "machine.h"
#include "record.h"

namespace platform {

using namespace internal;

namespace internal {

void Present(double now) {
  if (!window::IsOpen()) return;
  window::Present(Picture{m.screen, kScreenWidth, kScreenHeight, m.dac, 256});
  double after = WallMs();
  m.presentCostMs = 0.8 * m.presentCostMs + 0.2 * (after - now);
  m.lastPresentMs = NowMs();
}

// Handles the window's events (at most once a millisecond): keys to the

void PumpWindow(double now) {
  if (!window::IsOpen() || now - m.lastPumpMs < 1.0) return;
  m.lastPumpMs = now;
  window::PumpResult r = window::Pump({WindowSink, nullptr});
  if (r.closeRequested) Finish(0, 0);
  if (r.screenshotRequested) {
    char file[40];
    std::snprintf(file, sizeof file, "screenshot-%03d.png", ++m.screenshots);
    std::string path = CapturePath(file);
    if (TryWriteCapture(path, m.screen, m.dac)) std::fprintf(stderr, "%s: saved %s\n", m.name.c_str(), path.c_str());
  }
}

}  // namespace internal

uint8_t* ScreenFrame() { return m.screen; }

uint8_t CurrentVideoMode() { return m.mode; }

void SetVideoMode(uint8_t mode) {
  EndPendingFrame();
  if (mode == kGraphicsMode) {
    if (!m.options.headless && !window::IsOpen() && !window::Open(m.options.window)) {
      std::fprintf(stderr, "%s: cannot open the window\n", m.name.c_str());
      Finish(1, 0);
    }
    std::memset(m.screen, 0, sizeof m.screen);
    m.lastPresentMs = -1e9;
    if (m.mode != kGraphicsMode) record::Resume(NowMs());
  } else {
    if (m.mode == kGraphicsMode) {
      KeepExitPicture();
      record::Pause(NowMs(), m.screen, m.dac);
    }
    if (window::IsOpen()) window::Close();
  }
  m.mode = mode;
  UpdateTerminalMode();
}

void SetDac(const uint8_t palette[768]) {
  std::memcpy(m.dac, palette, sizeof m.dac);
  ++m.dacLoads;
  EndPendingFrame();
}

const uint8_t* Dac() { return m.dac; }

}  // namespace platform
