// The frame loop, the controls and the overlays drawn over the terrain.
// Every KeyTable read fetches its flag afresh, in the order the controls
// have always tested them; a held key acts once per frame.
#include <array>
#include <string>

#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "pcx.h"
#include "terrain.h"
#include "video.h"

namespace terrain {

namespace {

using keyboard::KeyTable;

bool Down(const keyboard::KeyByte& flag) { return flag == 1; }

// The direction groups of the keypad (set 2 of pad); the corner keys belong
// to two groups each, so they move diagonally.
bool RightDown() {
  return Down(KeyTable.pad[6][2]) || Down(KeyTable.pad[9][2]) ||
         Down(KeyTable.pad[3][2]);
}
bool LeftDown() {
  return Down(KeyTable.pad[4][2]) || Down(KeyTable.pad[7][2]) ||
         Down(KeyTable.pad[1][2]);
}
bool UpDown() {
  return Down(KeyTable.pad[8][2]) || Down(KeyTable.pad[7][2]) ||
         Down(KeyTable.pad[9][2]);
}
bool DownDown() {
  return Down(KeyTable.pad[2][2]) || Down(KeyTable.pad[1][2]) ||
         Down(KeyTable.pad[3][2]);
}

void Flip(uint8_t& flag) { flag = flag ? 0 : 1; }

int16_t Add16(int16_t a, int32_t b) { return static_cast<int16_t>(a + b); }

// The renderer divides by both and walks from 150 div DepthStep, so the pair
// is kept to StripWidth >= 1 and DepthStep 1..250.
bool StripPairUsable(uint8_t stripWidth, uint8_t depthStep) {
  return stripWidth >= 1 && depthStep >= 1 && depthStep <= 250;
}

}  // namespace

void TerrainScroller::Move() {
  if (RightDown()) {
    scrollX = static_cast<uint16_t>((scrollX + 1u) % 320u);
  } else if (LeftDown()) {
    scrollX = static_cast<uint16_t>((scrollX + 319u) % 320u);
  }
  if (UpDown()) {
    scrollY = static_cast<uint16_t>((scrollY + 1u) % 200u);
  } else if (DownDown()) {
    scrollY = static_cast<uint16_t>((scrollY + 199u) % 200u);
  }
}

void ReadControls() {
  if (Down(KeyTable.enterKey)) ScrollerOn = ScrollerOn == 1 ? 0 : 1;
  // "+" and "-" move StripWidth and DepthStep together, 8-bit. A change
  // that would take the pair out of the renderer's range is not made; the
  // test comes after both keys, so holding both still changes nothing.
  const uint8_t oldStripWidth = StripWidth;
  const uint8_t oldDepthStep = DepthStep;
  if (Down(KeyTable.plusKey)) {
    ++StripWidth;
    ++DepthStep;
  }
  if (Down(KeyTable.minusKey)) {
    --StripWidth;
    --DepthStep;
  }
  if (!StripPairUsable(StripWidth, DepthStep)) {
    StripWidth = oldStripWidth;
    DepthStep = oldDepthStep;
  }
  if (Down(KeyTable.ctrlKey)) Flip(Jitter);
  if (Down(KeyTable.altKey)) Flip(CycleColors);
  if (Down(KeyTable.leftShift)) Flip(ShowViewfinder);
  if (Down(KeyTable.rightShift)) Flip(ShowPalette);
  if (Down(KeyTable.pad[5][1])) Flip(ShowStatistics);                    // S
  if (Down(KeyTable.pad[7][1])) Sampling = Add16(Sampling, 1);           // Q
  if (Down(KeyTable.pad[1][1])) Sampling = Add16(Sampling, -1);          // Z
  if (Down(KeyTable.pad[9][1])) math3d::EyeY = Add16(math3d::EyeY, 3);   // E
  if (Down(KeyTable.pad[3][1])) math3d::EyeY = Add16(math3d::EyeY, -3);  // C
  if (Down(KeyTable.tabKey)) {
    ++DisplayMode;
    if (DisplayMode > 5) DisplayMode = 1;
  }
}

void FreeMove() {
  if (RightDown()) {
    SpeedX = Add16(SpeedX, 1);
  } else if (LeftDown()) {
    SpeedX = Add16(SpeedX, -1);
  }
  if (UpDown()) {
    SpeedY = Add16(SpeedY, -1);
  } else if (DownDown()) {
    SpeedY = Add16(SpeedY, 1);
  }
  // The remainder takes the sign of the dividend, so a speed below -320
  // (or -200) leaves the location negative; only WinlocX is put back.
  if (SpeedX > 0) {
    WinlocX = static_cast<int16_t>(Add16(WinlocX, SpeedX) % 320);
  } else if (SpeedX < 0) {
    WinlocX = static_cast<int16_t>(Add16(Add16(WinlocX, SpeedX), 320) % 320);
  }
  if (SpeedY > 0) {
    WinlocY = static_cast<int16_t>(Add16(WinlocY, SpeedY) % 200);
  } else if (SpeedY < 0) {
    WinlocY = static_cast<int16_t>(Add16(Add16(WinlocY, SpeedY), 200) % 200);
  }
  if (WinlocX > 320) WinlocX = 0;
  if (WinlocX < 0) WinlocX = 320;
}

void DrawPaletteStrip() {
  for (int16_t i = 0; i <= 255; ++i) {
    video::DrawLine(i, 5, i, 8, static_cast<uint8_t>(i));
    if (i % 5 == 0) video::DrawLine(i, 8, i, 10, 255);
  }
}

void CyclePalette() {
  video::RotatePalette(pcx::PcxPalette, 5, 15, true);
  video::SetPalette(pcx::PcxPalette);
}

void DigPit() {
  const uint8_t h = video::GetPixel(140, 140, 4);
  if (h == 0) return;
  // Heights 1 to 4 bottom out at 0 rather than wrapping to 252..255.
  const uint8_t lowered = h > 5 ? static_cast<uint8_t>(h - 5) : 0;
  video::SetActivePage(6);
  video::PutPixel(140, 140, lowered);
  video::SetActivePage(5);
  video::PutPixel(140, 140, 0);
  video::SetActivePage(2);
}

namespace {

// label and value into a fixed buffer, so that the overlay allocates
// nothing per frame.
void DrawValue(int16_t y, std::string_view label, int32_t value) {
  std::array<char, 32> text{};
  const std::string digits = exitchain::IntToText(value);
  std::size_t n = 0;
  for (char c : label) text[n++] = c;
  for (char c : digits) {
    if (n < text.size()) text[n++] = c;
  }
  font::DrawText(10, y, 255, std::string_view(text.data(), n));
}

}  // namespace

void DrawStatistics() {
  DrawValue(10, "WinlocX=", WinlocX);
  DrawValue(20, "WinlocY=", WinlocY);
  DrawValue(30, "SpeedX=", SpeedX);
  DrawValue(40, "SpeedY=", SpeedY);
  DrawValue(50, "Sampling=", Sampling);
}

void RunFrame() {
  ReadControls();
  if (ScrollerOn == 1) {
    View->CopyWindow(6, 4, 1);
    View->CopyWindow(5, 3, 1);
  } else {
    FreeMove();
  }
  RenderFrame();
  if (ShowPalette) DrawPaletteStrip();
  if (CycleColors) CyclePalette();
  if (Down(KeyTable.spaceKey)) DigPit();
  if (ShowStatistics) DrawStatistics();
  video::CopyPage(2, 1);
}

void MainLoop() {
  do {
    RunFrame();
  } while (!Down(KeyTable.escKey));
  video::FadeOut(40, pcx::PcxPalette);
}

}  // namespace terrain
