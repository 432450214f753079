// pointcloud's demo: the scene set-up, the picture sampled into a cloud of
// scene objects, the key rules, the frame drawn point by point, and the end
// procedure.
#include "pointcloud.h"

#include "keyboard.h"
#include "math3d.h"
#include "pcx.h"
#include "platform.h"

namespace pointcloud {

int16_t ObjectAngle = 0;
int16_t MoveDirection = kNoMove;
std::array<video::Sprite*, 256> SpriteSheet{};
const video::Sprite* ShipSprite = nullptr;
video::Palette ScenePalette{};
objlist::ObjectList Objects;

namespace {

// The exit procedure EndDemo replaced; EndDemo puts it back.
platform::ExitProcedure SavedExitProc = nullptr;

// Copies the window of one page to the same place in another.
void CopyWindow(uint8_t from, uint8_t to) {
  video::CopyRect(kWindowLeft, kWindowTop, kWindowRight, kWindowBottom,
                  video::PageTable[from], video::PageTable[to]);
}

}  // namespace

void SetUpScene() {
  video::InitGraphics(3);
  video::SetActivePage(3);
  pcx::LoadPcx("stars.pcx");
  CopyWindow(3, 2);
  CopyWindow(3, 1);
  // Entries the file does not fill stay nil, so that a missing or short
  // sheet is seen as such below.
  SpriteSheet.fill(nullptr);
  video::LoadSpriteSheet("ship.vsp", SpriteSheet);
  ShipSprite = demos3d::CheckSheetEntry("pointcloud", "ship.vsp",
                                        SpriteSheet[kSpriteEntry],
                                        kSpriteEntry + 1);
  video::ReadPalette("ship.pal", ScenePalette, 256);
  video::SetPalette(ScenePalette);
  SavedExitProc = platform::ExitProc;
  platform::ExitProc = EndDemo;
}

void BuildPointCloud(int16_t x0, int16_t x1, int16_t y0, int16_t y1,
                     uint8_t page) {
  video::SetActivePage(page);
  pcx::LoadPcx("test.pcx");
  const int halfX = x1 / 2;
  const int halfY = y1 / 2;
  for (int i = x0; i <= x1; ++i) {
    if (i % 5 != 0) continue;
    for (int j = y0; j <= y1; ++j) {
      if (j % 5 != 0) continue;
      const uint8_t c = video::GetPixel(static_cast<int16_t>(i),
                                        static_cast<int16_t>(j), page);
      if (c == 0) continue;
      // Higher colour indices stand higher: y runs from 0 up to -31.
      demos3d::AppendObject(Objects, static_cast<int16_t>(i - halfX),
                            static_cast<int16_t>(-(c / 8)),
                            static_cast<int16_t>(j - halfY));
    }
  }
}

void RunDemo() {
  BuildPointCloud(1, 240, 1, 200, 2);
  math3d::EyeZ = 300;
  ObjectAngle = 0;
  do {
    HandleKeys();
    DrawFrame();
    CopyWindow(2, 1);
  } while (keyboard::KeyTable.escKey == 0);
}

void HandleKeys() {
  const keyboard::KeyTableType& keys = keyboard::KeyTable;
  if (keys.plusKey) {
    ObjectAngle = static_cast<int16_t>((ObjectAngle + 1) & 0xFF);
  } else if (keys.minusKey) {
    ObjectAngle = static_cast<int16_t>((ObjectAngle + 255) & 0xFF);
  }
  // One axis a frame, first match wins; the limit is tested before the
  // step, so the viewer ends up to one step past it.
  if (keys.pad[4][2] && math3d::EyeX > -kEyeLimit) {
    MoveDirection = kMoveLeft;
  } else if (keys.pad[6][2] && math3d::EyeX < kEyeLimit) {
    MoveDirection = kMoveRight;
  } else if (keys.pad[8][2] && math3d::EyeY > -kEyeLimit) {
    MoveDirection = kMoveUp;
  } else if (keys.pad[2][2] && math3d::EyeY < kEyeLimit) {
    MoveDirection = kMoveDown;
  } else {
    MoveDirection = kNoMove;
  }
  switch (MoveDirection) {
    case kMoveDown:
      math3d::EyeY += kEyeStep;
      break;
    case kMoveRight:
      math3d::EyeX += kEyeStep;
      break;
    case kMoveUp:
      math3d::EyeY -= kEyeStep;
      break;
    case kMoveLeft:
      math3d::EyeX -= kEyeStep;
      break;
    default:
      break;
  }
}

void DrawFrame() {
  CopyWindow(3, 2);
  video::SetActivePage(2);
  DrawPoints();
}

void DrawPoints() {
  const objlist::ObjectNode* node = Objects.head;
  if (node == nullptr) return;
  // The first point of the list is turned like the others but never drawn.
  for (node = node->next; node != nullptr; node = node->next) {
    const auto* object = static_cast<const SceneObject*>(node->object);
    int16_t x = object->x;
    int16_t y = object->y;
    int16_t z = object->z;
    math3d::RotatePoint(x, y, z, 0, 0, ObjectAngle);
    int16_t sx = 0;
    int16_t sy = 0;
    math3d::ProjectPoint(x, y, z, sx, sy);
    if (sx > 6 && sx < 314 && sy > 6 && sy < 194 && ShipSprite != nullptr) {
      video::DrawSprite(sx, sy, ShipSprite, true);
    }
  }
}

void EndDemo() {
  objlist::DisposeAll(Objects.head, Objects.tail);
  video::CloseGraphics();
  platform::ExitProc = SavedExitProc;
}

}  // namespace pointcloud
