// A terrain scene from a user's own pictures: a height map (a grey PNG of 1
// to 16 bits, an indexed PNG with an all-grey palette, or an elevation grid
// GDAL reads, any size) and, if there is one, a colour picture of the same
// place (PNG or JPEG), turned into the 320 x 200 height and colour images
// terrain reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "elevation.h"
#include "vgafiles.h"

namespace scene {

// The pictures are resampled to a grid this much larger than 320 x 200;
// the extra columns and rows are folded onto the first ones along a cut
// that follows the ground (seam.h), so that the right edge runs on into the
// left and the bottom into the top.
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
  double raisedShare = 0;   // per cent of the ground raised (in front of cliffs)
  double rmsChange = 0;     // levels, root-mean-square over the ground
  int mostChanged = 0;      // levels, either way
  int highest = 0;          // the highest level left (the lowest is 0)
  double waterShare = 0;    // per cent of the picture at the lowest level
  bool flat = false;        // the map spans less than one of its levels: all at `highest`
};

// The size of the scene made and of the band folded onto it. Terrain reads
// 320 x 200; a smaller scene goes through every step of the same work in a
// fraction of the time, which is what the fuzz target makes.
struct Size {
  int width = 320;
  int height = 200;
  int blendX = kBlendX;
  int blendY = kBlendY;
};

struct Options {
  // The part of the height map taken: by default the largest window of
  // the scene's shape in its middle; kWhole stretches the whole map.
  elevation::WindowRequest window;
  bool fillNoData = false;  // no-data cells filled from their neighbours, not made water
  bool lowerOnly = false;   // the slope rule met by lowering alone, not by the nearest fit
  Size size;
};

// What was taken from the height map, for the report.
struct Taken {
  elevation::Taken map;   // the window and the map's units
  double lowest = 0;      // in the map's units, after resampling
  double highest = 0;
  double perLevel = 0;    // map units a height level
  double stretchX = 1;    // the window's stretch onto the scene, across over down (1: proportions kept)
  bool png = false;       // the height map is a PNG (its values have no unit)
};

struct Result {
  vgafiles::Picture heights;  // grey palette, levels 0..255; both of the options' size
  vgafiles::Picture colours;
  Softening softening;
  Taken taken;
};

// Reads and converts; throws vgafiles::FormatError with a one-line reason.
Result Make(const std::filesystem::path& heightMap, const std::optional<std::filesystem::path>& colourPicture,
            const Options& options = {});

// The file names terrain reads for scene 1..6 (scenes 1, 2, 3 and 6 share
// one height image).
struct SceneNames {
  const char* heights;
  const char* colours;
};
SceneNames NamesOf(int sceneNumber);

}  // namespace scene
