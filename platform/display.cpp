// The display: page 1 and the DAC, the text screen, the video mode, and
// showing the screen's picture in the window (open from the start of a run
// to its end).

#include <cstdio>
#include <string>
#include <cstring>

#include "machine.h"
#include "testing.h"
#include "record.h"

namespace platform {

using namespace internal;

namespace {

// The display's state: the graphics page and DAC, the mode, the text
// screen and its picture, and what the window was last given.
struct Display {
  uint8_t screen[kScreenBytes] = {};  // page 1
  uint8_t dac[768] = {};
  uint8_t mode = kTextMode;
  uint64_t dacLoads = 0;
  // The text screen, its picture as last drawn, and a count of the
  // changes to that picture.
  textscreen::Screen text;
  std::vector<uint8_t> textPixels = std::vector<uint8_t>(textscreen::kWidth * textscreen::kHeight);
  uint64_t textPictureChanges = 0;
  bool textWritten = false;  // console output since the text mode began
  // What the window shows: the mode, and for graphics a copy of the page
  // and DAC it was given, for text the change count; shownValid false:
  // the next present shows whatever there is.
  bool shownValid = false;
  bool shownText = false;
  uint64_t shownTextChanges = 0;
  std::vector<uint8_t> shownScreen = std::vector<uint8_t>(kScreenBytes);
  std::vector<uint8_t> shownDac = std::vector<uint8_t>(768);
  double lastPresentMs = -1e9;
  double presentCostMs = 2.0;  // how long showing a picture takes, smoothed
};

Display& d = *new Display;

}  // namespace

namespace internal {

void ResetDisplay() { d = Display{}; }

Picture CurrentPicture(double ms) {
  if (d.mode == kGraphicsMode) return Picture{d.screen, kScreenWidth, kScreenHeight, d.dac, 256};
  if (d.text.Update(ms < 0 || textscreen::CursorShown(ms), d.textPixels.data())) {
    ++d.textPictureChanges;
  }
  return Picture{d.textPixels.data(), textscreen::kWidth, textscreen::kHeight,
                 textscreen::kPalette, 16};
}

// Only a picture that differs from the one on show goes to the window: the
// text screen is drawn anew only when a cell or the cursor changed (its
// blink included), and a graphics frame equal to the last one costs a
// comparison.
void Present(double now) {
  if (!window::IsOpen()) return;
  d.lastPresentMs = NowMs();
  Picture p = CurrentPicture(now);
  const bool text = d.mode != kGraphicsMode;
  if (d.shownValid && d.shownText == text) {
    if (text && d.shownTextChanges == d.textPictureChanges) return;
    if (!text && std::memcmp(d.shownScreen.data(), d.screen, kScreenBytes) == 0 &&
        std::memcmp(d.shownDac.data(), d.dac, 768) == 0) {
      return;
    }
  }
  if (text) {
    d.shownTextChanges = d.textPictureChanges;
  } else {
    std::memcpy(d.shownScreen.data(), d.screen, kScreenBytes);
    std::memcpy(d.shownDac.data(), d.dac, 768);
  }
  d.shownText = text;
  d.shownValid = true;
  window::Present(p);
  double after = WallMs();
  d.presentCostMs = 0.8 * d.presentCostMs + 0.2 * (after - now);
}

bool PresentDue(double now) { return now - d.lastPresentMs >= kPresentMs; }
double NextPresentMs() { return d.lastPresentMs + kPresentMs; }
double PresentCostMs() { return d.presentCostMs; }

void OpenWindow() {
  if (window::IsOpen()) return;
  if (!window::Open(RunOptions().window)) {
    std::fprintf(stderr, "%s: cannot open the window\n", Name());
    Finish(1, 0);
  }
  d.shownValid = false;
  Present(NowMs());
}

textscreen::Screen& TextScreen() { return d.text; }
void MarkTextWritten() { d.textWritten = true; }
bool TextWritten() { return d.textWritten; }

}  // namespace internal

uint8_t* ScreenFrame() { return d.screen; }

uint8_t CurrentVideoMode() { return d.mode; }

void SetVideoMode(uint8_t mode) {
  EndPendingFrame();
  if (mode == kGraphicsMode) {
    std::memset(d.screen, 0, sizeof d.screen);
    if (d.mode != kGraphicsMode) record::Resume(NowMs());
  } else {
    if (d.mode == kGraphicsMode) {
      KeepExitPicture();
      record::Pause(NowMs(), d.screen, d.dac);
    }
    // Setting the text mode clears its screen.
    d.text.Clear();
    d.textWritten = false;
  }
  d.mode = mode;
  d.lastPresentMs = -1e9;
  // The terminal and the window's typed characters follow the mode.
  UpdateTerminalMode();
}

void SetDac(const uint8_t palette[768]) {
  std::memcpy(d.dac, palette, sizeof d.dac);
  ++d.dacLoads;
  EndPendingFrame();
}

const uint8_t* Dac() { return d.dac; }

// ---------------------------------------------------------------- test hooks

namespace testing {

uint64_t DacLoads() { return d.dacLoads; }

std::string TextRow(int row) {
  std::string text;
  for (int column = 0; column < textscreen::kColumns; ++column) {
    text.push_back(static_cast<char>(d.text.Character(row, column)));
  }
  return text;
}

int CursorRow() { return d.text.Row(); }
int CursorColumn() { return d.text.Column(); }

}  // namespace testing

}  // namespace platform
