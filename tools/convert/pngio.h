// PNG reading and writing through libpng, for the converter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "vgafiles.h"

namespace pngio {

// A decoded PNG: either indexed (the file's own indices and palette) or
// true colour as RGBA bytes.
struct Image {
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<uint8_t> pixels;   // indexed: width * height; else width * height * 4 (RGBA)
  vgafiles::ColourTable palette{};  // 8-bit, indexed images only
  int paletteSize = 0;
};

// Throws vgafiles::FormatError for anything that is not a readable PNG.
// Pictures larger than 4096 x 4096 are refused.
Image Decode(std::span<const uint8_t> bytes);

// An 8-bit indexed PNG with all 256 palette entries; with transparentZero,
// entry 0 is marked fully transparent (sprites).
std::vector<uint8_t> EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                                   const vgafiles::ColourTable& palette8, bool transparentZero);

// Turns any decoded image into indices. Indexed images keep theirs; other
// images are mapped to the nearest colour of `palette8` when it is given
// (pixels with alpha below 128 become index 0, and with keepZeroForAlpha no
// opaque pixel is mapped to 0), else FormatError explains what to do.
vgafiles::Picture ToPicture(const Image& image, const vgafiles::ColourTable* palette8,
                            bool keepZeroForAlpha);

}  // namespace pngio

namespace pngio {

// Receives a PNG row by row (StreamRows): Begin once with the size, then
// every row from the top, each as `channels` values a pixel.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void Begin(int width, int height) = 0;
  virtual void Row(int y, const uint16_t* values) = 0;
};

// Reads the PNG file at `path` without keeping the decoded picture (except
// for interlaced files, which libpng can only hand over whole).
// channels 1: a grey picture (any bit depth; alpha ignored) as values
// 0..65535, 8-bit greys widened (v * 257); any colour type is refused.
// channels 3: any picture as 8-bit red, green, blue (alpha ignored).
// Sides up to 65535 pixels. Throws vgafiles::FormatError with a one-line
// reason for anything else.
void StreamRows(const std::filesystem::path& path, int channels, RowSink& sink);

}  // namespace pngio
