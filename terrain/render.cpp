// The terrain renderer. A depth walk steps through the terrain rows from
// far to near while it advances through the image rows of the sampled
// window; for every row a column walk steps across the screen's columns
// while it advances through the image columns. Each (row, column) sample
// paints one vertical strip, copied from the colour image and lifted by the
// height image. Nearer rows paint over farther ones; there is no depth
// buffer. Every copy goes through video::CopyRectTo, which cuts rectangles
// to the pages.
#include "math3d.h"
#include "platform.h"
#include "terrain.h"
#include "video.h"

namespace terrain {

int16_t EyeLift = 0;

namespace {

constexpr uint8_t kColourPage = 3;
constexpr uint8_t kFramePage = 2;

// 16-bit wrap-around, as the renderer's arithmetic has always had it.
constexpr int16_t Narrow(int32_t v) { return static_cast<int16_t>(v); }

// The part shared by both variants, after their eye lift: both walks,
// calling strip(w, x, y, s1, s2) for every sample, then the viewfinder.
template <class Strip>
void RenderPass(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                int16_t colFrom, int16_t rowFrom, int16_t colTo, int16_t rowTo,
                uint8_t stripWidth, uint8_t depthStep, Strip&& strip) {
  // Both widths divide; the controls keep them at 1 or more, and a pass
  // asked to divide by 0 draws no terrain.
  if (stripWidth != 0 && depthStep != 0) {
    const int16_t firstColumn = Narrow(colFrom / stripWidth);
    const int16_t lastColumn = Narrow(colTo / depthStep);
    Walk(rowFrom, rowTo, mapY0, mapY1, [&](int16_t r, int16_t y) {
      int16_t s1, s2;
      ProjectRow(r, depthStep, s1, s2);
      Walk(firstColumn, lastColumn, mapX0, mapX1,
           [&](int16_t w, int16_t x) { strip(w, x, y, s1, s2); });
    });
  }
  if (ShowViewfinder) {
    video::CopyRectTo(
        mapX0, mapY0, Narrow(mapX0 + Sampling), Narrow(mapY0 + Sampling), 250,
        5, video::PageTable[kColourPage], video::PageTable[kFramePage]);
  }
}

// Heights of a strip's own ground (t1) and the next row's ground (t2), in
// screen rows; a height of 255 lifts the ground 85 rows.
struct StripRows {
  bool drawn;  // false when the strip's top lies at row 190 or below
  int16_t t1;
  int16_t span;  // t2 - t1
  int16_t top;   // t1 + EyeLift
};

StripRows MeasureStrip(int16_t x, int16_t y, int16_t s1, int16_t s2,
                       uint8_t heightPage) {
  StripRows rows{};
  rows.t1 = Narrow(s1 - video::GetPixel(x, y, heightPage) / 3);
  // Only the top is tested: a strip that starts above row 190 may reach
  // below it.
  rows.top = Narrow(rows.t1 + EyeLift);
  if (rows.top >= 190) return rows;
  rows.drawn = true;
  const int16_t t2 =
      Narrow(s2 - video::GetPixel(x, Narrow(y + 1), heightPage) / 3);
  rows.span = Narrow(t2 - rows.t1);
  return rows;
}

// One run of stripWidth pixels of image row y per screen row, rows top to
// top + span; with jitter, one of the four neighbouring runs, drawn afresh
// per row. Without jitter the strip starts one pixel left of its column.
// Everything arrives by value, so the loop keeps it in registers across
// the byte stores of the copies.
void DrawStretchedStrip(int16_t x, int16_t y, int16_t left, int16_t top,
                        int16_t span, uint8_t stripWidth, bool jitter,
                        const uint8_t* colour, uint8_t* frame) {
  const int16_t runEnd = Narrow(x + stripWidth - 1);
  if (jitter) {
    for (int32_t k = 0; k <= span; ++k) {
      const int jx = platform::RandomBit();
      const int jy = platform::RandomBit();
      const int16_t sy = Narrow(y + jy);
      video::CopyRectTo(Narrow(x + jx), sy, Narrow(runEnd + jx), sy, left,
                        Narrow(top + k), colour, frame);
    }
  } else {
    for (int32_t k = 0; k <= span; ++k) {
      video::CopyRectTo(x, y, runEnd, y, Narrow(left - 1), Narrow(top + k),
                        colour, frame);
    }
  }
}

}  // namespace

int16_t ComputeEyeLift(uint8_t a, uint8_t b) {
  return Narrow((a / 2 + b - 200) / 4);
}

void ProjectRow(int16_t r, uint8_t depthStep, int16_t& s1, int16_t& s2) {
  const int16_t z1 = Narrow(depthStep * r - 250);
  const int16_t z2 = Narrow(depthStep * (r + 1) - 250);
  int16_t sx;
  math3d::ProjectPoint(0, 100, z1, sx, s1);
  math3d::ProjectPoint(0, 100, z2, sx, s2);
}

void RenderStretched(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                     int16_t colFrom, int16_t rowFrom, int16_t colTo,
                     int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                     uint8_t heightPage) {
  EyeLift = ComputeEyeLift(video::GetPixel(141, 126, heightPage),
                           video::GetPixel(140, 125, heightPage));
  const uint8_t* colour = video::PageTable[kColourPage];
  uint8_t* frame = video::PageTable[kFramePage];
  const bool jitter = Jitter != 0;  // nothing changes it during a pass
  RenderPass(mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom, colTo, rowTo,
             stripWidth, depthStep,
             [&](int16_t w, int16_t x, int16_t y, int16_t s1, int16_t s2) {
               const StripRows rows = MeasureStrip(x, y, s1, s2, heightPage);
               if (!rows.drawn) return;
               DrawStretchedStrip(x, y, Narrow(stripWidth * w), rows.top,
                                  rows.span, stripWidth, jitter, colour, frame);
             });
}

void RenderBlocks(int16_t mapX0, int16_t mapY0, int16_t mapX1, int16_t mapY1,
                  int16_t colFrom, int16_t rowFrom, int16_t colTo,
                  int16_t rowTo, uint8_t stripWidth, uint8_t depthStep,
                  uint8_t heightPage) {
  EyeLift = ComputeEyeLift(
      video::GetPixel(Narrow(WinlocX + 25), Narrow(WinlocY + 24), heightPage),
      video::GetPixel(Narrow(WinlocX + 25), Narrow(WinlocY + 25), heightPage));
  const uint8_t* colour = video::PageTable[kColourPage];
  uint8_t* frame = video::PageTable[kFramePage];
  RenderPass(
      mapX0, mapY0, mapX1, mapY1, colFrom, rowFrom, colTo, rowTo, stripWidth,
      depthStep, [&](int16_t w, int16_t x, int16_t y, int16_t s1, int16_t s2) {
        const StripRows rows = MeasureStrip(x, y, s1, s2, heightPage);
        if (!rows.drawn) return;
        // The block of the colour image that ends at image row y, |span| + 1
        // rows tall whatever the sign of span.
        int jx = 0;
        int jy = 0;
        if (Jitter) {
          jx = platform::RandomBit();
          jy = platform::RandomBit();
        }
        const int16_t sx = Narrow(x + jx);
        video::CopyRectTo(sx, Narrow(y - rows.span - jy),
                          Narrow(sx + stripWidth - 1), Narrow(y - jy),
                          Narrow(stripWidth * w), rows.top, colour, frame);
      });
}

void RenderFrame() {
  video::SetActivePage(kFramePage);
  video::ClearActivePage(0);
  if (DepthStep == 0) return;  // kept from 1 to 250 by the controls
  const int16_t mapX0 = 100;
  const int16_t mapY0 = 100;
  const int16_t mapX1 = Narrow(Sampling + 100);
  const int16_t mapY1 = Narrow(Sampling % 200 + 100);  // sign of Sampling
  const int16_t rowFrom = Narrow(150 / DepthStep);
  const uint8_t heightPage = 4;
  switch (DisplayMode) {
    case 1:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 60, rowFrom, 320,
                      Narrow(250 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 2:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 60, rowFrom, 320,
                      Narrow(300 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 3:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 40, rowFrom, 340,
                      Narrow(250 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 4:
      RenderStretched(mapX0, mapY0, mapX1, mapY1, 40, rowFrom, 340,
                      Narrow(300 / DepthStep), StripWidth, DepthStep,
                      heightPage);
      break;
    case 5:
      RenderBlocks(mapX0, mapY0, mapX1, mapY1, 40, rowFrom, 300,
                   Narrow(250 / DepthStep), StripWidth, DepthStep, heightPage);
      break;
    default:
      break;
  }
}

}  // namespace terrain
