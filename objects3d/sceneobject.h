// What sprites3d and pointcloud share: the listed 3D point object and the
// test that decides whether a sheet entry can be drawn at all.
#pragma once

#include <cstdint>

#include "objlist.h"
#include "video.h"

namespace demos3d {

// A point of the scene: a listed object with a world position. It overrides
// none of BaseObject's operations; the list's disposal destroys it.
class SceneObject : public objlist::BaseObject {
 public:
  SceneObject(int16_t x, int16_t y, int16_t z);

  int16_t x;
  int16_t y;
  int16_t z;
};

// Heap-allocates a node and a SceneObject at (x, y, z), links them to each
// other and appends the node to the list.
void AppendObject(objlist::ObjectList& list, int16_t x, int16_t y, int16_t z);

// True when the sprite exists and fits on the screen (width 1..320, height
// 1..200). The sheet entries the demos draw are checked once with this after
// loading: an entry that is missing (file absent or too few records) or has
// sizes the scaler and the blitter cannot take is never used.
bool UsableSprite(const video::Sprite* sprite);

// Checks the entry the program draws and, when it is unusable, says so once
// on standard error: "<program>: <file> has no usable sprite <n>; drawing no
// sprites", n counted from 1 as in the file. Returns the entry when usable,
// else nullptr.
const video::Sprite* CheckSheetEntry(const char* program, const char* file,
                                     const video::Sprite* entry,
                                     int recordNumber);

}  // namespace demos3d
