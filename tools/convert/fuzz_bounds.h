// What the PNG fuzz targets share: the scratch file their input goes to
// (the stream reader takes a file name) and the bound on a picture's size
// that keeps one execution short.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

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

// The file each input is written to: one per process, so that parallel
// workers never read each other's input, in memory where /dev/shm is.
inline std::string WriteScratch(const char* tag, std::span<const uint8_t> bytes) {
  static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  const std::string path = folder + tag + "_" + std::to_string(getpid()) + ".png";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

// A false check is reported as a crash, with the input kept by the fuzzer.
inline void Expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzzbounds
