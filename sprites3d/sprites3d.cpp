// sprites3d's demo: the key list, the scene set-up, the corner objects, the
// key rules, the prism and its marker box drawn each frame, the scaled
// corner sprite, and the end procedure.
#include "sprites3d.h"

#include <string>

#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "pcx.h"
#include "platform.h"

namespace sprites3d {

// The order is the drawing order: DrawObjects joins each corner to the one before it. The ninth
// point closes the outline; without it the edge from (-5, -3) back to (-3, -5) would be missing.
const std::array<CornerPoint, 9> ObjectPoints = {{
    {-3, -5}, {3, -5}, {5, -3}, {5, 3}, {3, 5},
    {-3, 5}, {-5, 3}, {-5, -3}, {-3, -5},
}};

int16_t ObjectZ = 0;
int16_t ObjectAngle = 0;
video::Sprite* ScaledSprite = nullptr;
std::array<video::Sprite*, 256> SpriteSheet{};
const video::Sprite* CornerSprite = nullptr;
video::Palette ScenePalette{};
objlist::ObjectList Objects;

namespace {

// The exit procedure EndDemo replaced; EndDemo puts it back.
platform::ExitProcedure SavedExitProc = nullptr;

// The eight corners of the marker box, drawn as single pixels.
struct MarkerPoint {
  int16_t x, y, z;
};
// These lie at the same x and z limits as the floor lines in DrawFrame, 50 units to either side of
// y = 0.
constexpr MarkerPoint kMarkers[8] = {
    {-100, -50, 100},  {-100, 50, 100},  {100, -50, 100},  {100, 50, 100},
    {-100, -50, -100}, {-100, 50, -100}, {100, -50, -100}, {100, 50, -100},
};

}  // namespace

void ShowKeyList() {
  platform::ConsoleWriteLine("");
  platform::ConsoleWriteLine("Keys:");
  platform::ConsoleWriteLine(" ESC          - quit demo");
  platform::ConsoleWriteLine(" Arrow keys   - change viewer's postition");
  platform::ConsoleWriteLine(" A/D          - move object along Z");
  platform::ConsoleWriteLine(" +/-          - rotate object along Z axis");
  platform::ConsoleWriteLine("");
  platform::ConsoleWrite("Press any key.");
  // A key still held from before the prompt must come up first, or it would count as the answer.
  keyboard::WaitKeysReleased();
  while (!keyboard::AnyKeyDown()) {
  }
}

void SetUpScene() {
  ScaledSprite =
      static_cast<video::Sprite*>(platform::HeapAlloc(kScaledSpriteBytes));
  video::InitGraphics(3);
  // The picture goes into page 3, which DrawFrame later copies over page 2 to wipe the previous
  // frame, so nothing else may be drawn there.
  video::SetActivePage(3);
  pcx::LoadPcx("stars.pcx");
  video::CopyPage(3, 2);
  video::CopyPage(3, 1);
  // Entries the file does not fill stay nil, so that a missing or short
  // sheet is seen as such below.
  SpriteSheet.fill(nullptr);
  video::LoadSpriteSheet("btnsbls.vsp", SpriteSheet);
  CornerSprite = demos3d::CheckSheetEntry("sprites3d", "btnsbls.vsp",
                                          SpriteSheet[kSpriteEntry],
                                          kSpriteEntry + 1);
  video::ReadPalette("buttons.pal", ScenePalette, 256);
  video::SetPalette(ScenePalette);
  // The old procedure must be saved before it is replaced. RunDemo never calls EndDemo itself; the
  // clean-up hangs on this hook.
  SavedExitProc = platform::ExitProc;
  platform::ExitProc = EndDemo;
}

void CreateObjects() {
  // Appending keeps the outline order DrawObjects relies on. A second call would add nine more
  // corners to the same list.
  for (const CornerPoint& p : ObjectPoints) {
    demos3d::AppendObject(Objects, static_cast<int16_t>(10 * p.x),
                          static_cast<int16_t>(10 * p.y), 0);
  }
}

void RunDemo() {
  CreateObjects();
  math3d::EyeZ = 300;
  ObjectZ = 0;
  ObjectAngle = 0;
  // Escape is tested after the copy, so at least one frame is shown and the last one is complete.
  do {
    HandleKeys();
    DrawFrame();
    video::CopyPage(2, 1);
  } while (keyboard::KeyTable.escKey == 0);
}

void HandleKeys() {
  const keyboard::KeyTableType& keys = keyboard::KeyTable;
  // Turn: + wins over -; the angle stays in 0..255.
  if (keys.plusKey) {
    ObjectAngle = static_cast<int16_t>((ObjectAngle + 1) & 0xFF);
  } else if (keys.minusKey) {
    // Adding 255 is one step back modulo 256: 10 gives 265 & 255 = 9, and 0 gives 255 without
    // going negative.
    ObjectAngle = static_cast<int16_t>((ObjectAngle + 255) & 0xFF);
  }
  // Each rule's second key acts when the first is up or at its limit.
  if (keys.pad[4][2] && math3d::EyeX > -kEyeLimit) {
    math3d::EyeX -= 5;
  } else if (keys.pad[6][2] && math3d::EyeX < kEyeLimit) {
    math3d::EyeX += 5;
  }
  // ObjectZ starts at 0 and both limits are multiples of 5, so testing before the step lands
  // exactly on them: 130 becomes 135 and stops.
  if (keys.pad[4][1] && ObjectZ > kObjectZMin) {
    ObjectZ -= 5;
  } else if (keys.pad[6][1] && ObjectZ < kObjectZMax) {
    ObjectZ += 5;
  }
  if (keys.pad[8][2] && math3d::EyeY > -kEyeLimit) {
    math3d::EyeY -= 5;
  } else if (keys.pad[2][2] && math3d::EyeY < kEyeLimit) {
    math3d::EyeY += 5;
  }
}

void DrawFrame() {
  constexpr uint8_t c = kFloorColour;
  video::CopyPage(3, 2);
  video::SetActivePage(2);
  for (int16_t i = -10; i <= 10; ++i) {
    const auto x = static_cast<int16_t>(10 * i);
    math3d::Line3D(x, 20, 100, x, 20, -100, c, true);
  }
  DrawObjects(static_cast<uint8_t>(kEdgeColour * c));
  for (const MarkerPoint& m : kMarkers) {
    math3d::PlotPoint3D(m.x, m.y, m.z, static_cast<uint8_t>(kMarkerColour * c));
  }
}

void DrawObjects(uint8_t colour) {
  // ObjectZ stays within -200..135, so both depths fit 16 bits.
  const auto front = static_cast<int16_t>(ObjectZ + 100);
  const auto back = static_cast<int16_t>(ObjectZ - 200);
  int16_t px = 0;
  int16_t py = 0;
  bool first = true;
  for (objlist::ObjectNode* node = Objects.head; node != nullptr;
       node = node->next) {
    const auto* object = static_cast<const SceneObject*>(node->object);
    int16_t x = object->x;
    int16_t y = object->y;
    int16_t z = object->z;
    // Only the local copies are turned, by the whole angle each frame, so the stored corners pick
    // up no rounding error.
    math3d::RotatePoint(x, y, z, 0, 0, ObjectAngle);
    // The first corner has no predecessor and only sets px and py. Its depth edge and sprites are
    // drawn when the ninth corner, at the same place, comes round.
    if (!first) {
      math3d::Line3D(px, py, front, x, y, front, colour, true);
      math3d::Line3D(px, py, back, x, y, back, colour, true);
      math3d::Line3D(x, y, front, x, y, back, colour, true);
      font::DrawText(10, 10, kReadoutColour,
                     "M = " + exitchain::IntToText(ObjectZ));
      if (CornerSprite != nullptr) {
        int16_t sx = 0;
        int16_t sy = 0;
        // Both ends share the one ScaledSprite buffer, so each size must be drawn before the next
        // is made. The arguments -200 and 100 match the offsets in back and front.
        MakeScaledSprite(-200);
        math3d::ProjectPoint(x, y, back, sx, sy);
        video::DrawSprite(sx, sy, ScaledSprite, true);
        MakeScaledSprite(100);
        math3d::ProjectPoint(x, y, front, sx, sy);
        video::DrawSprite(sx, sy, ScaledSprite, true);
      }
    }
    px = x;
    py = y;
    first = false;
  }
}

// ObjectZ counts four times as much as dz. At ObjectZ 0 the front (dz 100) gives 300 / 30 = 10, a
// 12 x 10 sprite; the back (dz -200) gives 0, raised to 2, so 4 x 2.
void MakeScaledSprite(int16_t dz) {
  if (CornerSprite == nullptr || ScaledSprite == nullptr) return;
  int32_t b = 4 * int32_t{ObjectZ} + dz + 200;
  if (b < 0) b = 0;
  int32_t size = b / 30;
  if (size < 2) size = 2;
  // The cap keeps the result at 197 x 195, within the 200 x 200 that kScaledSpriteBytes allows
  // for.
  if (size > 195) size = 195;
  video::ScaleSprite(CornerSprite, ScaledSprite,
                     static_cast<uint16_t>(size + 2),
                     static_cast<uint16_t>(size), kScaledSpriteBytes);
}

// Runs as platform::ExitProc, so SetUpScene must have saved the earlier procedure; putting it back
// takes EndDemo off the hook.
void EndDemo() {
  objlist::DisposeAll(Objects.head, Objects.tail);
  video::CloseGraphics();
  platform::ExitProc = SavedExitProc;
}

}  // namespace sprites3d
