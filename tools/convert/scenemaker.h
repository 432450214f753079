// A terrain scene from a user's own pictures: a grey height map (8 or 16
// bits, any size) and, if there is one, a colour picture of the same place,
// turned into the 320 x 200 height and colour images terrain reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "vgafiles.h"

namespace scene {

// The pictures are resampled to a grid this much larger than 320 x 200;
// the extra columns and rows are blended into the first ones, so that the
// right edge runs on into the left and the bottom into the top.
constexpr int kBlendX = 32;
constexpr int kBlendY = 20;
constexpr int kGridW = 320 + kBlendX;
constexpr int kGridH = 200 + kBlendY;

// The steepest fall, in height levels, from one picture row to the next
// (towards the viewer) that terrain draws without black between its strips.
constexpr int kSteepestDrop = 3;

// Palette layout of the colour image: 0 black, 5..19 the water ramp that
// colour cycling turns, 20..254 the ground, 255 white for the overlays.
constexpr int kWater = 5;
constexpr int kWaterSteps = 15;
constexpr int kFirstGround = 20;
constexpr int kGroundColours = 235;

struct Softening {
  double loweredShare = 0;  // per cent of the ground lowered to keep the slope limit
  double meanLowered = 0;   // levels, over the lowered pixels
  int mostLowered = 0;      // levels
  int highest = 0;          // the highest level left (the lowest is 0)
  double waterShare = 0;    // per cent of the picture at the lowest level
};

struct Result {
  vgafiles::Picture heights;  // grey palette, levels 0..255
  vgafiles::Picture colours;
  Softening softening;
};

// Reads and converts; throws vgafiles::FormatError with a one-line reason.
Result Make(const std::filesystem::path& heightMap, const std::optional<std::filesystem::path>& colourPicture);

// The file names terrain reads for scene 1..6 (scenes 1, 2, 3 and 6 share
// one height image).
struct SceneNames {
  const char* heights;
  const char* colours;
};
SceneNames NamesOf(int sceneNumber);

}  // namespace scene
