// What the fuzz targets share: the scratch file that hands their input to
// readers taking a file name, and the check that reports a wrong result.
// One scratch file per process and name, rewritten for every input, so
// that parallel workers never read each other's input; in memory
// (/dev/shm) where there is such a folder, since a disk file's truncation
// costs more than the readers themselves.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <span>
#include <string>

namespace prooffuzz {

// The scratch files this process wrote, removed when it ends normally
// (a crash leaves them, beside the input the fuzzer keeps).
struct ScratchFiles {
  std::set<std::string> paths;
  ~ScratchFiles() {
    for (const std::string& p : paths) unlink(p.c_str());
  }
};

// Writes the bytes to the scratch file named tag_PID.extension and returns
// its path; any failure ends the run, since the readers would then see
// some other file than the input.
inline std::string WriteScratch(const char* tag, const char* extension, std::span<const uint8_t> bytes) {
  static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  static ScratchFiles written;
  const std::string path = folder + tag + "_" + std::to_string(getpid()) + "." + extension;
  written.paths.insert(path);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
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
