// Heap blocks that remember their own size, so that they can be freed from
// the address alone. A 4-byte header stands in front of the caller's bytes:
// bytes 0-1 hold the heap block's total size (caller's size + 4), low byte
// first; bytes 2-3 are left as allocated.
#pragma once

#include <cstdint>

namespace memblock {

// A block of size bytes, or nullptr when the total free heap is smaller than
// size + 4 or size + 4 does not fit the 16-bit header (above 65535).
void* AllocBlock(int32_t size);

// Frees a block from AllocBlock and sets the reference to nullptr; does
// nothing for nullptr, so freeing twice through one reference is harmless.
void FreeBlock(void*& block);

// The address n bytes further on.
void* PtrAdd(void* address, int32_t n);

}  // namespace memblock
