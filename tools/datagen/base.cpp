// Scene 4, a built-up plain, and scene 5, a cratered wasteland. Shapes are
// drawn with wrapped coordinates so that both tile like the land.
#include "art.h"

namespace datagen {

namespace {

// Shortest wrapped offset between two coordinates on a ring of n.
int Delta(int a, int b, int n) {
  int d = Wrap(a - b, n);
  return d > n / 2 ? d - n : d;
}

// Causeways across the base, as picture columns and rows.
constexpr int kRoadsX[] = {30, 150, 250};
constexpr int kRoadsY[] = {95, 190};

enum Kind : uint8_t { kPlain, kTrench, kTrenchWall, kPad, kPadMark, kDome, kTower, kBeacon, kRoad, kPadLight };

struct Placed {
  int x, y, r;
};

bool Clear(const std::vector<Placed>& taken, int x, int y, int r) {
  for (const Placed& p : taken) {
    const int dx = Delta(x, p.x, kWidth), dy = Delta(y, p.y, kHeight);
    if (dx * dx + dy * dy < (r + p.r + 6) * (r + p.r + 6)) return false;
  }
  return true;
}

}  // namespace

Scene AlienBase() {
  Field h;
  std::vector<Kind> kind(kWidth * kHeight, kPlain);
  auto K = [&](int x, int y) -> Kind& {
    return kind[static_cast<size_t>(Wrap(y, kHeight)) * kWidth + Wrap(x, kWidth)];
  };
  // The plain: low, gently rolling ground.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      h.at(x, y) = 52 + Gradient(x, y, 40, 40, 401) / 300 + Gradient(x, y, 10, 10, 402) / 900 +
                   Gradient(x, y, 4, 4, 403) / 2000;
    }
  }
  // Roads: flat causeways in a loose grid.
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool road = false;
      for (int rx : kRoadsX) road |= std::abs(Delta(x, rx, kWidth)) <= 3;
      for (int ry : kRoadsY) road |= std::abs(Delta(y, ry, kHeight)) <= 3;
      if (road) {
        h.at(x, y) = 50;
        K(x, y) = kRoad;
      }
    }
  }
  // Trenches: long cuts down to the bottom, with sloped walls. They run
  // along the view, down the picture's columns: a trench across the view
  // would fall too steeply towards the viewer and be drawn as a black band.
  const int trenchX[] = {90, 200, 300};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int d = 99;
      for (int tx : trenchX) d = std::min(d, std::abs(Delta(x, tx, kWidth)));
      if (d <= 2) {
        h.at(x, y) = 0;
        K(x, y) = kTrench;
      } else if (d <= 4) {
        h.at(x, y) = (d - 2) * 16;
        K(x, y) = kTrenchWall;
      }
    }
  }
  std::vector<Placed> taken;
  std::vector<uint8_t> glass(kWidth * kHeight, 0);  // shade of each dome pixel
  Rng rng(404);
  // Landing pads: raised square platforms with a ring mark and lights.
  for (int n = 0, tries = 0; n < 16 && tries < 2000; ++tries) {
    const int half = rng.Range(7, 12);
    const int cx = rng.Range(0, kWidth - 1), cy = rng.Range(0, kHeight - 1);
    bool ok = Clear(taken, cx, cy, half + 2);
    for (int dy = -half - 5; ok && dy <= half + 5; ++dy)
      for (int dx = -half - 5; ok && dx <= half + 5; ++dx) ok = K(cx + dx, cy + dy) == kPlain;
    if (!ok) continue;
    taken.push_back({cx, cy, half + 2});
    ++n;
    for (int dy = -half; dy <= half; ++dy) {
      for (int dx = -half; dx <= half; ++dx) {
        const int edge = std::max(std::abs(dx), std::abs(dy));
        h.at(cx + dx, cy + dy) = edge == half ? 76 : 80;
        const int r2 = dx * dx + dy * dy;
        const int ring = (half - 4) * (half - 4);
        Kind k = kPad;
        if (std::abs(r2 - ring) <= half - 3 || (std::abs(dx) <= 1 && std::abs(dy) <= half - 6)) k = kPadMark;
        if (edge == half && (dx + dy) % 4 == 0) k = kPadLight;
        K(cx + dx, cy + dy) = k;
      }
    }
  }
  // Domes: hemispheres of glass.
  for (int n = 0, tries = 0; n < 30 && tries < 4000; ++tries) {
    const int r = n < 5 ? rng.Range(16, 22) : rng.Range(6, 13);
    const int cx = rng.Range(0, kWidth - 1), cy = rng.Range(0, kHeight - 1);
    bool ok = Clear(taken, cx, cy, r);
    for (int dy = -r - 2; ok && dy <= r + 2; dy += 2)
      for (int dx = -r - 2; ok && dx <= r + 2; dx += 2) {
        const Kind k = K(cx + dx, cy + dy);
        ok = k == kPlain || k == kRoad;
      }
    if (!ok) continue;
    taken.push_back({cx, cy, r});
    ++n;
    const int rise = r >= 18 ? 150 : 110;
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        const int d2 = dx * dx + dy * dy;
        if (d2 > r * r) continue;
        const int z = static_cast<int>(Isqrt(int64_t{r * r - d2} * 4096) * rise / (r * 64));
        h.at(cx + dx, cy + dy) = std::max(h.at(cx + dx, cy + dy), 56 + z);
        K(cx + dx, cy + dy) = kDome;
        // The glass lit as a sphere from the upper left, with a glint and a
        // frame of eight ribs and a ring.
        const int64_t nx = int64_t{dx} * 4096 / r, ny = int64_t{dy} * 4096 / r;
        const int64_t nz = Isqrt(std::max<int64_t>(0, int64_t{4096} * 4096 - nx * nx - ny * ny));
        const int64_t diffuse = std::max<int64_t>(0, (-2048 * nx - 2458 * ny + 2540 * nz) / 4096);
        int64_t glint = std::max<int64_t>(0, (-1139 * nx - 1367 * ny + 3690 * nz) / 4096);
        for (int k = 0; k < 5; ++k) glint = glint * glint / 4096;
        int shade = static_cast<int>(3 + diffuse * 9 / 4096 + glint * 4 / 4096);
        const bool rib = (dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)) && d2 * 9 > r * r;
        const bool ring = std::abs(d2 * 100 - r * r * 36) < r * 60;
        if (rib || ring) shade -= 3;
        glass[static_cast<size_t>(Wrap(cy + dy, kHeight)) * kWidth + Wrap(cx + dx, kWidth)] =
            static_cast<uint8_t>(std::clamp(shade, 0, 15));
      }
    }
  }
  // Towers: narrow square shafts, the tallest reaching the top of the range.
  for (int n = 0, tries = 0; n < 40 && tries < 6000; ++tries) {
    const int half = rng.Range(2, 4);
    const int cx = rng.Range(0, kWidth - 1), cy = rng.Range(0, kHeight - 1);
    bool ok = Clear(taken, cx, cy, half + 1);
    for (int dy = -half - 2; ok && dy <= half + 2; ++dy)
      for (int dx = -half - 2; ok && dx <= half + 2; ++dx) ok = K(cx + dx, cy + dy) == kPlain;
    if (!ok) continue;
    taken.push_back({cx, cy, half + 1});
    // The near face of each tower becomes a ramp a third as long as the
    // tower is tall, so only the first one reaches the top of the range.
    const int top = n == 0 ? 255 : rng.Range(110, 160);
    ++n;
    for (int dy = -half; dy <= half; ++dy) {
      for (int dx = -half; dx <= half; ++dx) {
        const bool core = std::abs(dx) < half && std::abs(dy) < half;
        h.at(cx + dx, cy + dy) = core ? top : top - 20;
        K(cx + dx, cy + dy) = (dx == 0 && dy == 0) ? kBeacon : kTower;
      }
    }
  }
  for (int& v : h.v) v = std::clamp(v, 0, 255);
  // The near faces of towers, pads and domes become ramps of their own
  // material, so that nothing floats above a gap.
  const std::vector<int> from = h.LimitDrop(kSteepestDrop);

  ColourTable six = SceneTable();
  // Energy running along the trench floors.
  Ramp(six, kWater, kWaterSteps, {C(0, 6, 16), C(0, 20, 40), C(10, 50, 63), C(50, 63, 63), C(10, 50, 63), C(0, 20, 40), C(0, 6, 16)});
  Material(six, 0, C(14, 8, 16), C(30, 20, 30), C(46, 36, 42));   // violet dust
  Material(six, 1, C(10, 8, 12), C(22, 18, 24), C(36, 32, 38));   // road
  Material(six, 2, C(0, 14, 18), C(8, 36, 42), C(40, 63, 63));    // dome glass
  Material(six, 3, C(12, 14, 18), C(30, 34, 40), C(54, 58, 63));  // tower metal
  Material(six, 4, C(16, 16, 18), C(34, 34, 36), C(50, 50, 52));  // pad concrete
  Material(six, 5, C(30, 22, 0), C(52, 42, 0), C(63, 60, 20));    // pad markings
  Material(six, 6, C(4, 4, 8), C(12, 12, 18), C(24, 24, 32));     // trench walls
  Material(six, 7, C(40, 0, 0), C(63, 10, 4), C(63, 50, 40));     // beacons
  Material(six, 8, C(10, 30, 10), C(30, 63, 30), C(50, 63, 50));  // pad lights
  std::vector<uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t at = static_cast<size_t>(y) * kWidth + x;
      uint8_t& out = px[at];
      const int light = Light(h, x, y);
      const size_t top = static_cast<size_t>(from[at]);
      if (top != at) {
        // A ramp: the material of the ground at its top, lit as a slope.
        const Kind k = kind[top];
        const int group = k == kDome ? 2 : (k == kTower || k == kBeacon) ? 3 : (k == kPad || k == kPadMark || k == kPadLight) ? 4 : k == kRoad ? 1 : 0;
        out = static_cast<uint8_t>(Group(group) + Shade(light, 6, Grain(x, y, 415, 1)));
        continue;
      }
      switch (K(x, y)) {
        case kTrench:
          out = static_cast<uint8_t>(kWater + Wrap(Drift(x, y, 11, 7, kWaterSteps), kWaterSteps));
          break;
        case kTrenchWall: out = static_cast<uint8_t>(Group(6) + Shade(light, 6, 0)); break;
        case kRoad: {
          // A dashed centre line.
          bool centre = false;
          for (int rx : kRoadsX) centre |= x == rx;
          for (int ry : kRoadsY) centre |= y == ry;
          const bool dash = centre && ((x + y) / 4) % 2 == 0;
          out = static_cast<uint8_t>(dash ? Group(5) + 12 : Group(1) + Shade(light, 7, Grain(x, y, 411, 1)));
          break;
        }
        case kPad: out = static_cast<uint8_t>(Group(4) + Shade(light, 8, Grain(x, y, 412, 1))); break;
        case kPadMark: out = static_cast<uint8_t>(Group(5) + Shade(light, 10, 0)); break;
        case kPadLight: out = static_cast<uint8_t>(Group(8) + 14); break;
        case kDome: {
          out = static_cast<uint8_t>(Group(2) + glass[static_cast<size_t>(y) * kWidth + x]);
          break;
        }
        case kTower: out = static_cast<uint8_t>(Group(3) + Shade(light, 8, 0)); break;
        case kBeacon: out = static_cast<uint8_t>(Group(7) + 14); break;
        default: {
          const int n = Value(x, y, 20, 20, 413) / 512 + Grain(x, y, 414, 1);
          out = static_cast<uint8_t>(Group(0) + Shade(light, 4 + n / 2, 0));
        }
      }
    }
  }
  return {h, MakePicture(px, six)};
}

Scene Wasteland() {
  Field f = Fractal({{40, 40, 10}, {20, 20, 8}, {10, 10, 6}, {5, 5, 4}, {2, 2, 2}}, 501);
  f.Rescale(0, 4096);
  std::vector<uint8_t> crater(kWidth * kHeight, 0);  // 1 bowl, 2 rim
  Rng rng(502);
  struct Crater { int x, y, r; };
  std::vector<Crater> craters;
  for (int n = 0; n < 34; ++n) {
    const int big = rng.Range(0, 9);
    const int r = big == 0 ? rng.Range(26, 38) : big < 4 ? rng.Range(12, 22) : rng.Range(4, 10);
    craters.push_back({rng.Range(0, kWidth - 1), rng.Range(0, kHeight - 1), r});
  }
  for (const Crater& c : craters) {
    const int reach = c.r * 3 / 2 + 2;
    for (int dy = -reach; dy <= reach; ++dy) {
      for (int dx = -reach; dx <= reach; ++dx) {
        const int d = static_cast<int>(Isqrt(int64_t{dx * dx + dy * dy} * 4096 * 4096));
        const int u = d / c.r;  // 4096 at the rim
        int change = 0;
        const int depth = 1400 + c.r * 60;
        if (u < 4096) change -= static_cast<int>(int64_t{depth} * (int64_t{4096} * 4096 - int64_t{u} * u) / (int64_t{4096} * 4096));
        const int w = (u - 4096) * 3;  // rim width about a third of the radius
        if (std::abs(w) < 4096) change += static_cast<int>(int64_t{depth} * 7 / 10 * (int64_t{4096} * 4096 - int64_t{w} * w) / (int64_t{4096} * 4096));
        f.at(c.x + dx, c.y + dy) += change;
        uint8_t& m = crater[static_cast<size_t>(Wrap(c.y + dy, kHeight)) * kWidth + Wrap(c.x + dx, kWidth)];
        if (u < 3500) m = 1;
        else if (std::abs(w) < 2400 && m == 0) m = 2;
      }
    }
  }
  // Bumps: rounded mounds of spoil.
  for (int n = 0; n < 26; ++n) {
    const int r = rng.Range(4, 12), cx = rng.Range(0, kWidth - 1), cy = rng.Range(0, kHeight - 1);
    const int rise = 500 + r * 90;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const int d2 = dx * dx + dy * dy;
        if (d2 <= r * r) f.at(cx + dx, cy + dy) += static_cast<int>(int64_t{rise} * (r * r - d2) * (r * r - d2) / (int64_t{r} * r * r * r));
      }
  }
  // The lowest hollows fill with flat pools of sludge.
  const int pool = f.Quantile(35);
  for (int& v : f.v) v = std::max(v, pool);
  // Taller than the heights hold, then every slope towards the viewer cut
  // down to what terrain draws (the craters' far walls and the mounds' near
  // sides become long slopes) and the tops flattened at 255.
  f.Rescale(0, 480);
  f.CapDrop(kSteepestDrop);
  f.BlurAcross(2);
  for (int& v : f.v) v = std::min(v, 255);

  ColourTable six = SceneTable();
  Ramp(six, kWater, kWaterSteps, {C(8, 20, 2), C(20, 40, 4), C(40, 58, 10), C(20, 40, 4), C(8, 20, 2)});
  Material(six, 0, C(10, 8, 6), C(26, 22, 18), C(44, 40, 34));    // ash
  Material(six, 1, C(16, 8, 4), C(34, 20, 10), C(52, 36, 22));    // rust earth
  Material(six, 2, C(4, 3, 3), C(12, 10, 9), C(26, 22, 20));      // scorched crater floor
  Material(six, 3, C(22, 20, 16), C(42, 40, 34), C(60, 58, 52));  // pale rim rock
  Material(six, 4, C(20, 14, 4), C(40, 30, 10), C(56, 46, 22));   // ochre
  std::vector<uint8_t> px(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& out = px[static_cast<size_t>(y) * kWidth + x];
      const int h = f.at(x, y);
      if (h == 0) {
        out = static_cast<uint8_t>(kWater + Wrap(Value(x, y, 10, 10, 511) * 30 / 4096 + Drift(x, y, 4, -3, kWaterSteps), kWaterSteps));
        continue;
      }
      const uint8_t m = crater[static_cast<size_t>(y) * kWidth + x];
      const int patch = Value(x, y, 40, 40, 512) + Gradient(x, y, 10, 10, 513) / 3;
      int group = patch < 1500 ? 4 : patch < 2600 ? 1 : 0;
      if (m == 1) group = 2;
      if (m == 2) group = 3;
      const int base = group == 2 ? 6 : 7;
      out = static_cast<uint8_t>(Group(group) + Shade(Light(f, x, y), base, Grain(x, y, 514, 1)));
    }
  }
  return {f, MakePicture(px, six)};
}

}  // namespace datagen
