// The height-field demo: a perspective landscape rendered from a height
// image and a colour image of one scene, flown over with the keyboard.
//
// Pages: 1 the screen, 2 the frame being built, 3 and 4 the colour and
// height images as the renderer sees them this frame, 5 and 6 the colour
// and height images as loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scroller.h"

namespace terrain {

// ------------------------------------------------------------ settings
// Given their start values by LoadScene; the controls change them.
extern uint8_t Scene;        // 1..6
extern uint8_t ScrollerOn;   // 1: pages 4 and 3 refreshed through the scroller
extern uint8_t StripWidth;   // screen width of a terrain column, 1..249
extern uint8_t DepthStep;    // depth between terrain rows, 2..250
extern uint8_t CycleColors;  // rotate palette entries 5..19 every frame
extern uint8_t ShowViewfinder;  // draw the viewfinder square
extern uint8_t Jitter;          // random one-pixel source offsets
extern uint8_t ShowPalette;     // draw the palette strip
extern uint8_t ShowStatistics;  // draw the statistics overlay
extern int16_t Sampling;        // side of the image square the view covers
extern uint8_t DisplayMode;     // renderer variant, 1..5
extern int16_t SpeedX;          // free-move speeds
extern int16_t SpeedY;
extern int16_t WinlocX;  // free-move window location
extern int16_t WinlocY;

// The scroller that refreshes pages 4 and 3; its Move follows the direction
// keys.
class TerrainScroller : public scroller::Scroller {
 public:
  void Move() override;
};

// Made by LoadScene, kept for the whole run.
extern std::unique_ptr<TerrainScroller> View;

// ------------------------------------------------------------ set-up
struct SceneFiles {
  std::string_view menuLine;  // empty for the scene the menu does not list
  std::string_view heightImage;
  std::string_view colourImage;
};
extern const SceneFiles Scenes[7];  // [1..6]

// The module start-ups, in the order this program has always run them.
// kProgram: all of them, the exit chain first (it takes the keyboard
// handler out again however the program ends) and the keyboard handler
// last. kHeadless, for the tests, benchmarks and tools on a machine that
// platform::testing::Reset made: only those the scene and its frames
// need (video, font, math3d's tables, the scroller), no handler, and the
// key table all up.
enum class Start { kProgram, kHeadless };
void StartModules(Start start);

void ShowMenu();
void LoadScene();

// ------------------------------------------------------------ renderer
// Added to the screen row of every strip; rewritten by every render pass.
extern int16_t EyeLift;

// One row copy of a render pass as it reaches the pages: byte offsets in the
// colour page and the frame page, and the bytes copied.
struct RowCopy {
  int32_t from;
  int32_t to;
  int16_t width;
};
// While set, every render pass draws through its general path, one
// CopyRectTo per row, and appends each row copy it makes (the benchmarks'
// floor replays them).
extern std::vector<RowCopy>* RecordRowCopies;

// (a div 2 + b - 200) div 4, truncating toward zero.
int16_t ComputeEyeLift(uint8_t a, uint8_t b);

// One integer line walk: major coordinate m from mStart to mEnd, minor n
// from nStart toward nEnd; visit(m, n) is called once for every major step,
// first with (mStart, nStart). The minor steps after the last visit are
// left out: they change nothing, and with a major length of 0 they would
// never end.
template <class Visit>
void Walk(int16_t mStart, int16_t mEnd, int16_t nStart, int16_t nEnd,
          Visit&& visit) {
  const int32_t dM = mEnd > mStart ? mEnd - mStart : mStart - mEnd;
  const int32_t dN = nEnd > nStart ? nEnd - nStart : nStart - nEnd;
  const int32_t stepM = mEnd > mStart ? 1 : -1;
  const int32_t stepN = nEnd > nStart ? 1 : -1;
  int32_t e = 2 * dN - dM;
  int32_t m = mStart;
  int32_t n = nStart;
  for (int32_t count = 0;; ++count) {
    visit(static_cast<int16_t>(m), static_cast<int16_t>(n));
    if (count == dM) break;
    while (e >= 0) {
      n += stepN;
      e -= 2 * dM;
    }
    m += stepM;
    e += 2 * dN;
  }
}

// Screen rows of the ground of terrain row r (s1) and of row r + 1 (s2).
void ProjectRow(int16_t r, uint8_t depthStep, int16_t& s1, int16_t& s2);

void RenderFrame();
void RenderStretched(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                     int16_t colFrom, int16_t rowFrom, int16_t colTo,
                     int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                     uint8_t heightPage);
void RenderBlocks(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                  int16_t colFrom, int16_t rowFrom, int16_t colTo,
                  int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                  uint8_t heightPage);

// ------------------------------------------------------------ main loop
void MainLoop();
void ReadControls();
void FreeMove();
void DrawPaletteStrip();
void CyclePalette();
void DigPit();
void DrawStatistics();

// One frame of MainLoop without the Escape test: controls, page refresh,
// render, overlays, and the copy to the screen.
void RunFrame();

}  // namespace terrain
