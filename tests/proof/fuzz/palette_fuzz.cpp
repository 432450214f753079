// libFuzzer target: any bytes as a palette file, read by ReadPalette with
// entry counts below, at and above the 256 a palette has. The result and
// the entries stored are checked against the file; then the palette is
// loaded, rotated and faded as the programs do.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform.h"
#include "scratch_file.h"
#include "testing.h"
#include "video.h"

using prooffuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    platform::testing::Reset();
    video::VideoInit();
    return true;
  }();
  (void)started;

  const std::string path = prooffuzz::WriteScratch("pal_fuzz", "bin", {data, size});
  for (uint16_t n : {uint16_t{0}, uint16_t{1}, uint16_t{255}, uint16_t{256},
                     uint16_t{257}, uint16_t{65535}}) {
    video::Palette palette;
    palette.fill(0xA5);
    const uint16_t result = video::ReadPalette(path, palette, n);
    const size_t wanted = size_t{std::min<uint16_t>(n, 256)} * 3;
    const size_t stored = std::min(wanted, size);
    Expect(result == (size >= wanted ? 0 : 100), "ReadPalette's result");
    Expect(stored == 0 || std::memcmp(palette.data(), data, stored) == 0,
           "the entries read are the file's bytes");
    Expect(std::all_of(palette.begin() + static_cast<long>(stored), palette.end(),
                       [](uint8_t b) { return b == 0xA5; }),
           "entries past the bytes read are untouched");
  }

  // The file as the palette in force, whatever its values.
  video::Palette palette{};
  video::ReadPalette(path, palette, 256);
  video::SetPalette(palette);
  const uint8_t first = size > 0 ? data[0] : 0;
  const uint16_t count = size > 2 ? static_cast<uint16_t>(data[1] | data[2] << 8) : 0;
  video::RotatePalette(palette, first, count, (size & 1) != 0);
  video::Palette work{};
  video::FadeIn(3, work, palette);
  video::FadeOut(2, palette);
  video::FadeOut(0, work, palette);
  return 0;
}
