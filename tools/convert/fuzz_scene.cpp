// libFuzzer target: the scene maker. The input is a height map PNG, then,
// from the next PNG signature on, the colour picture (none if there is no
// second signature). Both results are checked and written as PCX files; a
// refusal is a FormatError. The scene is a small one: every step is the
// one terrain's 320 x 200 goes through, in the same proportions at a
// twentieth of the size, with a fold band of ten (three places for each
// cut), so that an execution takes under a millisecond rather than twenty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "fuzz_bounds.h"
#include "scenemaker.h"
#include "scratch_file.h"
#include "vgafiles.h"

using prooffuzz::Expect;

namespace {

constexpr scene::Size kSize{16, 10, 10, 10};

// The file, as vgaconv writes it.
void CheckAndWrite(const vgafiles::Picture& p) {
  Expect(p.width == kSize.width && p.height == kSize.height && p.pixels.size() == 160, "a 16 x 10 picture");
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
  const std::string heightPath = prooffuzz::WriteScratch("scene_fuzz_heights", "png", heights);
  std::optional<std::filesystem::path> colourPath;
  if (!colours.empty()) colourPath = prooffuzz::WriteScratch("scene_fuzz_colours", "png", colours);
  try {
    scene::Options options;
    options.size = kSize;
    const scene::Result r = scene::Make(heightPath, colourPath, options);
    CheckAndWrite(r.heights);
    CheckAndWrite(r.colours);
  } catch (const vgafiles::FormatError&) {
  }
  return 0;
}
