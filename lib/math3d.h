// Integer 3D arithmetic: 256-entry sine and cosine tables (256 angle units
// to a turn), rotation in 8-bit fixed point, a perspective projection from a
// movable viewer, and drawing of projected points and lines.
#pragma once

#include <cstdint>

namespace math3d {

// The camera; the programs change these directly.
extern int16_t CenterX;  // screen x of the world origin, 160
extern int16_t CenterY;  // screen y of the world origin, 100
extern int16_t EyeX;     // viewer x, 0
extern int16_t EyeY;     // viewer y, -10
extern int16_t EyeZ;     // viewer distance in front of the picture plane, 150
extern int16_t ScaleX;   // factor applied to x before projecting, 1
extern int16_t ScaleY;   // factor applied to y before projecting, 1
extern int16_t ScaleZ;   // factor applied to z before projecting, 1
// 256 x sin and cos of i / 256 of a turn, truncated toward zero; exactly 0,
// 256 and -256 at the multiples of 64.
extern int16_t SinTable[256];
extern int16_t CosTable[256];

// Module start-up: fills the tables and sets the camera to its defaults.
void BuildTrigTables();

// Rotates the point in place about X by ax, then Y by ay, then Z by az
// (angles modulo 256). Each step keeps the low 16 bits of its sums and
// shifts them right arithmetically by 8, a floor: coordinates beyond 127
// from the origin wrap, so (128, 0, 0) comes back as (-128, 0, 0).
void RotatePoint(int16_t& x, int16_t& y, int16_t& z, int16_t ax, int16_t ay,
                 int16_t az);
// Screen position of a world point, in 32-bit arithmetic that wraps; the
// results keep their low 16 bits. A point level with the eye or behind it
// (EyeZ - z * ScaleZ < 1) is not divided by its depth.
void ProjectPoint(int32_t x, int32_t y, int32_t z, int16_t& sx, int16_t& sy);
// Projects the point and sets that pixel of the active page if on screen.
void PlotPoint3D(int16_t x, int16_t y, int16_t z, uint8_t colour);
// Projects both ends and draws the line: clipped to video::ClipWindow, or
// with its end points forced onto the screen when clip is false.
void Line3D(int16_t x1, int16_t y1, int16_t z1, int16_t x2, int16_t y2,
            int16_t z2, uint8_t colour, bool clip);

}  // namespace math3d
