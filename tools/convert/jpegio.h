// JPEG photos through libjpeg-turbo, for the converter: read row by row
// into the same sink the PNG reader feeds, so that a photo can be a scene's
// colour picture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "pngio.h"

namespace jpegio {

// True when the bytes open as a JPEG file does (FF D8 FF).
bool IsJpeg(std::span<const uint8_t> start);

// A photo as it shows: when its EXIF orientation says the camera stored it
// turned or mirrored, the readers turn it upright, and the size is the
// upright one.
struct Info {
  int width = 0;
  int height = 0;
  int components = 0;   // 1 grey, 3 colour, 4 CMYK
  int orientation = 1;  // EXIF: 1 upright, 2..8 turned and mirrored
};

// The size and components of the JPEG file at path. Throws
// vgafiles::FormatError naming the file.
Info ReadInfo(const std::filesystem::path& path);

// As pngio::StreamRows: channels 3 gives every picture as 8-bit red, green,
// blue; channels 1 gives a grey JPEG as values 0..65535 (v * 257) and
// refuses a colour one. Throws vgafiles::FormatError naming the file.
void StreamRows(const std::filesystem::path& path, int channels, pngio::RowSink& sink);

}  // namespace jpegio
