// The generator's shared picture pieces: colour ramps, grain, the scene
// palette and materials, lighting, and pictures made from pixels or
// heights.
#include "art.h"

namespace datagen {

// Needs at least one stop; a single one fills the range evenly. Four entries from 16 to 48 come
// out as 16, 27, 37, 48.
void Ramp(ColourTable& six, int first, int count, std::initializer_list<Rgb> stops) {
  const std::vector<Rgb> s(stops);
  const int segments = static_cast<int>(s.size()) - 1;
  for (int i = 0; i < count; ++i) {
    if (segments == 0) {
      six[static_cast<size_t>(first + i)] = s[0];
      continue;
    }
    // Position along the ramp in 1/4096ths, split into a segment and a blend.
    const int pos = count == 1 ? 0 : i * segments * 4096 / (count - 1);
    // The last entry lands on segments * 4096; the min keeps it in the last segment with t = 4096,
    // which gives exactly the last stop.
    const int seg = std::min(segments - 1, pos / 4096);
    const int t = pos - seg * 4096;
    const Rgb& a = s[static_cast<size_t>(seg)];
    const Rgb& b = s[static_cast<size_t>(seg + 1)];
    auto mix = [t](int p, int q) { return static_cast<uint8_t>(p + ((q - p) * t + 2048) / 4096); };
    six[static_cast<size_t>(first + i)] = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
  }
}

// With amp 2 the hash modulo 5 gives 0..4, shifted to -2..2.
int Grain(int x, int y, uint32_t seed, int amp) {
  return static_cast<int>(Hash(x, y, seed) % static_cast<uint32_t>(2 * amp + 1)) - amp;
}

// Entries 5..19 and 32..239 stay black until the caller fills them.
ColourTable SceneTable() {
  ColourTable six{};
  Ramp(six, 1, 4, {C(16, 16, 16), C(48, 48, 48)});
  Ramp(six, 240, 15, {C(8, 8, 8), C(60, 60, 60)});
  six[255] = C(63, 63, 63);
  return six;
}

void Material(ColourTable& six, int group, Rgb shadow, Rgb mid, Rgb light) {
  Ramp(six, Group(group), 16, {shadow, mid, light});
}

int Light(const Field& h, int x, int y) {
  return 2 * (h.at(x + 1, y) - h.at(x - 1, y)) + (h.at(x, y - 1) - h.at(x, y + 1));
}

// The division drops light from -3 to 3; light 12 on base 7 gives shade 10.
int Shade(int light, int base, int grain) { return std::clamp(base + light / 4 + grain, 0, 15); }

// The pixel count is not checked here; EncodePcx refuses a mismatch.
Picture MakePicture(const std::vector<uint8_t>& pixels, const ColourTable& six) {
  Picture p;
  p.width = kWidth;
  p.height = kHeight;
  p.pixels = pixels;
  p.palette = vgafiles::Widen(six);
  return p;
}

Picture HeightPicture(const Field& heights) {
  ColourTable grey{};
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<uint8_t>(i >> 2);
    grey[static_cast<size_t>(i)] = {g, g, g};
  }
  std::vector<uint8_t> pixels(heights.v.size());
  // Clamped before the cast, or a height of 260 would wrap to 4.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(std::clamp(heights.v[i], 0, 255));
  return MakePicture(pixels, grey);
}

}  // namespace datagen
