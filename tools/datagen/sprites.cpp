// The 3D demos' star field, sprite sheets, palettes and relief picture.
#include "art.h"

namespace datagen {

namespace {

// The stars use entries 16 * k for k = 4..15: in the video module's default
// palette these are its grey ramp (16, 20, ... 56, then 63), and both demo
// palettes give them the same greys, so the stars look alike through all
// three.
constexpr int StarGrey(int k) { return k == 15 ? 63 : k <= 1 ? 0 : 4 * k; }

void StarGreys(ColourTable& six) {
  for (int k = 1; k < 16; ++k) {
    const auto g = static_cast<uint8_t>(StarGrey(k));
    six[static_cast<size_t>(16 * k)] = {g, g, g};
  }
}

// A shaded sphere filling a w x h box: ramp entries first .. first + 14 go
// from shadow to highlight. Outside the ellipse the sprite is transparent.
Sprite Ball(int w, int h, int first) {
  Sprite s{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
  // Light from the upper left and in front; the half vector for the glint.
  constexpr int64_t lx = -2048, ly = -2458, lz = 2540;
  constexpr int64_t hx = -1139, hy = -1367, hz = 3690;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Pixel centre relative to the box centre, in 1/4096 of the radii.
      const int64_t nx = (int64_t{2 * x + 1 - w} * 4096) / w;
      const int64_t ny = (int64_t{2 * y + 1 - h} * 4096) / h;
      const int64_t r2 = nx * nx + ny * ny;
      if (r2 > int64_t{4096} * 4096) continue;
      const int64_t nz = Isqrt(int64_t{4096} * 4096 - r2);
      const int64_t diffuse = std::max<int64_t>(0, (nx * lx + ny * ly + nz * lz) / 4096);
      int64_t glint = std::max<int64_t>(0, (nx * hx + ny * hy + nz * hz) / 4096);
      for (int k = 0; k < 5; ++k) glint = glint * glint / 4096;  // power 32
      // Some ambient light keeps the shadow side off the black sky.
      const int64_t level = 2 + diffuse * 9 / 4096 + glint * 5 / 4096;
      s.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(first + std::clamp<int64_t>(level, 0, 14));
    }
  }
  return s;
}

// A bevelled push button: light top and left edges, dark bottom and right.
Sprite Button(int w, int h, int first, bool pressed) {
  Sprite s{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool corner = (x == 0 || x == w - 1) && (y == 0 || y == h - 1);
      if (corner) continue;
      int level = pressed ? 6 : 8;
      if (y <= 1 || x <= 1) level = pressed ? 3 : 13;
      if (y >= h - 2 || x >= w - 2) level = pressed ? 12 : 3;
      if (y == 0 || x == 0 || y == h - 1 || x == w - 1) level = 1;
      s.pixels[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(first + level);
    }
  }
  return s;
}

// Pixel art: each character of the rows picks a palette entry from the map.
Sprite Art(std::initializer_list<const char*> rows, const std::string& keys, const std::vector<int>& entries) {
  const std::vector<const char*> r(rows);
  Sprite s{static_cast<int>(std::string(r[0]).size()), static_cast<int>(r.size()), {}};
  for (const char* row : r) {
    for (const char* p = row; *p; ++p) {
      const size_t k = keys.find(*p);
      s.pixels.push_back(k == std::string::npos ? 0 : static_cast<uint8_t>(entries[k]));
    }
  }
  return s;
}

// Signed distance of a point from the band of the milky way, which crosses
// the picture on a slant, in pixels.
int BandOffset(int x, int y) { return y - (x * 5 / 8 + 20) % kHeight; }

}  // namespace

Picture Stars() {
  std::vector<uint8_t> px(kWidth * kHeight, 0);
  auto put = [&](int x, int y, int k) {
    uint8_t& p = px[static_cast<size_t>(Wrap(y, kHeight)) * kWidth + Wrap(x, kWidth)];
    p = static_cast<uint8_t>(std::max<int>(p, 16 * k));
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A faint band of denser stars runs across the sky.
      const int band = std::max(0, 4096 - std::abs(BandOffset(x, y)) * 40) + Value(x, y, 20, 20, 601) / 3;
      const uint32_t roll = Hash(x, y, 602) % 10000;
      if (roll < static_cast<uint32_t>(30 + band / 16)) {
        put(x, y, 4 + static_cast<int>(Hash(x, y, 603) % 5));  // faint
      } else if (roll > 9985) {
        put(x, y, 10 + static_cast<int>(Hash(x, y, 604) % 6));  // bright
      }
    }
  }
  // A few big stars with a cross of light.
  Rng rng(605);
  for (int n = 0; n < 14; ++n) {
    const int x = rng.Range(0, kWidth - 1), y = rng.Range(0, kHeight - 1);
    put(x, y, 15);
    for (int d = 1; d <= 2; ++d) {
      const int k = d == 1 ? 11 : 6;
      put(x + d, y, k);
      put(x - d, y, k);
      put(x, y + d, k);
      put(x, y - d, k);
    }
  }
  ColourTable six{};
  StarGreys(six);
  return MakePicture(px, six);
}

ColourTable ButtonPalette() {
  ColourTable six{};
  Ramp(six, 2, 10, {C(0, 30, 0), C(40, 40, 40)});
  six[1] = C(12, 36, 63);    // floor lines: bright blue
  six[12] = C(63, 36, 0);    // prism edges: orange
  six[15] = C(63, 10, 54);   // marker pixels: magenta
  six[13] = C(50, 50, 50);
  six[14] = C(63, 63, 20);
  Ramp(six, 17, 15, {C(4, 4, 4), C(60, 60, 60)});
  Ramp(six, 33, 15, {C(20, 0, 30), C(63, 40, 63)});
  six[45] = C(24, 63, 24);   // readout text: bright green
  // Twelve hues of 15 shades for balls and buttons, shadow to highlight.
  const Rgb hues[12] = {C(0, 40, 63), C(63, 8, 8),  C(8, 56, 8),  C(63, 48, 0), C(48, 8, 63), C(0, 56, 56),
                        C(63, 20, 40), C(40, 40, 48), C(63, 32, 8), C(20, 20, 63), C(40, 63, 0), C(56, 56, 56)};
  for (int g = 0; g < 12; ++g) {
    const Rgb& c = hues[g];
    Ramp(six, 16 * (g + 3) + 1, 15,
         {C(c.r / 8, c.g / 8, c.b / 8), C(c.r / 2, c.g / 2, c.b / 2), c, C(63, 63, 63)});
  }
  StarGreys(six);
  return six;
}

std::vector<Sprite> ButtonSheet() {
  std::vector<Sprite> sheet;
  auto hue = [](int g) { return 16 * (g + 3) + 1; };
  // Entries 0..11: round balls of every hue, growing.
  for (int g = 0; g < 12; ++g) sheet.push_back(Ball(8 + g * 2, 8 + g * 2, hue(g)));
  // Entries 12..23: buttons, raised and pressed.
  for (int g = 0; g < 6; ++g) {
    sheet.push_back(Button(24, 12, hue(g), false));
    sheet.push_back(Button(24, 12, hue(g), true));
  }
  // Entries 24..27: small marbles.
  for (int g = 6; g < 10; ++g) sheet.push_back(Ball(6, 6, hue(g)));
  // Entry 28: the ball the prism carries, two pixels wider than tall like
  // the sizes it is scaled to (4 x 2 up to 30 x 28).
  sheet.push_back(Ball(32, 30, hue(0)));
  // Entries 29..31: a few more for users of the sheet.
  sheet.push_back(Ball(16, 16, hue(1)));
  sheet.push_back(Ball(16, 16, hue(2)));
  sheet.push_back(Ball(16, 16, hue(3)));
  return sheet;
}

ColourTable ShipPalette() {
  ColourTable six{};
  six[1] = C(44, 46, 52);   // hull
  six[2] = C(60, 62, 63);   // hull highlight
  six[3] = C(24, 26, 32);   // hull shadow
  six[4] = C(20, 56, 63);   // cockpit
  six[5] = C(63, 44, 0);    // engine glow
  six[6] = C(63, 16, 8);    // wing tips
  six[7] = C(63, 63, 24);   // exhaust
  six[8] = C(16, 63, 16);   // green lights
  six[9] = C(40, 20, 63);   // violet hull
  six[10] = C(63, 30, 50);  // pink
  six[11] = C(63, 63, 63);
  six[12] = C(48, 8, 0);
  StarGreys(six);
  return six;
}

std::vector<Sprite> ShipSheet() {
  std::vector<Sprite> sheet;
  const std::string keys = "hHsceWyglpwr";
  const std::vector<int> hull{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<int> violet = hull;
  violet[0] = 9;
  violet[1] = 10;
  // The little fighter that stands for every point of the cloud.
  const Sprite fighter = Art({"...H...",
                              "..hch..",
                              "W.hHh.W",
                              "WhhHhhW",
                              ".e.s.e."},
                             keys, hull);
  const Sprite dart = Art({"..H..",
                           ".hch.",
                           "WhHhW",
                           ".e.e."},
                          keys, hull);
  const Sprite cruiser = Art({"....H....",
                              "...hch...",
                              "..hhHhh..",
                              "W.hhHhh.W",
                              "WhhsHshhW",
                              "Wh.hhh.hW",
                              "..e...e.."},
                             keys, hull);
  const Sprite saucer = Art({"..ccc..",
                             ".hHHHh.",
                             "hgshsgh",
                             ".sssss."},
                            keys, hull);
  const Sprite spark = Art({".y.",
                            "yWy",
                            ".y."},
                           keys, hull);
  const Sprite boom = Art({"r.e.r",
                           ".eye.",
                           "eyWye",
                           ".eye.",
                           "r.e.r"},
                          keys, hull);
  for (int n = 0; n < 24; ++n) {
    switch (n % 6) {
      case 0: sheet.push_back(dart); break;
      case 1: sheet.push_back(cruiser); break;
      case 2: sheet.push_back(saucer); break;
      case 3: sheet.push_back(spark); break;
      case 4: sheet.push_back(boom); break;
      default: sheet.push_back(Art({"...H...", "..hch..", "W.hHh.W", "WhhHhhW", ".e.s.e."}, keys, violet));
    }
  }
  sheet[21] = fighter;
  return sheet;
}

Picture ReliefPicture() {
  // Rings spreading from a raised centre, like a drop falling into water,
  // over the part of the picture that the cloud samples (x 5..240, y 5..200).
  std::vector<uint8_t> px(kWidth * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int dx = x - 122, dy = y - 102;
      const int r = static_cast<int>(Isqrt(int64_t{dx * dx + dy * dy} * 4096));  // 1/64 pixel
      const int wave = Cos4096(r * 4096 / (64 * 36));
      // The rings fade with distance; the centre stands as a peak.
      const int fade = 4096 * 90 * 64 / (90 * 64 + r);
      int h = 128 + static_cast<int>(int64_t{wave} * 124 / 4096 * fade / 4096);
      const int peak = std::max(0, 12 * 64 - r) * 255 / (12 * 64);
      h = std::max(h, peak);
      px[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(std::clamp(h, 8, 255));
    }
  }
  ColourTable six{};
  Ramp(six, 0, 256, {C(0, 0, 16), C(0, 20, 48), C(0, 48, 20), C(48, 56, 0), C(63, 24, 0), C(63, 63, 63)});
  return MakePicture(px, six);
}

}  // namespace datagen
