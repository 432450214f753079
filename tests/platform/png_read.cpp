// The platform's PNG captures read back through libpng, with their palette.
#include "png_read.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace probe {

// Goes through libpng's simple reading calls in their required order (header, palette, density,
// rows, end), copying the results into a Picture that owns its data. A failure to open or decode
// gives ok false; FileBytes gives the raw bytes instead.
Picture ReadPng(const std::string& path) {
  Picture pic;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return pic;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in any read below jumps back here, so this one branch frees the structs and
  // closes the file.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    pic.ok = false;
    return pic;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  pic.width = static_cast<int>(png_get_image_width(png, info));
  pic.height = static_cast<int>(png_get_image_height(png, info));
  pic.bitDepth = png_get_bit_depth(png, info);
  pic.colorType = png_get_color_type(png, info);
  png_colorp colors = nullptr;
  int count = 0;
  // The colours belong to info, so they are copied before it is destroyed; entry i starts at
  // palette[3 * i].
  if (png_get_PLTE(png, info, &colors, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      pic.palette.push_back(colors[i].red);
      pic.palette.push_back(colors[i].green);
      pic.palette.push_back(colors[i].blue);
    }
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    pic.physX = x;
    pic.physY = y;
  }
  size_t rowBytes = png_get_rowbytes(png, info);
  pic.indices.resize(rowBytes * static_cast<size_t>(pic.height));
  for (int row = 0; row < pic.height; ++row) png_read_row(png, pic.indices.data() + row * rowBytes, nullptr);
  // Reads to the end chunk, so a file cut short after its last row still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  pic.ok = true;
  return pic;
}

// A file that can't be opened gives an empty string, just as an empty file does.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace probe
