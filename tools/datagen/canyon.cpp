// The search demo's picture: a river canyon under an evening sky. Every
// pixel carries a little grain, so that any 5 x 5 block of the rock is found
// in one place only.
#include <stdexcept>

#include "art.h"
#include "canyon_pieces.h"

namespace datagen {

namespace {

// The entries the picture may use: 16..254 without the indicator colours.
std::vector<int> Slots() {
  std::vector<int> slots;
  for (int i = 16; i < 255; ++i) {
    if (i != 90 && i != 100) slots.push_back(i);
  }
  return slots;
}

enum Tone { kSky, kHaze, kRed, kOrange, kBrown, kCream, kPurple, kSand, kShrub, kRiver, kTones };

int Entry(Tone m, int shade) {
  static const std::vector<int> slots = Slots();
  return slots[static_cast<size_t>(m * 16 + std::clamp(shade, 0, 15))];
}

// Centre and half width of the valley floor at row y.
int ValleyCentre(int y) { return 160 + Sin4096(y * 4096 / 260) * 24 / 4096; }
int ValleyHalf(int y) { return std::max(0, (y - 52) * 55 / 100 + Gradient(0, y, 8, 10, 701) / 600); }

}  // namespace

ColourTable CanyonPalette() {
  ColourTable six{};
  six[kCanyonStrip] = C(6, 8, 14);
  six[kCanyonMark] = C(63, 63, 0);
  six[90] = C(20, 63, 20);   // the block-size box
  six[100] = C(22, 22, 30);  // the indicator's background
  auto ramp = [&](Tone m, std::initializer_list<Rgb> stops) {
    ColourTable part{};
    Ramp(part, 0, 16, stops);
    for (int s = 0; s < 16; ++s) six[static_cast<size_t>(Entry(m, s))] = part[static_cast<size_t>(s)];
  };
  ramp(kSky, {C(6, 8, 26), C(20, 18, 44), C(46, 30, 44), C(63, 46, 30), C(63, 58, 40)});
  ramp(kHaze, {C(16, 12, 24), C(30, 22, 34), C(44, 32, 40)});
  ramp(kRed, {C(14, 4, 2), C(36, 12, 6), C(56, 26, 14), C(63, 40, 26)});
  ramp(kOrange, {C(18, 8, 2), C(42, 22, 6), C(60, 38, 14), C(63, 52, 30)});
  ramp(kBrown, {C(10, 6, 4), C(26, 16, 10), C(42, 28, 18), C(54, 42, 30)});
  ramp(kCream, {C(22, 16, 10), C(42, 34, 22), C(58, 50, 36), C(63, 60, 48)});
  ramp(kPurple, {C(10, 6, 12), C(24, 14, 24), C(38, 26, 34), C(50, 38, 44)});
  ramp(kSand, {C(20, 14, 6), C(40, 30, 16), C(56, 46, 28), C(63, 58, 42)});
  ramp(kShrub, {C(4, 8, 2), C(12, 22, 6), C(24, 36, 10), C(38, 48, 20)});
  ramp(kRiver, {C(2, 8, 16), C(6, 20, 32), C(14, 36, 48), C(40, 56, 63)});
  return six;
}

Picture Canyon() {
  std::vector<uint8_t> px(kWidth * kHeight);
  // The rim of the far plateau: flat mesa tops broken by buttes.
  int skyline[kWidth];
  for (int x = 0; x < kWidth; ++x) {
    const int n = Gradient(x, 0, 40, 10, 702) / 160 + Gradient(x, 0, 10, 10, 703) / 600;
    skyline[x] = 34 + (n / 5) * 5 / 2;
  }
  const Tone strata[] = {kRed, kOrange, kCream, kRed, kBrown, kOrange, kPurple, kRed, kCream, kBrown};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t& out = px[static_cast<size_t>(y) * kWidth + x];
      if (y < skyline[x]) {
        // Evening sky, darker upwards, with thin streaks of cloud.
        const int cloud = std::max(0, Value(x, y, 40, 5, 704) - 2600) / 300;
        out = static_cast<uint8_t>(Entry(kSky, y * 15 / 44 + cloud + Grain(x, y, 705, 1)));
        continue;
      }
      const int centre = ValleyCentre(y), half = ValleyHalf(y);
      const int off = x - centre;
      const bool wall = std::abs(off) > half;
      if (!wall || y < 52) {
        if (y < 72) {
          // Far walls in the haze, layered.
          const int band = (y + Gradient(x, y, 20, 10, 706) / 800) / 3;
          out = static_cast<uint8_t>(Entry(kHaze, 4 + (band % 4) * 2 + (y - 34) / 8 + Grain(x, y, 707, 2)));
          continue;
        }
        // The valley floor: sand, shrubs and the river winding through it.
        const int riverCentre = centre + Sin4096(y * 4096 / 90) * half / 2 / 4096;
        const int riverHalf = 2 + (y - 72) / 12;
        if (std::abs(x - riverCentre) <= riverHalf) {
          const int ripple = Sin4096((x * 3 + y * 40) * 4096 / 160) / 1200;
          out = static_cast<uint8_t>(Entry(kRiver, 8 + ripple + Grain(x, y, 708, 2)));
        } else if (Value(x, y, 4, 4, 709) + Value(x, y, 2, 2, 719) / 2 + Gradient(x, y, 10, 10, 720) / 4 > 4100) {
          out = static_cast<uint8_t>(Entry(kShrub, 6 + Value(x, y, 2, 2, 710) / 700 + Grain(x, y, 711, 2)));
        } else {
          const int lit = (x < riverCentre) ? 1 : -1;
          out = static_cast<uint8_t>(Entry(kSand, 8 + lit + Gradient(x, y, 10, 10, 712) / 1200 + Grain(x, y, 713, 2)));
        }
        continue;
      }
      // Canyon walls: tilted strata with vertical erosion grooves; the left
      // wall faces the evening sun, the right one is in shade.
      const int tilt = off < 0 ? x / 12 : -x / 14;
      const int wobble = Gradient(x, y, 20, 20, 714) / 400 + Gradient(x, y, 5, 5, 715) / 1500;
      const int layer = (y + tilt + wobble + 400) / 7;
      const Tone m = strata[static_cast<size_t>(layer % 10)];
      const int grooves = Gradient(x, y, 4, 20, 716) / 700 + Gradient(x, y, 2, 10, 717) / 1400;
      const int sun = off < 0 ? 10 : 5;
      const int edge = (std::abs(off) - half) < 3 ? -3 : 0;  // dark lip where the wall meets the floor
      out = static_cast<uint8_t>(Entry(m, sun + grooves + edge + Grain(x, y, 718, 2)));
    }
  }
  Picture p = MakePicture(px, CanyonPalette());
  return p;
}

std::vector<Sprite> CanyonSheet(const Picture& canyon) {
  std::vector<Sprite> sheet;
  // Entry 0: the match mark, a hollow square with its corner on the match.
  Sprite mark{12, 12, std::vector<uint8_t>(144, 0)};
  for (int i = 0; i < 12; ++i) {
    mark.pixels[static_cast<size_t>(i)] = kCanyonMark;
    mark.pixels[static_cast<size_t>(11 * 12 + i)] = kCanyonMark;
    mark.pixels[static_cast<size_t>(i * 12)] = kCanyonMark;
    mark.pixels[static_cast<size_t>(i * 12 + 11)] = kCanyonMark;
  }
  sheet.push_back(mark);
  for (const CanyonPiece& piece : kCanyonPieces) {
    if (piece.entry != static_cast<int>(sheet.size())) throw std::logic_error("canyon pieces out of order");
    Sprite s{piece.width, piece.height, {}};
    for (int y = 0; y < piece.height; ++y)
      for (int x = 0; x < piece.width; ++x) s.pixels.push_back(canyon.at(piece.x + x, piece.y + y));
    sheet.push_back(std::move(s));
  }
  return sheet;
}

}  // namespace datagen
