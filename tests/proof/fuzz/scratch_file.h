// The fuzz targets hand their input to readers that take a file name: one
// scratch file per process, rewritten for every input, in memory
// (/dev/shm) where there is such a folder, since a disk file's truncation
// costs more than the readers themselves.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace prooffuzz {

inline const std::string& ScratchPath(const char* tag) {
  static const std::string path =
      std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + tag +
      "_" + std::to_string(getpid()) + ".bin";
  return path;
}

// Writes the bytes to the scratch file; any failure ends the run, since the
// readers would then see some other file than the input.
inline const std::string& WriteScratch(const char* tag, const uint8_t* data,
                                       size_t size) {
  const std::string& path = ScratchPath(tag);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

// A check on a reader's result: a false one is reported as a crash, with
// the input that caused it kept by the fuzzer.
inline void Expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace prooffuzz
