// BaseObject, the root of every object kept in a list, and ObjectList, a
// doubly linked list of nodes that each point at one object.
#pragma once

#include <cstddef>
#include <cstdint>

namespace objlist {

struct ObjectNode;

class BaseObject {
 public:
  // Sets the reserved status fields to their start values (0, as allocated,
  // 1, 0). The owner node is set by whoever links the object into a list.
  BaseObject();
  // Slots 1 to 4 of the operation table: no type overrides them and no
  // caller calls them; they stay so that Query and the destructor keep the
  // slots the object layout gives them.
  virtual void Hook1() {}
  virtual void Hook2() {}
  virtual void Hook3() {}
  virtual void Hook4() {}
  virtual bool Query(uint32_t, uint32_t) { return false; }
  virtual ~BaseObject() = default;

  // Objects live on the run time's heap (platform::HeapAlloc), so running
  // out of memory ends the program with error 203.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);

  ObjectNode* ownerNode = nullptr;  // the node that holds the object
  uint8_t status1 = 0;              // reserved; no program reads them
  uint8_t status2;
  uint8_t status3 = 1;
  uint16_t status4 = 0;
};

struct ObjectNode {
  BaseObject* object = nullptr;
  ObjectNode* previous = nullptr;
  ObjectNode* next = nullptr;

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);
};

// A list is a head/tail pair that starts out nil.
struct ObjectList {
  ObjectNode* head = nullptr;
  ObjectNode* tail = nullptr;
};

void PushFront(ObjectNode*& head, ObjectNode*& tail, ObjectNode* node);
void PushBack(ObjectNode*& head, ObjectNode*& tail, ObjectNode* node);
// Destroys every object and frees every node; head and tail end nil.
void DisposeAll(ObjectNode*& head, ObjectNode*& tail);

}  // namespace objlist
