// Reads 256-colour PCX pictures: run-length-decodes the image data straight
// into the active page and the file's palette into PcxPalette.
//
// The image data is exactly the bytes from offset 128 up to the palette
// marker, found by counting 769 bytes back from the end of the file; the
// header's width, height and bytes per line are ignored, so the decoded
// stream fills the page from its first byte, row after row. Bytes that
// would go beyond the page's 64000 are dropped; a file too short to hold
// the header and the palette decodes nothing. When the header says the
// picture is something the loader does not show as drawn (not run-length,
// not 8 bits in one plane, not 320 x 200, no 256-colour palette), the load
// stays exactly as it is and one line on standard error, once per file,
// names the file and says what shows instead (see pcxheader.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "video.h"

namespace pcx {

// The palette of the last file that loaded completely, 6-bit components.
extern video::Palette PcxPalette;

// shapefind links the loader's earlier form, which reports other codes
// (the open error itself, 1 for a bad version, 255 for a missing marker).
// Set before the first load.
extern bool EarlierForm;

// 0 loaded; 2 not a PCX file this loader accepts; 3 cannot be opened.
// An input/output failure after the open (a file shorter than 2 bytes, a
// short read of the marker or the palette) stops the program with the run
// time's error, as does a heap too full for the 32767-byte read buffer.
uint16_t LoadPcx(std::string_view name);

// The decoder on its own, as LoadPcx runs it over a file's image data in
// blocks of the read buffer's size: for measurements and fuzzing.
void DecodeImage(const uint8_t* data, uint32_t count, uint8_t* frame);

}  // namespace pcx
