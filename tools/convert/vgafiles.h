// The three file formats of the demos, as plain data: 256-colour PCX
// pictures, VSP sprite sheets and raw 6-bit palette files. Decoders check
// everything they read and throw FormatError with a message a user can act
// on; encoders write exactly what the demos' loaders expect.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vgafiles {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// 256 colours. Whether the components are 6-bit (DAC, palette files) or
// 8-bit (PCX, PNG) is said where a table is used.
using ColourTable = std::array<Rgb, 256>;

// An 8-bit indexed picture with its 8-bit palette, as PCX and PNG hold it.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height indices, row after row
  ColourTable palette{};        // 8-bit components
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One record of a VSP sheet; index 0 is transparent when drawn.
struct Sprite {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height indices, row after row
  bool operator==(const Sprite&) const = default;
};

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A 6-bit DAC component stretched to 8 bits so that >> 2 gives it back and
// 63 becomes 255.
constexpr uint8_t Widen(uint8_t six) { return static_cast<uint8_t>(six << 2 | six >> 4); }
ColourTable Widen(const ColourTable& six);
ColourTable Narrow(const ColourTable& eight);  // >> 2, as the PCX loader does

// PCX version 5, 8 bits per pixel, one plane, run-length encoded line by
// line, with the 0x0C marker and the 768-byte palette at the end.
std::vector<uint8_t> EncodePcx(const Picture& picture);
Picture DecodePcx(std::span<const uint8_t> bytes);

// Sprite records back to back: 16-bit little-endian width and height, then
// the pixels. Sprites must be at least 1 x 1 and at most 65531 pixels.
std::vector<uint8_t> EncodeSheet(const std::vector<Sprite>& sprites);
std::vector<Sprite> DecodeSheet(std::span<const uint8_t> bytes);

// Raw triples of 6-bit components, entry 0 first. `entries` of them are
// written; decoding takes as many whole entries as the file holds (1..256)
// and leaves the rest black.
std::vector<uint8_t> EncodePalette(const ColourTable& six, int entries = 256);
ColourTable DecodePalette(std::span<const uint8_t> bytes, int* entries = nullptr);

// Reads a whole regular file (anything else is refused, nothing blocks).
// A file of more than `most` bytes is refused before it is read, with
// "PATH: TOOLARGE (this one has N)".
std::vector<uint8_t> ReadFile(const std::filesystem::path& path, size_t most = SIZE_MAX,
                              const char* tooLarge = "too large");

// The most a palette file holds, and the refusal of a larger one.
constexpr size_t kPaletteBytes = 768;
constexpr char kPaletteTooLarge[] = "a palette file holds at most 768 bytes";
// Writes by the output rule of hostio.h: through a temporary file beside
// the target, renamed into place when complete; a target that is not a
// regular file is refused and left alone.
void WriteFileAtomic(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace vgafiles
