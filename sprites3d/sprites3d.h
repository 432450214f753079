// sprites3d: an eight-sided prism over a star picture. Nine corner objects
// (the last repeats the first) are turned about Z and drawn as an outline at
// two depths with the edges between them and a depth-scaled sprite at each
// end of every corner; a floor of lines and eight marker pixels give depth
// cues, and "M = " shows the prism's depth offset.
//
// Each frame is built in page 2 from the clean background in page 3 and
// copied whole to the screen.
#pragma once

#include <array>
#include <cstdint>

#include "objlist.h"
#include "sceneobject.h"
#include "video.h"

namespace sprites3d {

using demos3d::SceneObject;

// Corner positions (x, y) of the prism's outline, in tens of world units.
struct CornerPoint {
  int16_t x;
  int16_t y;
};
extern const std::array<CornerPoint, 9> ObjectPoints;

constexpr uint8_t kFloorColour = 1;
constexpr uint8_t kEdgeColour = 12;
constexpr uint8_t kMarkerColour = 15;
constexpr uint8_t kReadoutColour = 45;

// The one sheet entry drawn: the 29th sprite of "btnsbls.vsp".
constexpr int kSpriteEntry = 28;
// Room for the largest scaled sprite the limits allow (197 x 195) and more.
constexpr uint16_t kScaledSpriteBytes = 40004;  // SpriteSize(200, 200)

// Limits of the keys' moves, all in steps of 5.
constexpr int16_t kEyeLimit = 300;     // EyeX and EyeY within -300..300
constexpr int16_t kObjectZMin = -200;  // ObjectZ within -200..135
constexpr int16_t kObjectZMax = 135;

extern int16_t ObjectZ;      // depth offset of the prism, shown after "M = "
extern int16_t ObjectAngle;  // turn of the prism about Z, 0..255
extern video::Sprite* ScaledSprite;  // kScaledSpriteBytes from the heap
// Filled from "btnsbls.vsp"; records past the array's end are not kept.
extern std::array<video::Sprite*, 256> SpriteSheet;
// SpriteSheet[kSpriteEntry] when it can be scaled, else nullptr (no sprites
// are made or drawn then).
extern const video::Sprite* CornerSprite;
extern video::Palette ScenePalette;  // read from "buttons.pal"
extern objlist::ObjectList Objects;  // the nine corners in creation order

void ShowKeyList();
void SetUpScene();
void RunDemo();
void CreateObjects();
void HandleKeys();
void DrawFrame();
void DrawObjects(uint8_t colour);
// Scales the corner sprite into ScaledSprite for the end of the prism at
// ObjectZ + dz; does nothing when there is no corner sprite.
void MakeScaledSprite(int16_t dz);
void EndDemo();

}  // namespace sprites3d
