// The display: page 1 and the DAC, the text screen, the video mode, and
// showing the screen's picture in the window (open from the start of a run
// to its end) with its events.

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "capture.h"
#include "hostio.h"
#include "machine.h"
#include "record.h"

namespace platform {

using namespace internal;

namespace internal {

Picture CurrentPicture(double ms) {
  if (m.mode == kGraphicsMode) return Picture{m.screen, kScreenWidth, kScreenHeight, m.dac, 256};
  if (m.text.Update(ms < 0 || textscreen::CursorShown(ms), m.textPixels.data())) {
    ++m.textPictureChanges;
  }
  return Picture{m.textPixels.data(), textscreen::kWidth, textscreen::kHeight,
                 textscreen::kPalette, 16};
}

// Only a picture that differs from the one on show goes to the window: the
// text screen is drawn anew only when a cell or the cursor changed (its
// blink included), and a graphics frame equal to the last one costs a
// comparison.
void Present(double now) {
  if (!window::IsOpen()) return;
  m.lastPresentMs = NowMs();
  Picture p = CurrentPicture(now);
  const bool text = m.mode != kGraphicsMode;
  if (m.shownValid && m.shownText == text) {
    if (text && m.shownTextChanges == m.textPictureChanges) return;
    if (!text && std::memcmp(m.shownScreen.data(), m.screen, kScreenBytes) == 0 &&
        std::memcmp(m.shownDac.data(), m.dac, 768) == 0) {
      return;
    }
  }
  if (text) {
    m.shownTextChanges = m.textPictureChanges;
  } else {
    std::memcpy(m.shownScreen.data(), m.screen, kScreenBytes);
    std::memcpy(m.shownDac.data(), m.dac, 768);
  }
  m.shownText = text;
  m.shownValid = true;
  window::Present(p);
  ++m.presents;
  double after = WallMs();
  m.presentCostMs = 0.8 * m.presentCostMs + 0.2 * (after - now);
}

void OpenWindow() {
  if (window::IsOpen()) return;
  if (!window::Open(m.options.window)) {
    std::fprintf(stderr, "%s: cannot open the window\n", m.name.c_str());
    Finish(1, 0);
  }
  m.shownValid = false;
  Present(NowMs());
  UpdateTextInput();
}

void UpdateTextInput() {
  if (window::IsOpen()) window::SetTextInput(m.mode != kGraphicsMode && m.handler == nullptr);
}

// F12: the picture on the screen as the next free screenshot-NNN.png in
// the capture folder, never over an earlier file, and its path on the
// terminal.
void SaveScreenshot() {
  std::string folder = std::filesystem::path(m.options.captureDir).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string path;
  std::string why = capture::WriteNumbered(folder, "screenshot", CurrentPicture(-1), &m.screenshots, &path);
  EndConsoleLine();
  if (why.empty()) {
    std::fprintf(stderr, "%s: saved %s\n", m.name.c_str(), hostio::Printable(path).c_str());
  } else {
    std::fprintf(stderr, "%s: cannot save a screenshot in %s: %s\n", m.name.c_str(),
                 hostio::Printable(folder).c_str(), why.c_str());
  }
}

void PumpWindow(double now, bool arrived) {
  if (!window::IsOpen() || (!arrived && now - m.lastPumpMs < 1.0)) return;
  m.lastPumpMs = now;
  window::PumpResult r = window::Pump({WindowSink, WindowCharacter});
  if (r.closeRequested) Finish(0, 0);
  if (r.screenshotRequested) SaveScreenshot();
}

}  // namespace internal

uint8_t* ScreenFrame() { return m.screen; }

uint8_t CurrentVideoMode() { return m.mode; }

void SetVideoMode(uint8_t mode) {
  EndPendingFrame();
  if (mode == kGraphicsMode) {
    std::memset(m.screen, 0, sizeof m.screen);
    if (m.mode != kGraphicsMode) record::Resume(NowMs());
  } else {
    if (m.mode == kGraphicsMode) {
      KeepExitPicture();
      record::Pause(NowMs(), m.screen, m.dac);
    }
    // Setting the text mode clears its screen.
    m.text.Clear();
    m.textWritten = false;
  }
  m.mode = mode;
  m.lastPresentMs = -1e9;
  UpdateTerminalMode();
}

void SetDac(const uint8_t palette[768]) {
  std::memcpy(m.dac, palette, sizeof m.dac);
  ++m.dacLoads;
  EndPendingFrame();
}

const uint8_t* Dac() { return m.dac; }

}  // namespace platform
