// Shared pieces of the generator's pictures: 6-bit palettes built from
// colour ramps, and the individual pictures and sheets.
#pragma once

#include <string>
#include <vector>

#include "noise.h"
#include "vgafiles.h"

namespace datagen {

using vgafiles::ColourTable;
using vgafiles::Picture;
using vgafiles::Rgb;
using vgafiles::Sprite;

// A 6-bit colour.
constexpr Rgb C(int r, int g, int b) {
  return {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

// Small signed grain from the hash, -amp..amp.
int Grain(int x, int y, uint32_t seed, int amp);

// Fills entries first .. first + count - 1 of a 6-bit table with a ramp
// through the given stops, spaced evenly.
void Ramp(ColourTable& six, int first, int count, std::initializer_list<Rgb> stops);

// A 320 x 200 picture whose palette is the 6-bit table widened to 8 bits.
Picture MakePicture(const std::vector<uint8_t>& pixels, const ColourTable& six);

// Heights 0..255 as a picture with a grey palette.
Picture HeightPicture(const Field& heights);

// Palette layout shared by the terrain colour images: entries 5..19 are the
// cycled water (or lava), 32..239 are thirteen materials of 16 shades each,
// dark to light, and 255 is white for the overlays' text and ticks.
constexpr int kWater = 5;
constexpr int kWaterSteps = 15;
constexpr int Group(int n) { return 32 + 16 * n; }

// A palette with that layout's fixed entries filled in.
ColourTable SceneTable();

// The steepest fall, in height levels, from one picture row to the next
// (towards the viewer) that terrain draws without a gap: it paints each strip
// down to the height of the next picture row while it walks two picture rows
// per terrain row, and a fall of 4 levels or more (a third of a screen row
// each) opens a gap of black between the strips. Every scene is limited to it.
constexpr int kSteepestDrop = 3;

// Sixteen shades from a shadow colour through the material to a highlight.
void Material(ColourTable& six, int group, Rgb shadow, Rgb mid, Rgb light);

// Light from the left and a little from the front (the viewer looks towards
// the top of the picture): positive on slopes that face the light.
int Light(const Field& h, int x, int y);

// A shade 0..15 from the light, a base brightness and a little grain.
int Shade(int light, int base, int grain);

struct Scene {
  Field heights;      // 0..255
  Picture colours;
};

// The terrain scenes: the shared land, its colourings, the base and the
// wasteland.
Field LandHeights();
// How far below sea level the land's sea lies; 0 on land and wherever the
// land was raised above 0.
Field LandDepths(const Field& land);
Picture DunesColours(const Field& land, const Field& depth);
Picture JungleColours(const Field& land, const Field& depth);
Picture ArcticColours(const Field& land, const Field& depth);
Picture CandyColours(const Field& land, const Field& depth);
Scene AlienBase();
Scene Wasteland();

// The 3D demos' files.
Picture Stars();
std::vector<Sprite> ButtonSheet();
ColourTable ButtonPalette();
std::vector<Sprite> ShipSheet();
ColourTable ShipPalette();
Picture ReliefPicture();

// The search demo's files.
Picture Canyon();
ColourTable CanyonPalette();
std::vector<Sprite> CanyonSheet(const Picture& canyon);

}  // namespace datagen
