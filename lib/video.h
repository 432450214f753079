// The video core: the 320 x 200, 256-colour mode with numbered pages (page 1
// is the screen), palettes and fades, pixels, lines and boxes, sprites and
// sprite sheets. Every drawing operation writes to ActiveFrame.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace video {

// ------------------------------------------------------------ pages
using Frame = uint8_t*;  // 64000 bytes, pixel (x, y) at y * 320 + x

// Page numbers run 1..PageCount. A page number outside that range (0, above
// PageCount, or a page that was not set up) touches no memory anywhere:
// SetActivePage leaves ActiveFrame as it is, CopyPage copies nothing and
// GetPixel reads 0.

// Frame of each page, indexed 1..8; [1] is the screen (platform::ScreenFrame),
// nullptr where no page is set up. [0] is never used.
extern Frame PageTable[9];
// The frame every drawing operation writes to. The screen from VideoInit on,
// and again after CloseGraphics, so it never points at a freed page.
extern Frame ActiveFrame;
// Pages set up by InitGraphics, the screen included (1..8); 1 when closed.
extern uint16_t PageCount;
// RowOffset[y] = y * 320, the start of row y in a frame.
extern uint16_t RowOffset[200];
// The processor class of the original block-move choice (4 or more: 32-bit
// moves). Here a single path, memcpy/memset, serves every class; VideoInit
// sets 6, the class of that 32-bit path, and results never depend on it.
extern uint8_t CpuClass;
// The video mode found by InitGraphics; CloseGraphics returns to it.
extern uint8_t SavedVideoMode;

// shapefind's earlier forms: pages and sprites taken straight from the run
// time's heap (a shortage stops the program with error 203), LoadSpriteSheet
// without the existence and free-memory tests. Set before VideoInit.
extern bool EarlierForm;

void VideoInit();  // module start-up
// Pages 1..count (count is taken as 1..8), graphics mode, default palette,
// page 1 active. A page the heap cannot supply: error 203 before the mode
// switch.
void InitGraphics(uint8_t count);
void CloseGraphics();
void SetActivePage(uint8_t page);
void CopyPage(uint8_t from, uint8_t to);
// 64000 bytes. A copy onto the screen frame is a frame boundary
// (platform::FrameComplete); so is CopyRect onto the screen.
void CopyFrame(const uint8_t* source, uint8_t* destination);
void ClearActivePage(uint8_t colour);
// CopyRectTo for every rectangle; CopyRectTo (below) hands it all but its
// own fast case.
void CopyRectToGeneral(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                       int16_t destX, int16_t destY, const uint8_t* source,
                       uint8_t* destination);

// Cuts a run [start, start + length) of a source and its image at
// [destination, destination + length) to 0..limit - 1 on both sides.
// Returns the length left (0 or less: nothing to copy).
inline int ClipSpan(int& start, int& destination, int length, int limit) {
  if (start < 0) {
    destination -= start;
    length += start;
    start = 0;
  }
  if (destination < 0) {
    start -= destination;
    length += destination;
    destination = 0;
  }
  if (length > limit - start) length = limit - start;
  if (length > limit - destination) length = limit - destination;
  return length;
}

// The part of a CopyRectTo rectangle that lies inside both frames: byte
// offsets of its top-left pixel in the source and the destination, and its
// size. ClipRectCopy returns false (and leaves the copy as it was) when
// nothing of the rectangle is left.
struct RectCopy {
  int32_t sourceOffset;
  int32_t destinationOffset;
  int width;
  int height;
};
inline bool ClipRectCopy(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                         int16_t destX, int16_t destY, RectCopy& copy) {
  int left = x1 < x2 ? x1 : x2;
  int top = y1 < y2 ? y1 : y2;
  int dx = destX;
  int dy = destY;
  const int width = ClipSpan(left, dx, (x2 > x1 ? x2 - x1 : x1 - x2) + 1, 320);
  if (width <= 0) return false;
  const int height = ClipSpan(top, dy, (y2 > y1 ? y2 - y1 : y1 - y2) + 1, 200);
  if (height <= 0) return false;
  copy = RectCopy{int32_t{RowOffset[top]} + left, int32_t{RowOffset[dy]} + dx,
                  width, height};
  return true;
}

// Copies the rectangle with corners (x1, y1), (x2, y2), in any order, so that
// its top-left pixel lands at (destX, destY). Only the part that lies inside
// both 320 x 200 frames is read and written; the rest is cut off. Source and
// destination may be one frame: the copy is then made as if through a buffer.
// The terrain renderer copies runs of three bytes of one row many thousand
// times a frame, so the common case is copied here, at the call, after a few
// unsigned comparisons (a negative value turns into a large one and fails):
// one to four bytes given left to right, inside both frames, between two
// different frames.
inline void CopyRectTo(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                       int16_t destX, int16_t destY, const uint8_t* source,
                       uint8_t* destination) {
  const unsigned extra = static_cast<unsigned>(x2 - x1);  // width - 1
  if (y1 == y2 && extra < 4u && static_cast<unsigned>(x1) < 320u &&
      static_cast<unsigned>(x2) < 320u &&
      static_cast<unsigned>(destX) < 320u - extra &&
      static_cast<unsigned>(y1) < 200u && static_cast<unsigned>(destY) < 200u &&
      ((source != nullptr) & (destination != nullptr) &
       (source != destination))) {
    const uint8_t* from = source + RowOffset[y1] + x1;
    uint8_t* to = destination + RowOffset[destY] + destX;
    switch (extra) {
      case 0:
        to[0] = from[0];
        break;
      case 1:
        std::memcpy(to, from, 2);
        break;
      case 2:
        std::memcpy(to, from, 2);
        to[2] = from[2];
        break;
      default:
        std::memcpy(to, from, 4);
        break;
    }
    return;
  }
  CopyRectToGeneral(x1, y1, x2, y2, destX, destY, source, destination);
}

// Copies the rectangle, clamped to the screen, to the same place.
void CopyRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
              const uint8_t* source, uint8_t* destination);
// Writes address into destination. Part of the module's interface as the
// programs' font module used it; no caller here needs it (font.cpp keeps a
// typed pointer), so it stays only for that interface.
void StorePointer(void*& destination, const void* address);

// ------------------------------------------------------------ palette
using Palette = std::array<uint8_t, 768>;  // 256 x red, green, blue; 0..63

// 16 groups of the 16 text colours: group 0 the standard colours, groups
// 1..15 a grey (0, 8, ..., 56, 63) followed by the colours at a rising
// intensity (35 in group 1 to 39 in group 15).
extern const Palette DefaultPalette;
// The two-argument FadeOut's work palette; all 0 after VideoInit.
extern Palette FadeBuffer;

void SetPalette(const Palette& palette);
// Reads n entries (at most the 256 a palette has) from entry 0 on. 0 when
// all went well, 103 when the file cannot be opened (palette untouched),
// 100 when it is shorter (the bytes it has are stored).
uint16_t ReadPalette(std::string_view name, Palette& palette, uint16_t n);
void SetDefaultPalette();
// Fades: steps + 1 DAC loads, each at the start of a retrace, work =
// palette * k / steps for k = steps..0 (out) or 0..steps (in). steps 0 shows
// the fade's end at one retrace. work and palette may be the same palette.
void FadeOut(uint16_t steps, const Palette& palette);  // uses FadeBuffer
void FadeIn(uint16_t steps, Palette& work, const Palette& palette);
void FadeOut(uint16_t steps, Palette& work, const Palette& palette);
// Rotates entries first..first + count - 1 (cut at 255) one place up or
// down; count 0 or 1 changes nothing. The DAC is not touched.
void RotatePalette(Palette& palette, uint8_t first, uint16_t count, bool up);

// ------------------------------------------------------------ drawing
struct ClipRect {
  int16_t xMin, yMin, xMax, yMax;  // inclusive
};
// The window DrawClippedLine clips to: the whole screen, 0, 0, 319, 199.
extern ClipRect ClipWindow;

// Exchanges two values.
inline void SwapInt(int16_t& a, int16_t& b) {
  const int16_t t = a;
  a = b;
  b = t;
}

// The three pixel-addressing operations are inline: shapefind's search
// calls GetPixel twice for every compared pixel pair.
inline void ClampToScreen(int16_t& x, int16_t& y) {
  if (x < 0)
    x = 0;
  else if (x > 319)
    x = 319;
  if (y < 0)
    y = 0;
  else if (y > 199)
    y = 199;
}
inline int32_t PixelOffset(int16_t x, int16_t y) {
  ClampToScreen(x, y);
  return int32_t{RowOffset[y]} + x;
}
void PutPixel(int16_t x, int16_t y, uint8_t colour);
// The frame GetPixel reads for a page number; nullptr for a page that is not
// set up. A loop that reads one page many times looks it up once here.
inline const uint8_t* ReadablePage(uint8_t page) {
  if (page < 1 || page > 8 || page > (PageCount & 0xFF)) return nullptr;
  return PageTable[page];
}
// A page that is not set up reads as colour 0.
inline uint8_t GetPixel(int16_t x, int16_t y, uint8_t page) {
  const uint8_t* frame = ReadablePage(page);
  if (frame == nullptr) return 0;
  return frame[PixelOffset(x, y)];
}
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void DrawClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     uint8_t colour);
// Inline too: shapefind redraws its size indicator with two boxes after
// every agreeing pixel, and constant corners fold into plain stores.
inline void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                    uint8_t colour) {
  if (ActiveFrame == nullptr) return;
  if (x1 > x2) SwapInt(x1, x2);
  if (y1 > y2) SwapInt(y1, y2);
  ClampToScreen(x1, y1);
  ClampToScreen(x2, y2);
  const size_t width = static_cast<size_t>(x2 - x1 + 1);
  for (int y = y1; y <= y2; ++y)
    std::memset(ActiveFrame + RowOffset[y] + x1, colour, width);
}

// ------------------------------------------------------------ sprites
// A sprite record: 16-bit width, 16-bit height, then width x height palette
// indices row by row (0 is transparent). The pixels follow the header in
// the same block.
struct Sprite {
  uint16_t width;
  uint16_t height;
  uint8_t* Pixels() { return reinterpret_cast<uint8_t*>(this) + 4; }
  const uint8_t* Pixels() const {
    return reinterpret_cast<const uint8_t*>(this) + 4;
  }
};

// The caller's array of sprite addresses; record i of a file (counted from
// 1) goes to entry i - 1. Records beyond the array's length are not stored.
using SpriteSheet = std::span<Sprite*>;

// Sprites stored by the last LoadSpriteSheet that found its file; 0 before.
extern uint16_t SpriteCount;
// ScaleSprite's repeat count per source column and per source row.
extern uint8_t ScaleTableX[320];
extern uint8_t ScaleTableY[320];
// ScaleSprite's copy of the source row being expanded.
extern uint8_t ScaleRowBuffer[320];

// w * h + 4 in 16 bits.
uint16_t SpriteSize(uint16_t w, uint16_t h);
// Reads every record of a VSP file into its own block, in file order, into
// sheet[0], sheet[1], ... 0 loaded; -1 file missing, or a record the heap
// cannot supply or too large for SpriteSize's 16 bits (the sprites before it
// stay loaded); 100 when the file ends inside a record (that record is
// dropped and not counted); else the run time's input/output code. A full
// sheet ends the load with the records it holds. Earlier form: no existence
// or free-memory test; a record that does not fit is error 203.
int16_t LoadSpriteSheet(std::string_view name, SpriteSheet sheet);
// Draws the sprite with its top-left corner at (x, y), or centred on (x, y),
// only when it lies wholly on the screen; value 0 is transparent. A width or
// height of 0 draws nothing.
void DrawSprite(int16_t x, int16_t y, const Sprite* sprite, bool centred);
// The earlier form: no centring, no screen test; pixels off the page are
// dropped.
void DrawSprite(int16_t x, int16_t y, const Sprite* sprite);
// Writes into destination a newWidth x newHeight resampling of source.
// destinationSize: bytes available at destination. Sizes outside 1..320, a
// pixel repeated more than 255 times, or SpriteSize(newWidth, newHeight)
// above destinationSize give an empty (0 x 0) sprite instead; nothing is
// ever written past destinationSize (below 4, nothing at all).
void ScaleSprite(const Sprite* source, Sprite* destination, uint16_t newWidth,
                 uint16_t newHeight, uint32_t destinationSize);

}  // namespace video
