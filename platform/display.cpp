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
  // The text screen, and its picture as last drawn.
  textscreen::Screen text;
  std::vector<uint8_t> textPixels;  // kTextPicture bytes once fresh (Fresh)
  bool textWritten = false;  // console output since the text mode began
  // What the window shows: the one copy of the picture it was given last,
  // which it draws again from when it needs to, with its palette; and the
  // columns of each row that changed from the one before. shownValid
  // false: the next present shows whatever there is, whole.
  bool shownValid = false;
  int shownWidth = 0, shownHeight = 0;
  std::vector<uint8_t> shown;  // kTextPicture bytes once fresh
  std::vector<uint8_t> shownPalette = std::vector<uint8_t>(768);
  int shownColours = 0;
  std::vector<window::Span> changedRows = std::vector<window::Span>(textscreen::kHeight);
  double lastPresentMs = -1e9;
  double presentCostMs = 2.0;  // how long showing a picture takes, smoothed
};

constexpr size_t kTextPicture = static_cast<size_t>(textscreen::kWidth) * textscreen::kHeight;

// A display as at power-on. Its two pictures of the text screen's size
// keep the memory they had, cleared: the tests and fuzzers start afresh
// thousands of times, and two quarter-megabyte buffers allocated anew at
// each start cost more than all the rest of it.
void Fresh(Display& display) {
  std::vector<uint8_t> textPixels = std::move(display.textPixels);
  std::vector<uint8_t> shown = std::move(display.shown);
  display = Display{};
  textPixels.assign(kTextPicture, 0);
  shown.assign(kTextPicture, 0);
  display.textPixels = std::move(textPixels);
  display.shown = std::move(shown);
}

Display& d = []() -> Display& {
  Display& display = *new Display;
  Fresh(display);
  return display;
}();

// The columns where two rows of n pixels differ, first to last.
window::Span DifferingColumns(const uint8_t* a, const uint8_t* b, size_t n) {
  // Eight bytes at a time from each end, then byte by byte.
  auto same8 = [&](size_t at) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    return x == y;
  };
  size_t first = 0;
  while (first + 8 <= n && same8(first)) first += 8;
  while (first < n && a[first] == b[first]) ++first;
  if (first == n) return {};
  size_t end = n;
  while (end - first >= 8 && same8(end - 8)) end -= 8;
  while (a[end - 1] == b[end - 1]) --end;
  return {static_cast<int>(first), static_cast<int>(end - 1)};
}


}  // namespace

namespace internal {

void ResetDisplay() { Fresh(d); }

Picture CurrentPicture(double ms) {
  if (d.mode == kGraphicsMode) return Picture{d.screen, kScreenWidth, kScreenHeight, d.dac, 256};
  d.text.Update(ms < 0 || textscreen::CursorShown(ms), d.textPixels.data());
  return Picture{d.textPixels.data(), textscreen::kWidth, textscreen::kHeight,
                 textscreen::kPalette, 16};
}

// Only a picture that differs from the one on show goes to the window, and
// with it the columns of each row that changed: the text screen is drawn
// anew only where a cell or the cursor changed (its blink included), and a
// graphics frame equal to the last one costs a comparison.
void Present(double now) {
  if (!window::IsOpen()) return;
  d.lastPresentMs = NowMs();
  const Picture p = CurrentPicture(now);
  const size_t rowBytes = static_cast<size_t>(p.width);
  const size_t paletteBytes = static_cast<size_t>(p.colours) * 3;
  const bool whole = !d.shownValid || p.width != d.shownWidth || p.height != d.shownHeight ||
                     p.colours != d.shownColours ||
                     std::memcmp(d.shownPalette.data(), p.palette, paletteBytes) != 0;
  if (whole) {
    std::memcpy(d.shown.data(), p.pixels, rowBytes * static_cast<size_t>(p.height));
    std::memcpy(d.shownPalette.data(), p.palette, paletteBytes);
    d.shownWidth = p.width;
    d.shownHeight = p.height;
    d.shownColours = p.colours;
    d.shownValid = true;
  } else {
    // The columns of each row that differ from the picture on show, copied
    // over it as they are found.
    bool changed = false;
    for (size_t y = 0, at = 0; y < static_cast<size_t>(p.height); ++y, at += rowBytes) {
      uint8_t* kept = d.shown.data() + at;
      window::Span& span = d.changedRows[y];
      span = DifferingColumns(p.pixels + at, kept, rowBytes);
      if (span.empty()) continue;
      changed = true;
      const auto first = static_cast<size_t>(span.first);
      std::memcpy(kept + first, p.pixels + at + first, static_cast<size_t>(span.last) + 1 - first);
    }
    if (!changed) return;
  }
  window::Present(Picture{d.shown.data(), d.shownWidth, d.shownHeight, d.shownPalette.data(), d.shownColours},
                  whole ? nullptr : d.changedRows.data());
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

void Present(double ms) { internal::Present(ms); }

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
