// The run time's heap: blocks from a fixed budget, zero-filled, freed with
// the size they were taken with.

#include <cstdlib>
#include <unordered_map>

#include "machine.h"

namespace platform {

using namespace internal;

namespace {

// The live blocks and their sizes.
struct Heap {
  uint32_t budget = 614400;
  uint32_t used = 0;
  std::unordered_map<void*, uint32_t> blocks;
};

// Made once and never destroyed, as are the blocks taken before a reset
// (the tests reset between runs), which stay listed as orphans so that
// they can still be freed: all stay reachable, and usable by exit
// procedures, until the process is gone.
Heap& heap = *new Heap;
std::unordered_map<void*, uint32_t>& orphans = *new std::unordered_map<void*, uint32_t>;

}  // namespace

void internal::ResetHeap(uint32_t heapBudget) {
  for (auto& [block, size] : heap.blocks) orphans[block] = size;
  heap = Heap{};
  heap.budget = heapBudget;
}

void* HeapAlloc(uint32_t size) {
  if (size == 0 || size > 65535) RunError(203);
  if (size > heap.budget - heap.used) RunError(203);
  void* block = std::calloc(size, 1);
  if (block == nullptr) RunError(203);
  heap.blocks[block] = size;
  heap.used += size;
  return block;
}

void HeapFree(void* block, uint32_t size) {
  auto it = heap.blocks.find(block);
  if (it == heap.blocks.end()) {
    auto orphan = orphans.find(block);
    if (orphan == orphans.end() || orphan->second != size) RunError(204);
    orphans.erase(orphan);
    std::free(block);
    return;
  }
  // Freeing with another size than the block was taken with: the reference
  // run time's invalid pointer operation.
  if (it->second != size) RunError(204);
  heap.blocks.erase(it);
  heap.used -= size;
  std::free(block);
}

int32_t MemAvail() { return static_cast<int32_t>(heap.budget - heap.used); }

}  // namespace platform
