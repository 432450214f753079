// What a PCX file's header says against what the loader does with it.
//
// The loader decodes every file the same way: the bytes between the
// 128-byte header and the palette tail as one run-length stream into the
// page from its first byte, the palette behind a 12 marker. A file whose
// header describes anything else (no run-length encoding, other pixel
// layouts, another size, no 256-colour palette) still loads that way; this
// module says in words what differs and what shows on the screen instead,
// for the programs' one-line note and for vgaconv describe. Plain data in,
// text out: no files, no platform.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pcxheader {

constexpr int kHeaderBytes = 128;
constexpr int kPaletteTail = 769;  // the 12 marker and 768 palette bytes

// The fields that decide how a picture is stored.
struct Layout {
  int64_t fileSize = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;      // 1: run-length
  uint8_t bitsPerPixel = 0;  // per plane
  uint8_t planes = 0;
  int width = 0;             // from the window, xMax - xMin + 1 (0 or less: empty)
  int height = 0;
  int bytesPerLine = 0;      // of one plane
  bool marker = false;       // the byte 769 from the end is 12
};

// The layout from the first bytes of a file (missing header bytes count as
// 0), its size and the byte at size - 769 (-1 when there is none).
Layout Read(std::span<const uint8_t> header, int64_t fileSize, int markerByte);

// True when the loader shows the picture as its header means it: version 5
// or later, run-length, 8 bits in one plane, 320 x 200 with 320 bytes a
// line, the palette marker in place.
bool AsDrawn(const Layout& layout);

// What differs and what the screen shows because of it, as one line
// without its end ("640 x 480; only its first 64000 bytes of pixels are
// shown, folded: ..."); empty when AsDrawn.
std::string Differences(const Layout& layout);

}  // namespace pcxheader
