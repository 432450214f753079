// The bound on a picture's size that keeps one execution of the PNG fuzz
// targets short. Their scratch file and checks are the ones every fuzz
// target uses (scratch_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fuzzbounds {

// Pictures are fuzzed up to this many pixels (any shape within it): the
// readers' paths are all taken by small pictures, and a large one only
// costs time in the decoder.
constexpr uint64_t kMostPixels = 1 << 14;

// Whether the IHDR of the PNG in `bytes` (where a PNG's IHDR sits) claims
// more than kMostPixels. Bytes that are no PNG pass: the reader refuses
// them at once.
inline bool TooLarge(std::span<const uint8_t> bytes) {
  if (bytes.size() < 24) return false;
  auto word = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  return uint64_t{word(16)} * word(20) > kMostPixels;
}

}  // namespace fuzzbounds
