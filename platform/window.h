// The window back end: an SDL2 window that shows the screen frame through
// the DAC palette, and the keys that reach it as set-1 scan-code bytes.
// Used only by the platform's own core (platform.cpp and its helpers); the
// programs and lib/ never see it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::window {

struct Settings {
  int width = 0;           // window size in pixels; 0 picks a default
  int height = 0;
  bool fullscreen = false;
  bool squarePixels = false;  // false: 4:3, each pixel 1.2 times as tall
};

// True when a window can be opened here; otherwise why names the reason
// (for instance that no display is set).
bool Available(std::string* why);

// Opens the window (the 320 x 200 mode was entered) and closes it again.
bool Open(const Settings& settings);
void Close();
bool IsOpen();

// Shows 64000 palette indices through the 768-byte 6-bit DAC palette.
void Present(const uint8_t* frame, const uint8_t* dac);

// What one pump of the window's events produced.
struct PumpResult {
  bool closeRequested = false;  // the window manager asked to close it
  bool screenshotRequested = false;
};

// Handles pending events. Every key press and release of a key the
// keyboard handler knows becomes its set-1 bytes (0xE0 first for the grey
// keys, break = make + 0x80), passed one at a time to sink. Losing focus
// sends the break bytes of every key still held. Host shortcuts (F11
// fullscreen, F12 screenshot) are handled here and never reach sink.
PumpResult Pump(void (*sink)(uint8_t code));

// 6-bit DAC component to 8 bits: (c * 255 + 31) / 63.
constexpr uint8_t DacTo8(uint8_t c) { return uint8_t((c * 255 + 31) / 63); }

}  // namespace platform::window
