// Writing a picture of the screen: page 1 as an 8-bit indexed PNG whose
// palette is the DAC, so that the file holds exactly what the screen held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace platform::capture {

// Writes the picture's palette indices with its 6-bit palette as the PNG
// palette (as many entries as it has colours), and a pHYs chunk for the 5:6
// pixel aspect of the 4:3 picture. The file is written by the output rule of hostio.h. Returns an
// empty string, or why the file could not be written.
std::string WritePng(const std::string& path, const Picture& picture);

// The PNG file's bytes alone; an empty string, or why not.
std::string EncodePng(const Picture& picture, std::vector<uint8_t>& bytes);

// Writes the picture as folder/prefix-NNN.png under the next free number:
// after the highest number in the folder and after *number (the last one
// this run wrote), three digits or more. The file is written whole under a
// temporary name beside it and then given its name, which never replaces a
// file: when another program takes the number first, the next one is used.
// The folder is made when only its last level is missing. Returns an empty
// string with *number and *path set, or why not (and nothing is left).
std::string WriteNumbered(const std::string& folder, const std::string& prefix,
                          const Picture& picture, long* number, std::string* path);

}  // namespace platform::capture
