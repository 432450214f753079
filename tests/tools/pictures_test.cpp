// vgaconv and the pictures people have: grey PNGs of every depth, with and
// without alpha, as grey pictures and height maps; indexed PNGs with a grey
// palette as height maps; JPEG photos as colour pictures; and describe
// going through every file it is given.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter_scratch.h"
#include "vgafiles.h"

namespace {

namespace fs = std::filesystem;

// Each test's own folder, named for this suite.
class Scratch : public converter_test::Scratch {
 public:
  Scratch() : converter_test::Scratch("pictures-test") {}
};
using converter_test::Q;

constexpr int kW = 64, kH = 40;

// A smooth hill field with its levels spread over 0..top.
int Level(int x, int y, int top) {
  const double v = 0.5 + 0.25 * std::sin(x * 0.17) + 0.25 * std::cos(y * 0.23 + x * 0.05);
  return static_cast<int>(std::lround(v * top));
}

// A grey PNG of the given depth (with an alpha channel of 200 when alpha),
// or an indexed PNG whose palette entry i is the colour paletteOf(i).
void WritePng(const fs::path& path, int depth, bool alpha, bool indexed, const std::vector<int>& levels,
              vgafiles::Rgb (*paletteOf)(int) = nullptr) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  const int type = indexed ? PNG_COLOR_TYPE_PALETTE : alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, kW, kH, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i) {
      const vgafiles::Rgb c = paletteOf(i);
      colours[i] = {c.r, c.g, c.b};
    }
    png_set_PLTE(png, info, colours, 1 << depth);
  }
  png_write_info(png, info);
  const int samples = alpha ? 2 : 1;
  for (int y = 0; y < kH; ++y) {
    std::vector<uint8_t> row((static_cast<size_t>(kW) * samples * depth + 7) / 8, 0);
    for (int x = 0; x < kW; ++x) {
      const int v = levels[static_cast<size_t>(y * kW + x)];
      if (depth == 16) {
        row[static_cast<size_t>(x * samples * 2)] = static_cast<uint8_t>(v >> 8);
        row[static_cast<size_t>(x * samples * 2 + 1)] = static_cast<uint8_t>(v & 0xFF);
        if (alpha) row[static_cast<size_t>(x * 4 + 2)] = row[static_cast<size_t>(x * 4 + 3)] = 200;
      } else if (depth == 8) {
        row[static_cast<size_t>(x * samples)] = static_cast<uint8_t>(v);
        if (alpha) row[static_cast<size_t>(x * 2 + 1)] = 200;
      } else {
        const int bit = x * depth;
        row[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// An 8-bit RGB JPEG written with libjpeg at the given quality, with an EXIF
// orientation when one is given.
void WriteJpeg(const fs::path& path, int w, int h, const std::vector<uint8_t>& rgb, int quality, int orientation = 0) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  if (orientation != 0) {
    // "Exif", a big-endian TIFF header, one entry: orientation, a short.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

std::vector<uint8_t> Read(const fs::path& p) { return vgafiles::ReadFile(p); }

struct GreyCase {
  const char* what;
  int depth;
  bool alpha;
};
const GreyCase kGreys[] = {
    {"1-bit", 1, false}, {"2-bit", 2, false}, {"4-bit", 4, false},          {"8-bit", 8, false},
    {"16-bit", 16, false}, {"8-bit with alpha", 8, true}, {"16-bit with alpha", 16, true},
};

// The field's levels at a depth, and the 8-bit grey each stands for.
std::vector<int> Levels(int depth) {
  std::vector<int> v(static_cast<size_t>(kW * kH));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) v[static_cast<size_t>(y * kW + x)] = Level(x, y, (1 << depth) - 1);
  return v;
}
int Grey8(int level, int depth) { return depth == 16 ? level >> 8 : level * 255 / ((1 << depth) - 1); }

// png2pcx keeps each pixel's grey as its index, over a grey palette.
TEST(GreyPictures, EveryDepthBecomesAGreyPicture) {
  Scratch s;
  for (const GreyCase& c : kGreys) {
    SCOPED_TRACE(c.what);
    const std::vector<int> levels = Levels(c.depth);
    WritePng(s / "grey.png", c.depth, c.alpha, false, levels);
    std::string err;
    ASSERT_EQ(s.Run("png2pcx " + Q(s / "grey.png") + " " + Q(s / "grey.pcx"), nullptr, &err), 0) << err;
    const vgafiles::Picture p = vgafiles::DecodePcx(Read(s / "grey.pcx"));
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    int wrong = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) wrong += p.pixels[i] != Grey8(levels[i], c.depth);
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < 256; ++i) {
      const auto g = static_cast<uint8_t>(i);
      EXPECT_EQ(p.palette[static_cast<size_t>(i)], (vgafiles::Rgb{g, g, g})) << "entry " << i;
    }
  }
}

vgafiles::Rgb GreyEntry(int i) {
  const auto g = static_cast<uint8_t>(i);
  return {g, g, g};
}
vgafiles::Rgb ColourEntry(int i) { return {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 0}; }

// As height maps, every kind of grey gives the scene that the same heights
// give as a 16-bit PNG; an indexed PNG takes its palette's greys.
TEST(GreyPictures, EveryKindOfGreyIsAHeightMap) {
  Scratch s;
  fs::create_directories(s / "ref");
  fs::create_directories(s / "out");
  struct Case {
    const char* what;
    int depth;
    bool alpha, indexed;
  };
  std::vector<Case> cases;
  for (const GreyCase& g : kGreys) cases.push_back({g.what, g.depth, g.alpha, false});
  cases.push_back({"indexed, 8 bits, grey palette", 8, false, true});
  cases.push_back({"indexed, 4 bits, grey palette", 4, false, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int> levels = Levels(c.depth);
    // The 16-bit reference: the 8-bit grey widened as the reader widens it
    // (v * 257), or the 16-bit value itself.
    std::vector<int> wide(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
      const int grey = c.indexed ? levels[i] : Grey8(levels[i], c.depth);
      wide[i] = c.depth == 16 ? levels[i] : grey * 257;
    }
    WritePng(s / "ref.png", 16, false, false, wide);
    WritePng(s / "map.png", c.depth, c.alpha, c.indexed, levels, GreyEntry);
    std::string err;
    ASSERT_EQ(s.Run("scene " + Q(s / "ref.png") + " " + Q(s / "ref"), nullptr, &err), 0) << err;
    ASSERT_EQ(s.Run("scene " + Q(s / "map.png") + " " + Q(s / "out"), nullptr, &err), 0) << err;
    EXPECT_EQ(Read(s / "out" / "hfbump1.pcx"), Read(s / "ref" / "hfbump1.pcx"));
    EXPECT_EQ(Read(s / "out" / "hfcolr1.pcx"), Read(s / "ref" / "hfcolr1.pcx"));
  }
  // An indexed PNG with colours in its palette is a colour picture.
  WritePng(s / "colours.png", 8, false, true, Levels(8), ColourEntry);
  std::string err;
  EXPECT_EQ(s.Run("scene " + Q(s / "colours.png") + " " + Q(s / "out"), nullptr, &err), 1);
  EXPECT_EQ(err.rfind("vgaconv: " + (s / "colours.png").string() + ": a colour picture", 0), 0u) << err;
}

// A colour picture as a JPEG gives the scene's colours as closely as the
// same picture as a PNG does.
TEST(ColourPictures, AJpegPhotoColoursTheScene) {
  Scratch s;
  fs::create_directories(s / "jpeg");
  fs::create_directories(s / "png");
  constexpr int w = 160, h = 100;
  std::vector<uint8_t> rgb(static_cast<size_t>(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[static_cast<size_t>((y * w + x) * 3)];
      p[0] = static_cast<uint8_t>(40 + x);
      p[1] = static_cast<uint8_t>(60 + y * 2);
      p[2] = static_cast<uint8_t>(200 - x / 2);
    }
  WriteJpeg(s / "photo.jpg", w, h, rgb, 95);
  {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    ASSERT_NE(png_image_write_to_file(&image, (s / "photo.png").c_str(), 0, rgb.data(), 0, nullptr), 0);
  }
  WritePng(s / "map.png", 16, false, false, Levels(16));
  std::string err;
  ASSERT_EQ(s.Run("scene " + Q(s / "map.png") + " " + Q(s / "jpeg") + " --colour " + Q(s / "photo.jpg"), nullptr, &err),
            0)
      << err;
  ASSERT_EQ(s.Run("scene " + Q(s / "map.png") + " " + Q(s / "png") + " --colour " + Q(s / "photo.png"), nullptr, &err),
            0)
      << err;
  const vgafiles::Picture a = vgafiles::DecodePcx(Read(s / "jpeg" / "hfcolr1.pcx"));
  const vgafiles::Picture b = vgafiles::DecodePcx(Read(s / "png" / "hfcolr1.pcx"));
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  double difference = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const vgafiles::Rgb& p = a.palette[a.pixels[i]];
    const vgafiles::Rgb& q = b.palette[b.pixels[i]];
    difference += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
  }
  difference /= 3.0 * static_cast<double>(a.pixels.size());
  EXPECT_LT(difference, 4.0) << "mean difference per component, of 255";
  // The colours follow the picture: red grows to the right.
  const vgafiles::Rgb& left = a.palette[a.pixels[100 * 320 + 60]];
  const vgafiles::Rgb& right = a.palette[a.pixels[100 * 320 + 260]];
  EXPECT_GT(right.r, left.r + 40);
  // A photo stored on its side, with the EXIF orientation that turns it a
  // quarter clockwise, gives the same scene as the upright one.
  std::vector<uint8_t> side(rgb.size());
  for (int y = 0; y < w; ++y)
    for (int x = 0; x < h; ++x)
      for (int k = 0; k < 3; ++k)
        side[static_cast<size_t>((y * h + x) * 3 + k)] = rgb[static_cast<size_t>(((x) * w + (w - 1 - y)) * 3 + k)];
  WriteJpeg(s / "side.jpg", h, w, side, 95, 6);
  fs::create_directories(s / "side");
  ASSERT_EQ(s.Run("scene " + Q(s / "map.png") + " " + Q(s / "side") + " --colour " + Q(s / "side.jpg"), nullptr, &err),
            0)
      << err;
  const vgafiles::Picture turned = vgafiles::DecodePcx(Read(s / "side" / "hfcolr1.pcx"));
  double turnedDifference = 0;
  for (size_t i = 0; i < turned.pixels.size(); ++i) {
    const vgafiles::Rgb& p = turned.palette[turned.pixels[i]];
    const vgafiles::Rgb& q = b.palette[b.pixels[i]];
    turnedDifference += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
  }
  turnedDifference /= 3.0 * static_cast<double>(turned.pixels.size());
  EXPECT_LT(turnedDifference, 4.0) << "mean difference per component, of 255";
  std::string out;
  EXPECT_EQ(s.Run("describe " + Q(s / "side.jpg"), &out, &err), 0);
  EXPECT_EQ(out, (s / "side.jpg").string() +
                     ": JPEG, 160 x 100 once turned upright as its EXIF orientation says, colour (a colour picture for "
                     "vgaconv scene)\n");
  // A file that only looks like a JPEG is refused with its name.
  std::vector<uint8_t> cut = Read(s / "photo.jpg");
  cut.resize(cut.size() / 3);
  std::ofstream(s / "cut.jpg", std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), 200);
  EXPECT_EQ(s.Run("scene " + Q(s / "map.png") + " " + Q(s / "jpeg") + " --colour " + Q(s / "cut.jpg"), nullptr, &err), 1);
  EXPECT_EQ(err.rfind("vgaconv: " + (s / "cut.jpg").string() + ": bad JPEG", 0), 0u) << err;
}

// describe tells every file in whole lines, the bad ones on standard error
// with their names, and ends with 1 when one failed; a PCX the demos do not
// show as drawn gets what they show and how to convert it.
TEST(Describe, GoesThroughEveryFile) {
  Scratch s;
  WritePng(s / "good.png", 8, false, false, Levels(8));
  std::ofstream(s / "bad.pcx", std::ios::binary) << "not a picture at all";
  vgafiles::Picture p;
  p.width = 640;
  p.height = 480;
  p.pixels.assign(640 * 480, 7);
  const std::vector<uint8_t> big = vgafiles::EncodePcx(p);
  std::ofstream(s / "big.pcx", std::ios::binary).write(reinterpret_cast<const char*>(big.data()),
                                                        static_cast<std::streamsize>(big.size()));
  std::string out, err;
  EXPECT_EQ(s.Run("describe " + Q(s / "bad.pcx") + " " + Q(s / "good.png") + " " + Q(s / "missing.png") + " " +
                      Q(s / "big.pcx"),
                  &out, &err),
            1);
  const std::string good = (s / "good.png").string(), bigName = (s / "big.pcx").string();
  EXPECT_EQ(out.rfind(good + ": PNG, 64 x 40, grey, 8-bit", 0), 0u) << out;
  EXPECT_NE(out.find("\n" + bigName + ": PCX version 5 picture, 640 x 480"), std::string::npos) << out;
  EXPECT_NE(out.find("  the demos load it thus: 640 x 480; only its first 64000 bytes of pixels are shown, folded"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("vgaconv png2pcx"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find("bad.pcx"), std::string::npos) << "half a line for the bad file: " << out;
  EXPECT_EQ(err, "vgaconv: " + (s / "bad.pcx").string() + ": not a PCX file (first byte is not 10)\n" +
                     "vgaconv: cannot open " + (s / "missing.png").string() + ": No such file or directory\n");
  EXPECT_EQ(s.Run("describe " + Q(s / "good.png"), &out, &err), 0);
}

// A true-colour PNG is refused by png2pcx without a palette, in words that
// name the file; a grey one is not.
TEST(GreyPictures, TrueColourIsToldApartFromGrey) {
  Scratch s;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  const uint8_t pixels[6] = {255, 0, 0, 0, 255, 0};
  ASSERT_NE(png_image_write_to_file(&image, (s / "rgb.png").c_str(), 0, pixels, 0, nullptr), 0);
  std::string err;
  EXPECT_EQ(s.Run("png2pcx " + Q(s / "rgb.png") + " " + Q(s / "o.pcx"), nullptr, &err), 1);
  EXPECT_EQ(err.rfind("vgaconv: " + (s / "rgb.png").string() + ": a true-colour picture", 0), 0u) << err;
  EXPECT_FALSE(fs::exists(s / "o.pcx"));
}

// The same with files ImageMagick writes: grey PNGs of several depths and a
// JPEG, from a grey picture of our own.
TEST(OtherTools, ImageMagickGreysAndJpegs) {
  if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  Scratch s;
  std::string pgm = "P5\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  const std::vector<int> levels = Levels(8);
  for (int v : levels) pgm += static_cast<char>(v);
  std::ofstream(s / "grey.pgm", std::ios::binary) << pgm;
  struct Case {
    const char* what;
    const char* options;
    bool bilevel;
  };
  const Case cases[] = {
      {"8-bit grey", "-depth 8 -define png:color-type=0 PNG:", false},
      {"16-bit grey", "-depth 16 -define png:bit-depth=16 -define png:color-type=0 PNG:", false},
      {"grey with alpha", "-alpha on -channel A -evaluate set 80% +channel -define png:color-type=4 PNG:", false},
      {"1-bit grey", "-threshold 50% -define png:bit-depth=1 -define png:color-type=0 PNG:", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string made = "convert " + Q(s / "grey.pgm") + " " + c.options + Q(s / "im.png");
    ASSERT_EQ(std::system(made.c_str()), 0) << made;
    std::string err;
    ASSERT_EQ(s.Run("png2pcx " + Q(s / "im.png") + " " + Q(s / "im.pcx"), nullptr, &err), 0) << err;
    const vgafiles::Picture p = vgafiles::DecodePcx(Read(s / "im.pcx"));
    int wrong = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
      const int want = c.bilevel ? (levels[i] > 127 ? 255 : 0) : levels[i];
      wrong += p.pixels[i] != want;
    }
    EXPECT_EQ(wrong, 0);
    fs::create_directories(s / "out");
    EXPECT_EQ(s.Run("scene " + Q(s / "im.png") + " " + Q(s / "out"), nullptr, &err), 0) << err;
  }
  const std::string jpeg = "convert " + Q(s / "grey.pgm") + " -colorspace sRGB -type TrueColor -quality 92 " +
                           Q(s / "photo.jpg");
  ASSERT_EQ(std::system(jpeg.c_str()), 0);
  std::string err;
  WritePng(s / "map.png", 8, false, false, levels);
  EXPECT_EQ(s.Run("scene " + Q(s / "map.png") + " " + Q(s / "out") + " --colour " + Q(s / "photo.jpg"), nullptr, &err), 0)
      << err;
}

}  // namespace
