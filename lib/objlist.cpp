// Listed objects and their lists: objects and nodes on the run time's heap,
// adding at either end, and disposal of the whole list.
#include "objlist.h"

#include "platform.h"

namespace objlist {

BaseObject::BaseObject() = default;

void* BaseObject::operator new(std::size_t size) {
  return platform::HeapAlloc(static_cast<uint32_t>(size));
}

void BaseObject::operator delete(void* block, std::size_t size) {
  platform::HeapFree(block, static_cast<uint32_t>(size));
}

void* ObjectNode::operator new(std::size_t size) {
  return platform::HeapAlloc(static_cast<uint32_t>(size));
}

void ObjectNode::operator delete(void* block, std::size_t size) {
  platform::HeapFree(block, static_cast<uint32_t>(size));
}

// An empty list is told by its tail alone.
void PushFront(ObjectNode*& head, ObjectNode*& tail, ObjectNode* node) {
  node->previous = nullptr;
  if (tail == nullptr) {
    head = node;
    tail = node;
    node->next = nullptr;
  } else {
    node->next = head;
    head->previous = node;
    head = node;
  }
}

void PushBack(ObjectNode*& head, ObjectNode*& tail, ObjectNode* node) {
  node->next = nullptr;
  if (tail == nullptr) {
    head = node;
    tail = node;
    node->previous = nullptr;
  } else {
    node->previous = tail;
    tail->next = node;
    tail = node;
  }
}

void DisposeAll(ObjectNode*& head, ObjectNode*& tail) {
  ObjectNode* node = head;
  while (node != nullptr) {
    ObjectNode* next = node->next;  // read before the node goes
    delete node->object;            // virtual: the most derived destructor
    node->object = nullptr;
    delete node;
    node = next;
  }
  head = nullptr;
  tail = nullptr;
}

}  // namespace objlist
