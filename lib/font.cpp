// The proportional font: the built-in glyph set drawn as text rows, its
// character map, the metrics worked out at start-up, and drawing of
// characters and texts into the active page.
#include "font.h"

#include <algorithm>
#include <cstring>

#include "video.h"

namespace font {

namespace {

// Character codes that have a glyph, in glyph order: glyph k (1-based) is
// the k-th code of this list.
constexpr uint8_t kGlyphCodes[] = {
    1,   2,   3,   4,   5,   6,   9,   16,  17,  24,  25,  26,  27,  28,  30,
    31,  33,  34,  35,  36,  37,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,
    78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,
    93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107,
    108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
    219, 220, 221, 222, 223};
static_assert(sizeof kGlyphCodes == 110);

// The character map entry of code c: its glyph number, 0 for none.
constexpr uint8_t MapEntry(int c) {
  for (int k = 0; k < static_cast<int>(sizeof kGlyphCodes); ++k)
    if (kGlyphCodes[k] == c) return static_cast<uint8_t>(k + 1);
  return 0;
}

// One glyph row drawn as text, '#' a set pixel and '.' a clear one, from
// column 0; as a 16-bit row with column 0 in the most significant bit.
constexpr uint16_t RowBits(const char* row) {
  uint16_t bits = 0;
  for (int col = 0; row[col] != '\0'; ++col) {
    if (col >= 16 || (row[col] != '#' && row[col] != '.')) throw "bad glyph row";
    if (row[col] == '#') bits = static_cast<uint16_t>(bits | (0x8000u >> col));
  }
  return bits;
}

}  // namespace

// The stored form: two bytes per row, columns 0-7 first.
#define ROW(r) static_cast<uint8_t>(RowBits(r) >> 8), static_cast<uint8_t>(RowBits(r) & 0xFF)
// A glyph from its rows 8 to 14; rows 0-7 and 15 are empty in this font.
#define GLYPH(r8, r9, r10, r11, r12, r13, r14)                                \
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ROW(r8), ROW(r9), ROW(r10), \
      ROW(r11), ROW(r12), ROW(r13), ROW(r14), 0, 0
// Capitals, digits and most signs stand on rows 9 to 13.
#define CAP(r9, r10, r11, r12, r13) GLYPH("", r9, r10, r11, r12, r13, "")
// Lower-case letters are a row shorter: rows 10 to 13.
#define LOW(r10, r11, r12, r13) GLYPH("", "", r10, r11, r12, r13, "")
#define MAP4(c) MapEntry(c), MapEntry(c + 1), MapEntry(c + 2), MapEntry(c + 3)
#define MAP16(c) MAP4(c), MAP4(c + 4), MAP4(c + 8), MAP4(c + 12)

constinit const uint8_t FontData[kFontDataSize] = {
    // The character map, codes 1 to 255.
    MAP16(1), MAP16(17), MAP16(33), MAP16(49), MAP16(65), MAP16(81),
    MAP16(97), MAP16(113), MAP16(129), MAP16(145), MAP16(161), MAP16(177),
    MAP16(193), MAP16(209), MAP16(225), MAP4(241), MAP4(245), MAP4(249),
    MapEntry(253), MapEntry(254), MapEntry(255),
    // The glyphs, in the order of their codes.
    // 1 white smiling face
    CAP(".###.", "#.#.#", "#...#", "##.##", ".###."),
    // 2 black smiling face
    CAP(".###.", "#.#.#", "#####", "##.##", ".###."),
    // 3 heart
    CAP(".#.#.", "#####", "#####", ".###.", "..#.."),
    // 4 diamond
    CAP("..#..", ".###.", "#####", ".###.", "..#.."),
    // 5 club
    CAP(".###.", "#####", "#####", "..#..", ".###."),
    // 6 spade
    CAP("..#..", ".###.", "#####", "..#..", ".###."),
    // 9 ring, the one glyph that starts a row higher
    GLYPH(".####.", "#....#", "#....#", "#....#", "#....#", ".####.", ""),
    // 16 right-pointing triangle
    CAP("#..", "##.", "###", "##.", "#.."),
    // 17 left-pointing triangle
    CAP("..#", ".##", "###", ".##", "..#"),
    // 24 up arrow
    CAP("..#..", ".###.", "#.#.#", "..#..", "..#.."),
    // 25 down arrow
    CAP("..#..", "..#..", "#.#.#", ".###.", "..#.."),
    // 26 right arrow
    CAP("..#..", "...#.", "#####", "...#.", "..#.."),
    // 27 left arrow
    CAP("..#..", ".#...", "#####", ".#...", "..#.."),
    // 28 right angle
    CAP("#....", "#....", "#....", "#....", "#####"),
    // 30 up-pointing triangle
    CAP("..#..", "..#..", ".###.", ".###.", "#####"),
    // 31 down-pointing triangle
    CAP("#####", ".###.", ".###.", "..#..", "..#.."),
    // 33 !
    CAP("#", "#", "#", "", "#"),
    // 34 "
    CAP("#.#", "#.#", "", "", ""),
    // 35 #
    CAP(".#.#.", "#####", ".#.#.", "#####", ".#.#."),
    // 36 $
    CAP(".##", "##.", ".#.", ".##", "##."),
    // 37 %
    CAP("#.#", "..#", ".#.", "#..", "#.#"),
    // 39 '
    CAP(".#", "#.", "", "", ""),
    // 40 (
    CAP(".#", "#.", "#.", "#.", ".#"),
    // 41 )
    CAP("#.", ".#", ".#", ".#", "#."),
    // 42 *
    CAP("", "#..#", ".##.", "#..#", ""),
    // 43 +
    CAP("", ".#.", "###", ".#.", ""),
    // 44 , reaching one row below the line
    GLYPH("", "", "", "", "", ".#", "#."),
    // 45 -
    CAP("", "", "####", "", ""),
    // 46 .
    CAP("", "", "", "", "#"),
    // 47 /
    CAP("..#", "..#", ".#.", "#..", "#.."),
    // 48 0
    CAP("###", "#.#", "#.#", "#.#", "###"),
    // 49 1
    CAP("#", "#", "#", "#", "#"),
    // 50 2
    CAP("##.", "..#", ".#.", "#..", "###"),
    // 51 3
    CAP("###", "..#", ".##", "..#", "###"),
    // 52 4
    CAP("#.#", "#.#", "###", "..#", "..#"),
    // 53 5
    CAP("###", "#..", "##.", "..#", "##."),
    // 54 6
    CAP(".##", "#..", "###", "#.#", "###"),
    // 55 7
    CAP("###", "..#", ".#.", ".#.", ".#."),
    // 56 8
    CAP("###", "#.#", "###", "#.#", "###"),
    // 57 9
    CAP("###", "#.#", "###", "..#", "##."),
    // 58 :
    CAP("", "#", "", "#", ""),
    // 59 ; reaching one row below the line
    GLYPH("", "", "", ".#", "", ".#", "#."),
    // 60 <
    CAP("..#", ".#.", "#..", ".#.", "..#"),
    // 61 =
    CAP("", "###", "", "###", ""),
    // 62 >
    CAP("#..", ".#.", "..#", ".#.", "#.."),
    // 63 ?
    CAP("##.", "..#", ".#.", "", ".#."),
    // 64 @
    CAP(".##.", "#..#", "#.##", "#...", ".###"),
    // 65 A
    CAP(".#.", "#.#", "###", "#.#", "#.#"),
    // 66 B
    CAP("##.", "#.#", "##.", "#.#", "##."),
    // 67 C
    CAP(".##", "#..", "#..", "#..", ".##"),
    // 68 D
    CAP("##.", "#.#", "#.#", "#.#", "##."),
    // 69 E
    CAP("###", "#..", "##.", "#..", "###"),
    // 70 F
    CAP("###", "#..", "##.", "#..", "#.."),
    // 71 G
    CAP(".##", "#..", "#.#", "#.#", ".##"),
    // 72 H
    CAP("#.#", "#.#", "###", "#.#", "#.#"),
    // 73 I
    CAP("#", "#", "#", "#", "#"),
    // 74 J
    CAP("..#", "..#", "..#", "#.#", ".#."),
    // 75 K
    CAP("#.#", "#.#", "##.", "#.#", "#.#"),
    // 76 L
    CAP("#..", "#..", "#..", "#..", "###"),
    // 77 M
    CAP("#...#", "##.##", "#.#.#", "#...#", "#...#"),
    // 78 N
    CAP("#..#", "##.#", "#.##", "#..#", "#..#"),
    // 79 O
    CAP(".#.", "#.#", "#.#", "#.#", ".#."),
    // 80 P
    CAP("##.", "#.#", "##.", "#..", "#.."),
    // 81 Q
    CAP(".##.", "#..#", "#..#", ".##.", "...#"),
    // 82 R
    CAP("##.", "#.#", "##.", "#.#", "#.#"),
    // 83 S
    CAP(".##", "#..", ".#.", "..#", "##."),
    // 84 T
    CAP("###", ".#.", ".#.", ".#.", ".#."),
    // 85 U
    CAP("#.#", "#.#", "#.#", "#.#", "###"),
    // 86 V
    CAP("#.#", "#.#", "#.#", "#.#", ".#."),
    // 87 W
    CAP("#...#", "#...#", "#.#.#", "##.##", "#...#"),
    // 88 X
    CAP("#.#", "#.#", ".#.", "#.#", "#.#"),
    // 89 Y
    CAP("#.#", "#.#", ".#.", ".#.", ".#."),
    // 90 Z
    CAP("###", "..#", ".#.", "#..", "###"),
    // 91 [
    CAP("##", "#.", "#.", "#.", "##"),
    // 92 backslash
    CAP("#..", "#..", ".#.", "..#", "..#"),
    // 93 ]
    CAP("##", ".#", ".#", ".#", "##"),
    // 94 ^
    CAP(".#.", "#.#", "", "", ""),
    // 95 _
    CAP("", "", "", "", "####"),
    // 96 grave accent
    CAP("#.", ".#", "", "", ""),
    // 97 a
    LOW("##.", ".##", "#.#", ".##"),
    // 98 b
    LOW("#..", "##.", "#.#", "##."),
    // 99 c
    LOW(".##", "#..", "#..", ".##"),
    // 100 d
    LOW("..#", ".##", "#.#", ".##"),
    // 101 e
    LOW(".#.", "###", "#..", ".##"),
    // 102 f
    LOW(".##", "#..", "##.", "#.."),
    // 103 g
    LOW("###", "#.#", ".##", "##."),
    // 104 h
    LOW("#..", "##.", "#.#", "#.#"),
    // 105 i
    LOW("#", "", "#", "#"),
    // 106 j
    LOW("..#", "", "..#", "##."),
    // 107 k
    LOW("#..", "#.#", "##.", "#.#"),
    // 108 l
    LOW("#..", "#..", "#..", ".##"),
    // 109 m
    LOW("####.", "#.#.#", "#.#.#", "#.#.#"),
    // 110 n
    LOW("###.", "#..#", "#..#", "#..#"),
    // 111 o
    LOW(".#.", "#.#", "#.#", ".#."),
    // 112 p
    LOW("##.", "#.#", "##.", "#.."),
    // 113 q
    LOW(".##", "#.#", ".##", "..#"),
    // 114 r
    LOW("#.#", "##.", "#..", "#.."),
    // 115 s
    LOW(".##", "#..", "..#", "##."),
    // 116 t
    LOW(".#.", "###", ".#.", ".##"),
    // 117 u
    LOW("#.#", "#.#", "#.#", ".##"),
    // 118 v
    LOW("#.#", "#.#", "#.#", ".#."),
    // 119 w
    LOW("#...#", "#.#.#", "#.#.#", ".#.#."),
    // 120 x
    LOW("#.#", ".#.", ".#.", "#.#"),
    // 121 y
    LOW("#.#", "#.#", ".#.", "#.."),
    // 122 z
    LOW("##", ".#", "#.", "##"),
    // 219 full block
    CAP("####", "####", "####", "####", "####"),
    // 220 lower half block
    CAP("", "", "####", "####", "####"),
    // 221 left half block
    CAP("##", "##", "##", "##", "##"),
    // 222 right half block
    CAP("..##", "..##", "..##", "..##", "..##"),
    // 223 upper half block
    CAP("####", "####", "####", "", ""),
};

#undef ROW
#undef GLYPH
#undef CAP
#undef LOW
#undef MAP4
#undef MAP16

uint8_t GlyphMap[256] = {};
uint16_t GlyphRows[256][16] = {};
uint8_t GlyphWidth[256] = {};
uint8_t FontLeft = 0;
uint8_t FontTopSkip = 0;
uint8_t FontWidth = 0;
int16_t PenX = 0;
uint16_t LineStride = 320;

namespace {

constexpr int kMapSize = 255;
constexpr int kGlyphBytes = 32;
constexpr int kRows = 16;
constexpr int kPageBytes = 320 * 200;
constexpr size_t kMaxText = 255;  // the longest text the font handles

// The font data last loaded.
const uint8_t* LoadedFont = nullptr;
// An all-zero glyph, the comparand that tells a blank glyph.
uint16_t BlankGlyph[kRows] = {};

// A text as the font handles it: its first 255 characters.
std::string_view Clamp(std::string_view text) {
  return text.substr(0, std::min(text.size(), kMaxText));
}

}  // namespace

void FontInit() {
  std::memset(BlankGlyph, 0, sizeof BlankGlyph);
  LoadedFont = FontData;
  LoadFont(LoadedFont);
}

void LoadFont(const uint8_t* data) {
  LoadedFont = data;
  GlyphMap[0] = 0;
  std::memcpy(GlyphMap + 1, data, kMapSize);
  for (int c = 1; c <= 255; ++c) {
    const int glyph = GlyphMap[c];
    for (int row = 0; row < kRows; ++row) {
      uint16_t word = 0;
      if (glyph != 0) {
        const uint8_t* bytes = data + kMapSize + kGlyphBytes * (glyph - 1) + 2 * row;
        word = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
      }
      GlyphRows[c][row] = word;
    }
  }
  ComputeFontMetrics();
}

void ComputeFontMetrics() {
  int top = 15;
  int highest = 0;
  int lowest = 15;
  int running[256] = {};  // per code: lowest bit index of any row
  for (int c = 1; c <= 255; ++c) {
    if (GlyphMap[c] == 0) continue;
    const uint16_t* rows = GlyphRows[c];
    running[c] = 15;
    int first = 15;
    for (int row = 0; row < kRows; ++row) {
      if (rows[row] != 0) {
        first = row;
        break;
      }
    }
    if (first < top && std::memcmp(rows, BlankGlyph, sizeof BlankGlyph) != 0) top = first;
    for (int row = 0; row < kRows; ++row) {
      const uint16_t word = rows[row];
      int hi = 0;
      for (int bit = 15; bit >= 0; --bit) {
        if (word & (1u << bit)) {
          hi = bit;
          break;
        }
      }
      if (hi > highest && hi != 0) highest = hi;
      int lo = 15;
      for (int bit = 0; bit <= 15; ++bit) {
        if (word & (1u << bit)) {
          lo = bit;
          break;
        }
      }
      running[c] = std::min(running[c], lo);
      if (lo < lowest && lo != 15) lowest = lo;
    }
  }
  FontTopSkip = static_cast<uint8_t>(top + 1);
  FontLeft = static_cast<uint8_t>(15 - highest);
  FontWidth = static_cast<uint8_t>(16 - (FontLeft + lowest));
  GlyphWidth[0] = static_cast<uint8_t>(FontWidth / 2);
  for (int c = 1; c <= 255; ++c) {
    GlyphWidth[c] = GlyphMap[c] != 0 ? static_cast<uint8_t>(16 - (FontLeft + running[c]))
                                     : static_cast<uint8_t>(FontWidth / 2);
  }
}

uint16_t TextWidth(std::string_view text) {
  uint16_t width = 0;
  for (char ch : Clamp(text))
    width = static_cast<uint16_t>(width + GlyphWidth[static_cast<uint8_t>(ch)] + 1);
  return width;
}

void DrawChar(int16_t x, int16_t y, uint8_t character, uint8_t colour) {
  if (character == 0 || GlyphMap[character] == 0) return;
  uint8_t* const frame = video::ActiveFrame;
  if (frame == nullptr) return;
  const int left = static_cast<int16_t>(x - FontLeft);
  const int stride = LineStride;
  int skip = FontTopSkip;
  int line = y;
  // Rows up to FontTopSkip share the first line; row 15 is never drawn.
  // A pixel off the page (left or right of it, above or below it) is
  // dropped rather than written around the page's edges.
  for (int row = 0; row < kRows - 1; ++row) {
    const uint16_t word = GlyphRows[character][row];
    if (word != 0 && line >= 0) {
      for (int col = 0; col < 16; ++col) {
        if ((word & (0x8000u >> col)) == 0) continue;
        const int px = left + col;
        if (px < 0 || px >= stride) continue;
        const long offset = static_cast<long>(line) * stride + px;
        if (offset < kPageBytes) frame[offset] = colour;
      }
    }
    if (skip > 0) {
      --skip;
    } else {
      ++line;
    }
  }
}

void DrawText(int16_t x, int16_t y, uint8_t colour, std::string_view text) {
  text = Clamp(text);
  if (text.empty()) return;
  if (x < 0) x = static_cast<int16_t>(160 - TextWidth(text) / 2);
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    if (GlyphMap[c] != 0) DrawChar(x, y, c, colour);
    x = static_cast<int16_t>(x + GlyphWidth[c] + 1);
  }
  PenX = x;
}

}  // namespace font
