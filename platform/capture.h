// Writing a picture of the screen: page 1 as an 8-bit indexed PNG whose
// palette is the DAC, so that the file holds exactly what the screen held.
#pragma once

#include <cstdint>
#include <string>

#include "picture.h"

namespace platform::capture {

// Writes the picture's palette indices with its 6-bit palette as the PNG
// palette (as many entries as it has colours), and a pHYs chunk for the 5:6
// pixel aspect of the 4:3 picture. The file is written by the output rule of hostio.h. Returns an
// empty string, or why the file could not be written.
std::string WritePng(const std::string& path, const Picture& picture);

}  // namespace platform::capture
