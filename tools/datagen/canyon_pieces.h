// Where the pieces of "cany77.vsp" were cut from "canyon.pcx": sheet entry
// (record number minus one), top-left corner and size. The generator cuts
// them from these places and the search demo's tests look them up here.
#pragma once

namespace datagen {

struct CanyonPiece {
  int entry;
  int x;
  int y;
  int width;
  int height;
};

inline constexpr CanyonPiece kCanyonPieces[] = {
    {1, 60, 70, 24, 20},   {2, 150, 60, 16, 16},  {3, 230, 90, 32, 24},
    {4, 90, 120, 20, 28},  {5, 200, 140, 36, 30}, {6, 270, 50, 14, 12},
    {7, 40, 150, 28, 22},  {8, 120, 165, 18, 14}, {9, 250, 160, 40, 26},
};

// Palette entries the canyon picture never uses: 0 is transparent in a
// sprite, 10 is the search demo's status strip, 11 is the match mark, 90 and
// 100 are the block-size indicator and 255 is not read from "canyon.pal".
inline constexpr int kCanyonStrip = 10;
inline constexpr int kCanyonMark = 11;

}  // namespace datagen
