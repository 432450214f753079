// Reads 256-colour PCX pictures: run-length-decodes the image data straight
// into the active page and the file's palette into PcxPalette.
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
uint16_t LoadPcx(std::string_view name);

}  // namespace pcx
