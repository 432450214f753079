// An indexed picture as the machine shows it: the 320 x 200 graphics page
// through the 256-entry DAC, or the text screen drawn as 640 x 400 pixels
// through its 16 colours. What the window back ends show and what a capture
// writes.
#pragma once

#include <cstdint>

namespace platform {

struct Picture {
  const uint8_t* pixels = nullptr;  // width x height palette indices, row after row from the top
  int width = 0;
  int height = 0;
  // colours entries of three 6-bit components (red, green, blue; the top
  // two bits of each byte are not wired). Pixels hold indices below colours.
  const uint8_t* palette = nullptr;
  int colours = 256;
};

}  // namespace platform
