// icon: turns one captured frame of a program into its desktop icons. A
// region of the 320 x 200 capture is cut out and resampled into square
// RGBA pictures of the sizes asked for. The region is given in the frame's
// own pixels; since the 320 x 200 mode is shown at 4:3, a pixel is 1.2
// times as tall as it is wide, so a region W wide and W / 1.2 high looks
// square on the screen and in the icon.
//
//   icon CAPTURE.png X,Y,W,H OUTPREFIX SIZE...
//
// writes OUTPREFIX-SIZE.png for every SIZE, each through a temporary file
// beside it, renamed when complete.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "hostio.h"
#include "pngio.h"
#include "vgafiles.h"

namespace {

struct Region {
  int x = 0, y = 0, w = 0, h = 0;
};

// A colour as 8-bit red, green and blue, summed in doubles.
struct Colour {
  double r = 0, g = 0, b = 0;
};

Colour At(const pngio::Image& image, int x, int y) {
  const size_t i = static_cast<size_t>(y) * image.width + x;
  if (image.indexed) {
    const auto& c = image.palette[image.pixels[i]];
    return {double(c.r), double(c.g), double(c.b)};
  }
  return {double(image.pixels[i * 4]), double(image.pixels[i * 4 + 1]),
          double(image.pixels[i * 4 + 2])};
}

// Area resampling: every icon pixel is the average of the region's pixels
// under it, each weighted by how much of it the icon pixel covers. This
// shrinks without the speckle of point sampling and enlarges (a 256 icon
// from a 200-pixel region) as plain blocks with blended edges.
std::vector<uint8_t> Resample(const pngio::Image& image, const Region& r, int size) {
  std::vector<uint8_t> out(static_cast<size_t>(size) * size * 4);
  const double sx = double(r.w) / size, sy = double(r.h) / size;
  for (int oy = 0; oy < size; ++oy) {
    const double y0 = r.y + oy * sy, y1 = y0 + sy;
    for (int ox = 0; ox < size; ++ox) {
      const double x0 = r.x + ox * sx, x1 = x0 + sx;
      Colour sum;
      double weight = 0;
      for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y) {
        const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
          const double w = wy * (std::min(x1, x + 1.0) - std::max(x0, double(x)));
          const Colour c = At(image, x, y);
          sum.r += c.r * w;
          sum.g += c.g * w;
          sum.b += c.b * w;
          weight += w;
        }
      }
      uint8_t* p = &out[(static_cast<size_t>(oy) * size + ox) * 4];
      p[0] = static_cast<uint8_t>(std::lround(sum.r / weight));
      p[1] = static_cast<uint8_t>(std::lround(sum.g / weight));
      p[2] = static_cast<uint8_t>(std::lround(sum.b / weight));
      p[3] = 255;
    }
  }
  return out;
}

void Append(png_structp png, png_bytep data, png_size_t count) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + count);
}

void Flush(png_structp) {}

// Everything that can longjmp on an error is in here, with no C++ object
// whose lifetime the jump could cut short.
bool WriteInto(png_structp png, png_infop info, int size, png_bytep* rows,
               std::vector<uint8_t>* bytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, bytes, Append, Flush);
  png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

// An 8-bit RGBA PNG in memory.
std::vector<uint8_t> EncodeRgba(int size, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> bytes;
  std::vector<png_bytep> rows(size);
  for (int y = 0; y < size; ++y)
    rows[y] = const_cast<png_bytep>(&pixels[static_cast<size_t>(y) * size * 4]);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool written = info && WriteInto(png, info, size, rows.data(), &bytes);
  png_destroy_write_struct(&png, &info);
  if (!written) throw vgafiles::FormatError("cannot encode the icon");
  return bytes;
}

bool ParseInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool ParseRegion(const std::string& text, Region& r) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ',')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts.size() == 4 && ParseInt(parts[0], r.x) && ParseInt(parts[1], r.y) &&
         ParseInt(parts[2], r.w) && ParseInt(parts[3], r.h);
}

}  // namespace

int main(int argc, char** argv) {
  hostio::FillClosedStandardStreams();
  if (argc < 5) {
    std::fprintf(stderr, "usage: icon CAPTURE.png X,Y,W,H OUTPREFIX SIZE...\n");
    return 2;
  }
  Region region;
  if (!ParseRegion(argv[2], region) || region.w < 1 || region.h < 1) {
    std::fprintf(stderr, "icon: region '%s' is not X,Y,W,H\n", hostio::Printable(argv[2]).c_str());
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 4; i < argc; ++i) {
    int size = 0;
    if (!ParseInt(argv[i], size) || size < 1 || size > 1024) {
      std::fprintf(stderr, "icon: size '%s' is not 1 to 1024\n", hostio::Printable(argv[i]).c_str());
      return 2;
    }
    sizes.push_back(size);
  }
  try {
    const pngio::Image image = pngio::Decode(vgafiles::ReadFile(argv[1]));
    if (region.x + region.w > image.width || region.y + region.h > image.height) {
      std::fprintf(stderr, "icon: region %s lies outside the %d x %d picture\n", hostio::Printable(argv[2]).c_str(),
                   image.width, image.height);
      return 2;
    }
    for (int size : sizes) {
      const std::string out = std::string(argv[3]) + "-" + std::to_string(size) + ".png";
      vgafiles::WriteFileAtomic(out, EncodeRgba(size, Resample(image, region, size)));
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "icon: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "icon: %s\n", e.what());
    return 1;
  }
  return 0;
}
