// The run time's heap: blocks from a fixed budget, zero-filled, freed with
// the size they were taken with.

#include <cstdlib>

#include "machine.h"

namespace platform {

using namespace internal;

void* HeapAlloc(uint32_t size) {
  if (size == 0 || size > 65535) RunError(203);
  if (size > m.heapBudget - m.heapUsed) RunError(203);
  void* block = std::calloc(size, 1);
  if (block == nullptr) RunError(203);
  m.blocks[block] = size;
  m.heapUsed += size;
  return block;
}

void HeapFree(void* block, uint32_t size) {
  auto it = m.blocks.find(block);
  if (it == m.blocks.end()) {
    auto orphan = m.orphans.find(block);
    if (orphan == m.orphans.end() || orphan->second != size) RunError(204);
    m.orphans.erase(orphan);
    std::free(block);
    return;
  }
  // Freeing with another size than the block was taken with: the reference
  // run time's invalid pointer operation.
  if (it->second != size) RunError(204);
  m.blocks.erase(it);
  m.heapUsed -= size;
  std::free(block);
}

int32_t MemAvail() { return static_cast<int32_t>(m.heapBudget - m.heapUsed); }

}  // namespace platform
