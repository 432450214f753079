// Size-remembering heap blocks: a 4-byte header in front of the caller's
// bytes, and pointer arithmetic over them.
#include "memblock.h"

#include <cstring>

#include "platform.h"

namespace memblock {

namespace {
// The header in front of every block: total size (16 bits, low byte first)
// in bytes 0-1, bytes 2-3 unused.
constexpr int32_t kHeaderBytes = 4;
// The header's size field is 16 bits wide.
constexpr int64_t kLargestTotal = 65535;
}  // namespace

void* AllocBlock(int32_t size) {
  if (size < 0) return nullptr;
  const int64_t total = int64_t{size} + kHeaderBytes;
  if (total > kLargestTotal) return nullptr;
  if (total > platform::MemAvail()) return nullptr;
  auto* block =
      static_cast<uint8_t*>(platform::HeapAlloc(static_cast<uint32_t>(total)));
  block[0] = static_cast<uint8_t>(total & 0xFF);
  block[1] = static_cast<uint8_t>(total >> 8);
  return PtrAdd(block, kHeaderBytes);
}

void FreeBlock(void*& block) {
  if (block == nullptr) return;
  auto* header = static_cast<uint8_t*>(PtrAdd(block, -kHeaderBytes));
  const uint32_t total = uint32_t{header[0]} | (uint32_t{header[1]} << 8);
  platform::HeapFree(header, total);
  block = nullptr;
}

void* PtrAdd(void* address, int32_t n) {
  return static_cast<uint8_t*>(address) + n;
}

}  // namespace memblock
