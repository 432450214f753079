// pointcloud: a picture turned into a relief of 3D points. "test.pcx" is
// sampled on a grid of every fifth pixel; each non-zero sample becomes a
// point whose height comes from its colour index, and each frame every point
// is turned about Z, projected and drawn as a ship sprite over the stars.
//
// Only the window x 10..310, y 10..190 is rebuilt in page 2 and copied to
// the screen; the screen outside it keeps colour 0.
#pragma once

#include <array>
#include <cstdint>

#include "objlist.h"
#include "sceneobject.h"
#include "video.h"

namespace pointcloud {

using demos3d::SceneObject;

// The window that is redrawn and shown, both ends included (301 x 181).
constexpr int16_t kWindowLeft = 10;
constexpr int16_t kWindowTop = 10;
constexpr int16_t kWindowRight = 310;
constexpr int16_t kWindowBottom = 190;

// The one sheet entry drawn: the 22nd sprite of "ship.vsp".
constexpr int kSpriteEntry = 21;

constexpr int16_t kEyeLimit = 300;  // the test made before each step of 8
constexpr int16_t kEyeStep = 8;

// The viewer move chosen for a frame.
enum Direction : int16_t {
  kNoMove = 0,
  kMoveDown = 1,
  kMoveRight = 2,
  kMoveUp = 3,
  kMoveLeft = 4,
};

extern int16_t ObjectAngle;    // turn of the cloud about Z, 0..255
extern int16_t MoveDirection;  // this frame's Direction
// Filled from "ship.vsp"; records past the array's end are not kept.
extern std::array<video::Sprite*, 256> SpriteSheet;
// SpriteSheet[kSpriteEntry] when it can be drawn, else nullptr.
extern const video::Sprite* ShipSprite;
extern video::Palette ScenePalette;  // read from "ship.pal"
extern objlist::ObjectList Objects;  // one point per non-zero sample

void SetUpScene();
void RunDemo();
// Loads "test.pcx" into the page and makes a point of every non-zero pixel
// whose x and y are both multiples of 5 within x0..x1, y0..y1.
void BuildPointCloud(int16_t x0, int16_t x1, int16_t y0, int16_t y1,
                     uint8_t page);
void HandleKeys();
void DrawFrame();
void DrawPoints();
void EndDemo();

}  // namespace pointcloud
