// The terrain scenes. Heights are 0..255; every field wraps on the 320 x 200
// torus because all noise lattices divide the picture size and every shape
// is drawn with wrapped coordinates.
#include "art.h"

namespace datagen {

namespace {

// Phase 0..14 of the water at a point: bands that follow the depth (so
// cycling moves them towards the shore) broken up by slow noise.
// Offshore, beyond `reach`, the bands give way to the noise alone.
int WaterPhase(const Field& depth, int x, int y, int bandDepth, int reach, int wobble, uint32_t seed) {
  const int n = Value(x, y, 20, 20, seed) * wobble / 4096 + Value(x, y, 5, 5, seed + 1) * wobble / 8192;
  return Wrap(-(std::min(depth.at(x, y), reach) * 4 / bandDepth) + n, kWaterSteps);
}

// The land before the sea is cut: broad continents and hills down to a few
// pixels across, smoothed a little so that the smallest bumps are not cut
// into spikes when the slopes are limited (LandHeights).
Field RawLand() {
  Field raw = Fractal({{80, 50, 16}, {64, 40, 12}, {40, 40, 8}, {20, 20, 5}, {10, 10, 3}, {5, 5, 1}}, 1001);
  raw.Blur(1);
  // Shift the land so that the first view (terrain looks at the square
  // 100..150 of the picture) stands on a coast: land with hills in front,
  // sea towards the horizon.
  const int sea = raw.Quantile(330);
  int best = -1, bestX = 0, bestY = 0;
  for (int sy = 0; sy < kHeight; sy += 4) {
    for (int sx = 0; sx < kWidth; sx += 4) {
      int farSea = 0, nearSea = 0, top = 0;
      for (int y = 100; y <= 150; y += 2) {
        for (int x = 100; x <= 150; x += 2) {
          const int v = raw.at(x + sx, y + sy);
          if (v < sea) (y < 125 ? farSea : nearSea) += 1;
          top = std::max(top, v - sea);
        }
      }
      const int seaShare = (farSea + nearSea) * 100 / (26 * 26);
      if (seaShare < 20 || seaShare > 45 || nearSea * 4 > farSea) continue;
      const int score = top / 64 + farSea - nearSea;
      if (score > best) {
        best = score;
        bestX = sx;
        bestY = sy;
      }
    }
  }
  Field shifted;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) shifted.at(x, y) = raw.at(x + bestX, y + bestY);
  return shifted;
}

}  // namespace

// The land is made taller than the heights can hold, then its slopes
// towards the viewer are cut down to what terrain draws and the highest
// tops flattened at 255.
constexpr int kLandScale = 600;

Field LandHeights() {
  Field raw = RawLand();
  const int sea = raw.Quantile(330);
  const int top = raw.Max();
  Field h;
  for (size_t i = 0; i < h.v.size(); ++i) {
    const int above = raw.v[i] - sea;
    if (above <= 0) continue;  // the sea is flat at height 0
    // 0..4096 above the sea, then a curve that keeps the coast low and lets
    // the hills rise steeply.
    const int t = static_cast<int>(int64_t{above} * 4096 / (top - sea));
    const int curved = static_cast<int>(int64_t{t} * Isqrt(int64_t{t} * 4096) / 4096);
    h.v[i] = (curved * 3 + t) / 4 * kLandScale / 4096;
  }
  h.CapDrop(kSteepestDrop);
  // Each column is cut on its own; blurring across smooths the ridges that
  // leaves between neighbouring columns.
  h.BlurAcross(2);
  for (int& v : h.v) v = std::min(v, 255);
  return h;
}

Field LandDepths(const Field& land) {
  Field raw = RawLand();
  const int sea = raw.Quantile(330);
  const int bottom = raw.Min();
  Field d;
  for (size_t i = 0; i < d.v.size(); ++i) {
    if (raw.v[i] < sea && land.v[i] == 0) d.v[i] = 1 + static_cast<int>(int64_t{sea - raw.v[i]} * 254 / (sea - bottom));
  }
  return d;
}

Picture DunesColours(const Field& land, const Field& depth) {
  ColourTable six = SceneTable();
  // Calm water: a soft swell between two close blues.
  Ramp(six, kWater, kWaterSteps, {C(6, 22, 34), C(10, 30, 42), C(16, 38, 48), C(10, 30, 42), C(6, 22, 34)});
  Material(six, 0, C(24, 16, 8), C(40, 30, 16), C(52, 44, 28));   // wet sand
  Material(six, 1, C(34, 22, 10), C(54, 42, 24), C(63, 58, 42));  // dune sand
  Material(six, 2, C(32, 18, 8), C(52, 36, 18), C(63, 52, 34));   // red crest sand
  Material(six, 3, C(28, 24, 18), C(44, 40, 32), C(58, 56, 48));  // pale salt flats
  Material(six, 4, C(10, 14, 4), C(20, 28, 8), C(34, 44, 16));    // oasis scrub
  std::vector<uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& out = px[static_cast<size_t>(y) * kWidth + x];
      if (depth.at(x, y) > 0) {
        // Wind ripples drifting across the water, and a few swells along the shore.
        const int ripple = Drift(x, y, 5, 4, kWaterSteps) + Value(x, y, 10, 10, 10) * 6 / 4096;
        out = static_cast<uint8_t>(kWater + Wrap(ripple + WaterPhase(depth, x, y, 12, 24, 3, 11), kWaterSteps));
        continue;
      }
      const int h = land.at(x, y);
      // Wind ripples across the dunes: thin bands whose slope catches light.
      const int ripple = Sin4096(x * 4096 / 8 + y * 4096 / 20 + Gradient(x, y, 20, 20, 12) / 2) / 1400;
      const int light = Light(land, x, y) + ripple * 4;
      int group = 1;
      const int patch = Value(x, y, 40, 40, 13);
      if (h < 4) group = 0;
      else if (h < 14 && patch > 2900) group = 3;
      else if (h > 120 + (patch - 2048) / 64) group = 2;
      if (h >= 4 && h < 30 && Value(x, y, 10, 10, 14) > 3500 && Value(x, y, 2, 2, 15) > 1400) group = 4;
      const int base = 6 + h / 40;
      out = static_cast<uint8_t>(Group(group) + Shade(light, base, Grain(x, y, 16, 1)));
    }
  }
  return MakePicture(px, six);
}

Picture JungleColours(const Field& land, const Field& depth) {
  ColourTable six = SceneTable();
  // Surf: from deep blue up to turquoise and a white crest, so that cycling
  // rolls the waves towards the beach; offshore the sea stays deep blue.
  Ramp(six, kWater, 12, {C(2, 10, 30), C(4, 18, 38), C(6, 30, 46), C(16, 46, 54)});
  six[kWater + 12] = C(40, 60, 62);
  six[kWater + 13] = C(58, 63, 63);
  six[kWater + 14] = C(14, 36, 50);
  Material(six, 0, C(30, 26, 14), C(52, 46, 30), C(63, 60, 46));  // beach
  Material(six, 1, C(2, 10, 2), C(8, 28, 6), C(24, 46, 12));      // jungle
  Material(six, 2, C(4, 14, 2), C(16, 36, 4), C(36, 54, 14));     // bright canopy
  Material(six, 3, C(4, 10, 6), C(10, 24, 14), C(22, 38, 26));    // deep forest
  Material(six, 4, C(16, 14, 12), C(32, 30, 26), C(50, 48, 44));  // rock
  Material(six, 5, C(18, 10, 4), C(34, 22, 10), C(48, 36, 20));   // mud and river banks
  std::vector<uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& out = px[static_cast<size_t>(y) * kWidth + x];
      if (depth.at(x, y) > 0) {
        out = static_cast<uint8_t>(kWater + WaterPhase(depth, x, y, 8, 26, 4, 21));
        continue;
      }
      const int h = land.at(x, y);
      // Tree crowns: small bumps of light and shadow on top of the land.
      const int crowns = Gradient(x, y, 4, 4, 22) / 700 + Gradient(x, y, 2, 2, 23) / 1400;
      int light = Light(land, x, y);
      int group;
      if (h < 5) {
        group = 0;
      } else if (h > 170 + Gradient(x, y, 20, 20, 24) / 100 && Light(land, x, y) * Light(land, x, y) > 60) {
        group = 4;
      } else {
        const int kind = Value(x, y, 20, 20, 25) + h * 6;
        group = kind < 2600 ? 2 : kind < 3900 ? 1 : 3;
        if (h < 9) group = 5;
        light += crowns * 4;
      }
      const int base = group == 0 ? 9 : 6 + h / 64;
      out = static_cast<uint8_t>(Group(group) + Shade(light, base, Grain(x, y, 26, 1)));
    }
  }
  return MakePicture(px, six);
}

Picture ArcticColours(const Field& land, const Field& depth) {
  ColourTable six = SceneTable();
  // Lava: a glowing pulse from dark red through orange to yellow and back.
  Ramp(six, kWater, kWaterSteps,
       {C(30, 2, 0), C(50, 10, 0), C(63, 32, 0), C(63, 56, 16), C(63, 32, 0), C(50, 10, 0), C(30, 2, 0)});
  Material(six, 0, C(4, 2, 2), C(12, 8, 8), C(24, 18, 16));       // basalt at the lava's edge
  Material(six, 1, C(28, 34, 46), C(46, 52, 60), C(62, 63, 63));  // snow
  Material(six, 2, C(14, 26, 40), C(30, 44, 56), C(48, 58, 63));  // blue ice
  Material(six, 3, C(10, 10, 14), C(22, 22, 28), C(38, 38, 44));  // dark rock
  Material(six, 4, C(40, 8, 0), C(54, 22, 4), C(63, 44, 20));     // scorched snow near lava
  std::vector<uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& out = px[static_cast<size_t>(y) * kWidth + x];
      if (depth.at(x, y) > 0) {
        // The lava churns in blobs rather than bands.
        const int churn = Value(x, y, 10, 10, 31) * 20 / 4096 + Value(x, y, 4, 4, 32) * 8 / 4096;
        out = static_cast<uint8_t>(kWater + Wrap(churn - depth.at(x, y) / 12, kWaterSteps));
        continue;
      }
      const int h = land.at(x, y);
      const int light = Light(land, x, y);
      const int steep = std::abs(land.at(x + 1, y) - land.at(x - 1, y)) + std::abs(land.at(x, y + 1) - land.at(x, y - 1));
      int group;
      const int n = Gradient(x, y, 10, 10, 33) / 512;
      if (h < 3) group = 0;
      else if (h < 7 + n / 2) group = 4;
      else if (steep > 24 + n) group = 3;
      else if (h < 40 + n * 4 || (h < 90 && Value(x, y, 20, 20, 34) > 2600)) group = 2;
      else group = 1;
      const int base = group == 1 ? 9 : 7;
      out = static_cast<uint8_t>(Group(group) + Shade(light, base, Grain(x, y, 35, 1)));
    }
  }
  return MakePicture(px, six);
}

Picture CandyColours(const Field& land, const Field& depth) {
  ColourTable six = SceneTable();
  // A rainbow sea that cycles through the hues.
  Ramp(six, kWater, kWaterSteps,
       {C(63, 16, 16), C(63, 48, 8), C(40, 63, 16), C(8, 56, 48), C(16, 24, 63), C(48, 16, 63), C(63, 16, 24)});
  // A board-game land: squares of rainbow colours, by height, alternating
  // with white ones, draped over the hills so that every slope shows.
  const Rgb hues[8] = {C(63, 10, 10), C(63, 36, 0), C(63, 60, 0), C(10, 56, 10),
                       C(0, 50, 60), C(14, 24, 63), C(40, 12, 63), C(63, 20, 48)};
  for (int g = 0; g < 8; ++g) {
    const Rgb& c = hues[g];
    Material(six, g, C(c.r / 4, c.g / 4, c.b / 4), C(c.r * 3 / 4, c.g * 3 / 4, c.b * 3 / 4),
             C((c.r + 63) / 2, (c.g + 63) / 2, (c.b + 63) / 2));
  }
  Material(six, 8, C(22, 20, 26), C(48, 46, 52), C(63, 63, 63));  // white squares
  Material(six, 9, C(12, 6, 2), C(26, 14, 6), C(42, 26, 14));     // chocolate contour lines
  std::vector<uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& out = px[static_cast<size_t>(y) * kWidth + x];
      // Squares of 10 pixels: 32 across and 20 down, so the board wraps
      // (and the wrap seams run through the middle of a row of squares).
      const int square = (((x + 5) / 10) + ((y + 5) / 10)) & 1;
      if (depth.at(x, y) > 0) {
        // Rainbow rings around every coast, rolling in when cycled.
        out = static_cast<uint8_t>(kWater + WaterPhase(depth, x, y, 24, 255, 1, 43));
        continue;
      }
      const int h = land.at(x, y);
      int group = square ? 8 : std::min(7, h * 8 / 160);
      if (h % 32 < 2 && h > 4) group = 9;
      int shade = Shade(Light(land, x, y), 9, 0);
      // Sprinkles.
      if ((Hash(x, y, 41) & 255) == 0) {
        group = static_cast<int>(Hash(x, y, 42) % 8);
        shade = 14;
      }
      out = static_cast<uint8_t>(Group(group) + shade);
    }
  }
  return MakePicture(px, six);
}

}  // namespace datagen
