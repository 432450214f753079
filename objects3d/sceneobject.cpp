// The scene object shared by the 3D demos and the check of a sprite sheet's
// entries.
#include "sceneobject.h"

#include <cstdio>

#include "platform.h"

namespace demos3d {

SceneObject::SceneObject(int16_t x, int16_t y, int16_t z) : x(x), y(y), z(z) {}

void AppendObject(objlist::ObjectList& list, int16_t x, int16_t y, int16_t z) {
  auto* node = new objlist::ObjectNode;
  auto* object = new SceneObject(x, y, z);
  // The two pointers tie node and object to each other, and both are set before PushBack, so the
  // list never holds a half-linked pair.
  node->object = object;
  object->ownerNode = node;
  objlist::PushBack(list.head, list.tail, node);
}

bool UsableSprite(const video::Sprite* sprite) {
  // The null test comes first because && stops there, before width is read. A 320 x 200 sprite
  // passes; 321 x 1 or 0 x 5 fails.
  return sprite != nullptr && sprite->width >= 1 &&
         sprite->width <= platform::kScreenWidth && sprite->height >= 1 &&
         sprite->height <= platform::kScreenHeight;
}

const video::Sprite* CheckSheetEntry(const char* program, const char* file,
                                     const video::Sprite* entry,
                                     int recordNumber) {
  if (UsableSprite(entry)) return entry;
  // recordNumber only labels the message: sheet[0] is reported as sprite 1.
  std::fprintf(stderr, "%s: %s has no usable sprite %d; drawing no sprites\n",
               program, file, recordNumber);
  return nullptr;
}

}  // namespace demos3d
