// libFuzzer target: the scene maker. The input is a height map PNG, then,
// from the next PNG signature on, the colour picture (none if there is no
// second signature). Both results are checked and written as the PCX files
// terrain reads; a refusal is a FormatError.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "fuzz_bounds.h"
#include "scenemaker.h"
#include "vgafiles.h"

using fuzzbounds::Expect;

namespace {

// The file terrain reads, as vgaconv writes it.
void CheckAndWrite(const vgafiles::Picture& p) {
  Expect(p.width == 320 && p.height == 200 && p.pixels.size() == 64000, "a 320 x 200 picture");
  Expect(!vgafiles::EncodePcx(p).empty(), "a PCX file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::span<const uint8_t> bytes(data, size);
  const auto second = size < 9 ? bytes.end() : std::search(bytes.begin() + 1, bytes.end(), kSignature, kSignature + 8);
  const std::span<const uint8_t> heights(bytes.begin(), second);
  const std::span<const uint8_t> colours(second, bytes.end());
  if (fuzzbounds::TooLarge(heights) || fuzzbounds::TooLarge(colours)) return -1;
  const std::string heightPath = fuzzbounds::WriteScratch("scene_fuzz_heights", heights);
  std::optional<std::filesystem::path> colourPath;
  if (!colours.empty()) colourPath = fuzzbounds::WriteScratch("scene_fuzz_colours", colours);
  try {
    const scene::Result r = scene::Make(heightPath, colourPath, scene::Options{});
    CheckAndWrite(r.heights);
    CheckAndWrite(r.colours);
  } catch (const vgafiles::FormatError&) {
  }
  return 0;
}
