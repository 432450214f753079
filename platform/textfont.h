// The text screen's font: an 8 x 16 glyph for each of the 256 character
// codes of code page 437, each row a byte with the leftmost pixel in the top
// bit. Made at build time by tools/fontgen from Terminus Font (SIL Open
// Font License 1.1), as shipped in Debian's console-setup-linux package.
#pragma once

#include <cstdint>

namespace platform::textfont {

extern const uint8_t kGlyphs[256][16];
// What a code shows when no font had its character (kMissing says which).
extern const uint8_t kFallbackGlyph[16];
extern const bool kMissing[256];
// The Unicode code point each code stands for (0 for code 0).
extern const uint16_t kUnicode[256];

}  // namespace platform::textfont
