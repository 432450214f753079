// Writes the PCX fuzzer's seeds: small valid files and a few that stop at
// each of the loader's checks, into the folder named on the command line.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The marker sits 769 bytes from the end, just before the palette. Header and tail alone make 897
// bytes, so even a seed without image data passes the fuzzer's length check.
Bytes Pcx(const Bytes& data, uint8_t version = 5, uint8_t marker = 12) {
  Bytes f(128, 0);
  f[0] = 10;
  f[1] = version;
  f[2] = 1;
  f[3] = 8;
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(marker);
  // Wraps modulo 256: i = 52 gives 260 - 256 = 4.
  for (int i = 0; i < 768; ++i) f.push_back(static_cast<uint8_t>(i * 5));
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  Bytes runs;
  for (int i = 0; i < 200; ++i) {
    // Both top bits mark a run and the low six hold its count: i = 67 gives 0xC3, a run of three,
    // and i = 64 a zero count.
    runs.push_back(static_cast<uint8_t>(0xC0 | (i % 64)));
    runs.push_back(static_cast<uint8_t>(i));
  }
  Bytes literals;
  // Values stop at 0xBF, so none reads as a run byte.
  for (int i = 0; i < 640; ++i) literals.push_back(static_cast<uint8_t>(i % 0xC0));
  const std::pair<const char*, Bytes> seeds[] = {
      {"tiny.pcx", Pcx({1, 2, 3, 0xC3, 4})},
      {"runs.pcx", Pcx(runs)},
      {"literals.pcx", Pcx(literals)},
      {"no_data.pcx", Pcx({})},
      {"zero_count.pcx", Pcx({0xC0, 0x05, 0xC0})},
      {"old_version.pcx", Pcx({1}, 4)},
      {"bad_marker.pcx", Pcx({1}, 5, 11)},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a failed open too, as the stream keeps its error state.
    if (!out) return 1;
  }
  return 0;
}
