// The window back end: a window that shows the machine's picture (the
// graphics page through the DAC, or the text screen through its 16
// colours), the keys that reach it as set-1 scan-code bytes, and the
// characters typed into it. Used only by the platform's own files
// (display.cpp, console.cpp, clock.cpp and the rest); the programs and lib/
// never see it. Two back ends implement it: an SDL2 window (window.cpp)
// and, in the WebAssembly build, a canvas on a web page (window_web.cpp);
// the pieces they are made of, which the tests and benchmarks also reach,
// are in window_parts.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture.h"

namespace platform::window {

// Who scales the picture to the window: the renderer (the GPU: a 320 x 200
// texture, nearest-neighbour to a whole multiple, then smoothly to the
// window), or the processor (the finished picture, the same filtering, in a
// texture of the window's size). Automatic picks the processor when the
// renderer itself runs in software (SDL's own, or a software OpenGL such as
// llvmpipe under Xvfb), where its two scaling passes cost far more.
enum class Scaling { kAutomatic, kRenderer, kProcessor };

struct Settings {
  int width = 0;           // window size in pixels; 0 picks a default
  int height = 0;
  bool fullscreen = false;
  bool squarePixels = false;  // false: 4:3, each pixel 1.2 times as tall
  std::string title;          // window title; empty: the program's file name
  Scaling scaling = Scaling::kAutomatic;
};

// True when a window can be opened here; otherwise why names the reason
// (for instance that no display is set).
bool Available(std::string* why);

// Opens the window (black until the first picture) and closes it again.
// The platform opens it when the program starts and closes it when the
// program ends; mode changes only change the pictures it is given.
bool Open(const Settings& settings);
void Close();
bool IsOpen();
// The display went away: the window is forgotten without one more call to
// the display (each would fail again); IsOpen is false from here on.
void Forget();

// The columns of one row that changed, first to last; none when first >
// last.
struct Span {
  int first = 0, last = -1;
  bool empty() const { return last < first; }
};

// Shows the picture, of any size up to 1024 x 1024 (320 x 200 and 640 x 400
// are the two the machine makes), in the largest rectangle of the display's
// shape that fits the window (FitFrame). The caller presents only when the
// picture changed, and says where: changedRows holds, for each row of the
// picture, the columns that differ from the picture presented last (same
// size and palette); null when the whole picture is new. The pixels stay
// the caller's: they must stay as given until the next Present or Close,
// for the window draws them again by itself when it needs that
// (uncovered, resized, its renderer reset).
void Present(const Picture& picture, const Span* changedRows = nullptr);

// What one pump of the window's events produced.
struct PumpResult {
  bool closeRequested = false;  // the window manager asked to close it
  bool screenshotRequested = false;
  bool clicked = false;  // a mouse button or a finger went down in the window
};

// Where the window's input goes. code: every key press and release of a
// key the keyboard handler knows, as its set-1 bytes (0xE0 first for the
// grey keys, break = make + 0x80), one byte at a time. character: while
// text input is on, each character typed (after the keyboard layout and any
// input method) as a Unicode code point; the key's scan codes still go to
// code. Either may be null.
struct Sinks {
  void (*code)(uint8_t code) = nullptr;
  void (*character)(uint32_t codePoint) = nullptr;
};

// Handles pending events. Losing focus sends the break bytes of every key
// still held. Host shortcuts (F11 fullscreen, F12 screenshot) are handled
// here and never reach the sinks.
PumpResult Pump(const Sinks& sinks);

// Typed characters on or off (off after Open): on while the console reads a
// line in text mode, so that an input method never sits between the keys
// and a program that reads scan codes.
void SetTextInput(bool on);

// Waits about ms milliseconds and lets the host do its own work meanwhile:
// the SDL2 back end sleeps; the web back end returns to the browser, which
// then draws the page and delivers its events.
void Sleep(double ms);

// Waits at most ms milliseconds for the window's events, and says whether
// they are to be handled now: true when events arrived (or were already
// waiting), or when this back end cannot wait on them and slept a few
// milliseconds instead (a display other than X; the web back end, which
// returns to the browser for them). On X a program that waits for a
// deadline so wakes once, not every few milliseconds.
bool WaitForEvents(double ms);

// 6-bit DAC component to 8 bits: (c * 255 + 31) / 63.
constexpr uint8_t DacTo8(uint8_t c) { return uint8_t((c * 255 + 31) / 63); }

}  // namespace platform::window
