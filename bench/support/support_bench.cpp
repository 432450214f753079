// The support modules' inner loops: PCX decoding of a whole picture beside
// a memcpy of its file and a memset of the 64000-byte page, timed in
// alternation (a report: a picture is decoded once, when it is loaded); a point rotated and
// projected; one scan-code byte through the keyboard handler.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alternate.h"
#include "exitchain.h"
#include "keyboard.h"
#include "math3d.h"
#include "pcx.h"
#include "platform.h"
#include "testing.h"
#include "video.h"

namespace {

using Clock = std::chrono::steady_clock;

// The run-length data of a 64000-pixel picture as an encoder writes it:
// bands of runs (up to 63 pixels) mixed with stretches of single pixels
// and values that need the count escape, about what a scene picture has.
std::vector<uint8_t> EncodedPicture() {
  std::vector<uint8_t> pixels(64000);
  uint32_t seed = 12345;
  for (int i = 0; i < 64000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int y = i / 320, x = i % 320;
    pixels[i] = (y / 20) % 2 == 0 ? static_cast<uint8_t>((x / 40 + y) & 0xFF)
                                  : static_cast<uint8_t>(seed >> 24);
  }
  std::vector<uint8_t> out;
  for (int y = 0; y < 200; ++y) {
    const uint8_t* line = &pixels[y * 320];
    for (int x = 0; x < 320;) {
      int n = 1;
      while (x + n < 320 && n < 63 && line[x + n] == line[x]) ++n;
      if (n > 1 || line[x] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | n));
      out.push_back(line[x]);
      x += n;
    }
  }
  return out;
}

// The image data of a generated data file, or nothing when the generator
// has not run in this build.
std::vector<uint8_t> DataFileImage(const char* name) {
  std::ifstream in(std::string(DEMOS_DATA_DIR) + "/" + name, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 128 + 769) return {};
  return std::vector<uint8_t>(file.begin() + 128, file.end() - 769);
}

// Decoding beside a memcpy of the encoded bytes plus a memset of the page,
// timed in alternation.
void DecodeVsMemcpy(benchmark::State& state, const std::vector<uint8_t>& data) {
  if (data.empty()) {
    state.SkipWithError("the data file is missing: run the data generator of this build first");
    return;
  }
  std::vector<uint8_t> frame(64000), copy(data.size());
  bench::Alternate(
      state, 0,
      [&](int) {
        pcx::DecodeImage(data.data(), static_cast<uint32_t>(data.size()), frame.data());
        benchmark::DoNotOptimize(frame.data());
      },
      [&](int i) {
        std::memcpy(copy.data(), data.data(), data.size());
        std::memset(frame.data(), i, frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(frame.data());
      },
      "memcpy of the file's bytes + memset of 64000 bytes (a report)");
  state.counters["file_bytes"] = static_cast<double>(data.size());
}

void BM_PcxDecodeVsMemcpy_Mixed(benchmark::State& state) { DecodeVsMemcpy(state, EncodedPicture()); }
BENCHMARK(BM_PcxDecodeVsMemcpy_Mixed);
void BM_PcxDecodeVsMemcpy_File(benchmark::State& state, const char* name) {
  DecodeVsMemcpy(state, DataFileImage(name));
}
BENCHMARK_CAPTURE(BM_PcxDecodeVsMemcpy_File, canyon, "canyon.pcx");
BENCHMARK_CAPTURE(BM_PcxDecodeVsMemcpy_File, hfcolr1, "hfcolr1.pcx");
BENCHMARK_CAPTURE(BM_PcxDecodeVsMemcpy_File, hflandbm, "hflandbm.pcx");
BENCHMARK_CAPTURE(BM_PcxDecodeVsMemcpy_File, stars, "stars.pcx");

// A whole LoadPcx of the same picture from a file: open, read, decode,
// palette, close.
void BM_LoadPcxFile(benchmark::State& state) {
  platform::testing::Reset();
  video::VideoInit();
  std::vector<uint8_t> file(128, 0);
  file[0] = 10;
  file[1] = 5;
  const std::vector<uint8_t> data = EncodedPicture();
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(12);
  file.resize(file.size() + 768, 0x80);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("support_bench_" + std::to_string(getpid()) + ".pcx"))
                               .string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  for (auto _ : state) benchmark::DoNotOptimize(pcx::LoadPcx(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadPcxFile);

void BM_RotateAndProject(benchmark::State& state) {
  math3d::BuildTrigTables();
  math3d::EyeZ = 300;
  int16_t angle = 0;
  int32_t sum = 0;
  for (auto _ : state) {
    int16_t x = 60, y = -40, z = 25;
    math3d::RotatePoint(x, y, z, angle, static_cast<int16_t>(angle * 3), static_cast<int16_t>(angle * 5));
    int16_t sx = 0, sy = 0;
    math3d::ProjectPoint(x, y, z, sx, sy);
    sum += sx + sy;
    ++angle;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotateAndProject);

void BM_KeyboardHandlerPerByte(benchmark::State& state) {
  const uint8_t codes[] = {0x12, 0x92, 0x48, 0xC8, 0x39, 0xB9, 0x44, 0xC4, 0x2A, 0xAA, 0x0D, 0x8D};
  size_t i = 0;
  for (auto _ : state) {
    keyboard::KeyboardInterrupt(codes[i]);
    i = i + 1 == sizeof codes ? 0 : i + 1;
  }
  benchmark::DoNotOptimize(keyboard::KeyTable.lastKey.Peek());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyboardHandlerPerByte);

}  // namespace

BENCHMARK_MAIN();
