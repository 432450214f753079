// Writing a picture of the screen: page 1 as an 8-bit indexed PNG whose
// palette is the DAC, so that the file holds exactly what the screen held.
#pragma once

#include <cstdint>
#include <string>

namespace platform::capture {

// Writes the 64000 palette indices of frame with the 768-byte 6-bit DAC as
// the PNG palette, and a pHYs chunk for the 5:6 pixel aspect of the 4:3
// picture. The file is written by the output rule of hostio.h. Returns an
// empty string, or why the file could not be written.
std::string WritePng(const std::string& path, const uint8_t* frame, const uint8_t* dac);

}  // namespace platform::capture
