// The 3D arithmetic: the trig tables built at start-up, fixed-point
// rotation with 16-bit wrap, perspective projection, and drawing of
// projected points and lines.
#include "math3d.h"

#include <cmath>

#include "platform.h"
#include "video.h"

namespace math3d {

int16_t CenterX = 0;
int16_t CenterY = 0;
int16_t EyeX = 0;
int16_t EyeY = 0;
int16_t EyeZ = 0;
int16_t ScaleX = 0;
int16_t ScaleY = 0;
int16_t ScaleZ = 0;
int16_t SinTable[256] = {};
int16_t CosTable[256] = {};

namespace {

constexpr double kPi = 3.14159265358979323846;

// 256 x the real value, truncated toward zero. A value that is an integer
// up to rounding noise (the right angles, where sin gives 0.99999... or
// cos gives 6e-17) is taken as that integer, so the table does not depend
// on the last bits of the host's sine.
int16_t TableEntry(double real) {
  const double scaled = 256.0 * real;
  const double nearest = std::round(scaled);
  if (std::fabs(scaled - nearest) < 1e-9) return static_cast<int16_t>(nearest);
  return static_cast<int16_t>(std::trunc(scaled));
}

// One fixed-point step: p * c + q * s with the sum kept to its low 16 bits,
// as 16-bit registers would, then an arithmetic shift right by 8 (a floor,
// not a truncation). The products fit an int: |p| <= 32768, |c|, |s| <= 256.
int16_t Step(int16_t p, int16_t c, int16_t q, int16_t s) {
  const int sum = p * c + q * s;
  return static_cast<int16_t>(static_cast<int16_t>(sum) >> 8);
}

// Low 32 bits of a wider result, as the 32-bit registers keep them.
int32_t Low32(int64_t v) { return static_cast<int32_t>(v); }

}  // namespace

void BuildTrigTables() {
  for (int i = 0; i < 256; ++i) {
    const double angle = 2.0 * kPi * i / 256.0;
    SinTable[i] = TableEntry(platform::Sin(angle));
    CosTable[i] = TableEntry(platform::Cos(angle));
  }
  CenterX = 160;
  CenterY = 100;
  EyeX = 0;
  EyeY = -10;
  EyeZ = 150;
  ScaleX = 1;
  ScaleY = 1;
  ScaleZ = 1;
}

void RotatePoint(int16_t& x, int16_t& y, int16_t& z, int16_t ax, int16_t ay,
                 int16_t az) {
  // Angles count modulo 256: only their low 8 bits are used.
  const int16_t cx = CosTable[ax & 0xFF], sx = SinTable[ax & 0xFF];
  const int16_t cy = CosTable[ay & 0xFF], sy = SinTable[ay & 0xFF];
  const int16_t cz = CosTable[az & 0xFF], sz = SinTable[az & 0xFF];

  // About X: y1 = y.C - z.S, z1 = y.S + z.C.
  const int16_t y1 = Step(y, cx, z, static_cast<int16_t>(-sx));
  const int16_t z1 = Step(y, sx, z, cx);
  // About Y: x2 = x.C - z1.S, z2 = x.S + z1.C.
  const int16_t x2 = Step(x, cy, z1, static_cast<int16_t>(-sy));
  const int16_t z2 = Step(x, sy, z1, cy);
  // About Z: x3 = x2.C - y1.S, y3 = x2.S + y1.C.
  const int16_t x3 = Step(x2, cz, y1, static_cast<int16_t>(-sz));
  const int16_t y3 = Step(x2, sz, y1, cz);

  x = x3;
  y = y3;
  z = z2;
}

void ProjectPoint(int32_t x, int32_t y, int32_t z, int16_t& sx, int16_t& sy) {
  const int32_t bigX = Low32(int64_t{x} * ScaleX);
  const int32_t bigY = Low32(int64_t{y} * ScaleY);
  const int32_t bigZ = Low32(int64_t{z} * ScaleZ);
  const int32_t d = Low32(int64_t{EyeZ} - bigZ);

  // The perspective term; left undivided for a point level with the eye or
  // behind it, so there is never a division by zero. D >= 1 rules out the
  // one overflowing quotient (INT32_MIN / -1).
  int32_t termX = Low32(int64_t{Low32(int64_t{bigX} - EyeX)} * bigZ);
  int32_t termY = Low32(int64_t{Low32(int64_t{bigY} - EyeY)} * bigZ);
  if (d >= 1) {
    termX /= d;
    termY /= d;
  }
  sx = static_cast<int16_t>(Low32(int64_t{CenterX} + bigX + termX));
  sy = static_cast<int16_t>(Low32(int64_t{CenterY} + bigY + termY));
}

void PlotPoint3D(int16_t x, int16_t y, int16_t z, uint8_t colour) {
  int16_t sx = 0, sy = 0;
  ProjectPoint(x, y, z, sx, sy);
  video::PutPixel(sx, sy, colour);
}

void Line3D(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2,
            int16_t z2, uint8_t colour, bool clip) {
  int16_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
  ProjectPoint(x1, y1, z1, sx1, sy1);
  ProjectPoint(x2, y2, z2, sx2, sy2);
  if (clip) {
    video::DrawClippedLine(sx1, sy1, sx2, sy2, colour);
  } else {
    video::DrawLine(sx1, sy1, sx2, sy2, colour);
  }
}

}  // namespace math3d
