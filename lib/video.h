// The video core: the 320 x 200, 256-colour mode with numbered pages (page 1
// is the screen), palettes and fades, pixels, lines and boxes, sprites and
// sprite sheets. Every drawing operation writes to ActiveFrame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace video {

// ------------------------------------------------------------ pages
using Frame = uint8_t*;  // 64000 bytes, pixel (x, y) at y * 320 + x

extern Frame PageTable[9];    // [1..8]; nullptr where no page is set up
extern Frame ActiveFrame;     // every drawing operation writes here
extern uint16_t PageCount;    // pages set up, screen included; 1 when closed
extern uint16_t RowOffset[200];  // y * 320
extern uint8_t CpuClass;         // block-move path; one path serves here
extern uint8_t SavedVideoMode;   // mode restored by CloseGraphics

// shapefind's earlier forms: pages and sprites taken straight from the run
// time's heap, LoadSpriteSheet without the existence and free-memory tests.
// Set before VideoInit.
extern bool EarlierForm;

void VideoInit();  // module start-up
void InitGraphics(uint8_t count);
void CloseGraphics();
void SetActivePage(uint8_t page);
void CopyPage(uint8_t from, uint8_t to);
void CopyFrame(const uint8_t* source, uint8_t* destination);
void ClearActivePage(uint8_t colour);
void CopyRectTo(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t destX,
                int16_t destY, const uint8_t* source, uint8_t* destination);
void CopyRect(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
              const uint8_t* source, uint8_t* destination);
void StorePointer(void*& destination, const void* address);

// ------------------------------------------------------------ palette
using Palette = std::array<uint8_t, 768>;  // 256 x red, green, blue; 0..63

extern const Palette DefaultPalette;
extern Palette FadeBuffer;

void SetPalette(const Palette& palette);
uint16_t ReadPalette(std::string_view name, Palette& palette, uint16_t n);
void SetDefaultPalette();
void FadeOut(uint16_t steps, const Palette& palette);  // uses FadeBuffer
void FadeIn(uint16_t steps, Palette& work, const Palette& palette);
void FadeOut(uint16_t steps, Palette& work, const Palette& palette);
void RotatePalette(Palette& palette, uint8_t first, uint16_t count, bool up);

// ------------------------------------------------------------ drawing
struct ClipRect {
  int16_t xMin, yMin, xMax, yMax;  // inclusive
};
extern ClipRect ClipWindow;

void ClampToScreen(int16_t& x, int16_t& y);
int32_t PixelOffset(int16_t x, int16_t y);
void PutPixel(int16_t x, int16_t y, uint8_t colour);
uint8_t GetPixel(int16_t x, int16_t y, uint8_t page);
void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void DrawClippedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                     uint8_t colour);
void FillBox(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void SwapInt(int16_t& a, int16_t& b);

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

extern uint16_t SpriteCount;
extern uint8_t ScaleTableX[320];
extern uint8_t ScaleTableY[320];
extern uint8_t ScaleRowBuffer[320];

uint16_t SpriteSize(uint16_t w, uint16_t h);
int16_t LoadSpriteSheet(std::string_view name, SpriteSheet sheet);
void DrawSprite(int16_t x, int16_t y, const Sprite* sprite, bool centred);
// The earlier form: no centring, no screen test; pixels off the page are
// dropped.
void DrawSprite(int16_t x, int16_t y, const Sprite* sprite);
// destinationSize: bytes available at destination.
void ScaleSprite(const Sprite* source, Sprite* destination, uint16_t newWidth,
                 uint16_t newHeight, uint32_t destinationSize);

}  // namespace video
