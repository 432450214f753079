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

// Fills entries first .. first + count - 1 of a 6-bit table with a ramp
// through the given stops, spaced evenly.
void Ramp(ColourTable& six, int first, int count, std::initializer_list<Rgb> stops);

// A 320 x 200 picture whose palette is the 6-bit table widened to 8 bits.
Picture MakePicture(const std::vector<uint8_t>& pixels, const ColourTable& six);

// Heights 0..255 as a picture with a grey palette.
Picture HeightPicture(const Field& heights);

struct Scene {
  Field heights;      // 0..255
  Picture colours;
};

// The terrain scenes: the shared land, its colourings, the base and the
// wasteland.
Field LandHeights();
Field LandDepths();  // how far below sea level the land's sea lies, 0 on land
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
