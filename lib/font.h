// A small proportional bitmap font drawn straight into the active page.
// Glyphs live in 16 x 16 cells; start-up works out how much of the cell the
// set really uses, so each character advances by its own width plus one.
#pragma once

#include <cstdint>
#include <string_view>

namespace font {

// The built-in font as stored: a 255-byte character map (byte c - 1 holds
// the 1-based glyph number of code c, 0 for none), then 110 glyphs of 16
// rows x 2 bytes, most significant bit leftmost.
constexpr int kFontDataSize = 255 + 32 * 110;
extern const uint8_t FontData[kFontDataSize];

extern uint8_t GlyphMap[256];        // index c, 1..255: glyph number of code c
extern uint16_t GlyphRows[256][16];  // bit 15 is column 0
extern uint8_t GlyphWidth[256];      // pixels, per character code
extern uint8_t FontLeft;             // leftmost column used by any glyph
extern uint8_t FontTopSkip;          // topmost row used by any glyph, plus 1
extern uint8_t FontWidth;            // columns spanned by the whole set
extern int16_t PenX;                 // x after the last DrawText
extern uint16_t LineStride;          // bytes from one page row to the next

// Module start-up: loads the built-in font.
void FontInit();
// Loads a font in the stored format, then computes its metrics.
void LoadFont(const uint8_t* data);
// FontLeft, FontTopSkip, FontWidth and every GlyphWidth from the glyphs
// loaded; a code without a glyph is FontWidth div 2 wide.
void ComputeFontMetrics();
// The sum of GlyphWidth + 1 over the characters.
uint16_t TextWidth(std::string_view text);
// Glyph rows up to FontTopSkip share line y, so the built-in font covers
// lines y to y + 5. Pixels that would fall outside the active page (left
// or right of it, above or below it) are dropped: a glyph never wraps onto
// the next line or writes outside the page.
void DrawChar(int16_t x, int16_t y, uint8_t character, uint8_t colour);
// x < 0 centres the text on column 160. Characters without a glyph, space
// among them, advance without drawing. PenX ends just after the text's last
// spacing pixel; an empty text leaves it as it was.
void DrawText(int16_t x, int16_t y, uint8_t colour, std::string_view text);
// Texts are at most 255 characters long; TextWidth and DrawText use the
// first 255 of a longer one.

}  // namespace font
