// Writes the PNG fuzzers' seeds into the folder named on the command line:
// small valid PNGs of every colour type and bit depth, plain and
// interlaced, with tRNS where the type takes one and text chunks of all
// three kinds; and for the scene maker, height map and colour picture
// pairs (the colour PNG follows the height map's last byte).
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void Append(png_structp png, png_bytep in, png_size_t count) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + count);
}

void NoFlush(png_structp) {}

struct Shape {
  int type;
  int depth;
  int width;
  int height;
  bool interlaced;
  bool transparency;
  bool text;
};

int Channels(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// A picture of the shape with a pattern in every channel (a slope, rings
// and stripes), so that rows differ and filters have work; empty on a
// libpng error.
Bytes Png(const Shape& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, Append, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.depth, s.type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int top = (1 << s.depth) - 1;
  if (s.type == PNG_COLOR_TYPE_PALETTE) {
    png_color colours[256];
    for (int i = 0; i <= top; ++i) {
      colours[i] = {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11), static_cast<png_byte>(i * 5)};
    }
    png_set_PLTE(png, info, colours, top + 1);
    if (s.transparency) {
      png_byte alpha[2] = {0, 128};
      png_set_tRNS(png, info, alpha, 2, nullptr);
    }
  } else if (s.transparency && (s.type == PNG_COLOR_TYPE_GRAY || s.type == PNG_COLOR_TYPE_RGB)) {
    png_color_16 key{};
    key.gray = key.red = static_cast<png_uint_16>(top / 2);
    key.green = key.blue = static_cast<png_uint_16>(top / 3);
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (s.text) {
    char keys[3][8] = {"Title", "Comment", "Author"};
    char values[3][40] = {"a seed", "zTXt: deflated text, deflated text", "iTXt"};
    png_text text[3] = {};
    const int compression[3] = {PNG_TEXT_COMPRESSION_NONE, PNG_TEXT_COMPRESSION_zTXt, PNG_ITXT_COMPRESSION_NONE};
    for (int i = 0; i < 3; ++i) {
      text[i].compression = compression[i];
      text[i].key = keys[i];
      text[i].text = values[i];
    }
    png_set_text(png, info, text, 3);
  }
  png_write_info(png, info);
  if (s.depth == 16) png_set_swap(png);  // the rows below are little-endian
  const int channels = Channels(s.type);
  const size_t rowBytes = (static_cast<size_t>(s.width) * channels * s.depth + 7) / 8;
  std::vector<Bytes> rows(static_cast<size_t>(s.height), Bytes(rowBytes, 0));
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int pattern[4] = {x * top / std::max(1, s.width - 1), ((x - 3) * (x - 3) + (y - 2) * (y - 2)) % (top + 1),
                                (x + y) % 2 ? top : 0, (y * top) / std::max(1, s.height - 1)};
        const unsigned v = static_cast<unsigned>(pattern[c % 4]);
        const size_t at = (static_cast<size_t>(x) * channels + c) * s.depth;
        Bytes& row = rows[static_cast<size_t>(y)];
        if (s.depth == 16) {
          row[at / 8] = static_cast<uint8_t>(v);
          row[at / 8 + 1] = static_cast<uint8_t>(v >> 8);
        } else {
          row[at / 8] = static_cast<uint8_t>(row[at / 8] | v << (8 - s.depth - at % 8));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (Bytes& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string Name(const Shape& s) {
  const char* types[] = {"grey", "?", "rgb", "palette", "greyalpha", "?", "rgba"};
  return std::string(types[s.type]) + std::to_string(s.depth) + "_" + std::to_string(s.width) + "x" +
         std::to_string(s.height) + (s.interlaced ? "_interlaced" : "") + (s.transparency && !(s.type & PNG_COLOR_MASK_ALPHA) ? "_trns" : "") +
         (s.text ? "_text" : "") + ".png";
}

bool Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "--pairs")) {
    std::fprintf(stderr, "usage: %s FOLDER [--pairs]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const bool pairs = argc == 3;
  struct TypeDepths {
    int type;
    std::vector<int> depths;
  };
  const TypeDepths all[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                            {PNG_COLOR_TYPE_RGB, {8, 16}},
                            {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
                            {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                            {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}}};
  std::vector<Shape> shapes;
  int n = 0;
  for (const TypeDepths& t : all) {
    for (int depth : t.depths) {
      for (bool interlaced : {false, true}) {
        // Sides that are not multiples of the interlace's 8, and tall and
        // wide ones; every other seed with tRNS or text.
        const int width = n % 3 == 0 ? 13 : n % 3 == 1 ? 3 : 40;
        const int height = n % 3 == 0 ? 9 : n % 3 == 1 ? 30 : 2;
        shapes.push_back({t.type, depth, width, height, interlaced, (n / 2) % 2 == 0, (n / 2 + n) % 2 == 1});
        ++n;
      }
    }
  }
  if (!pairs) {
    for (const Shape& s : shapes) {
      const Bytes bytes = Png(s);
      if (bytes.empty() || !Write(folder / Name(s), bytes)) return 1;
    }
    return 0;
  }
  // Height maps (grey of each depth) each followed by a colour picture of
  // another type, and some alone.
  int k = 0;
  for (const Shape& h : shapes) {
    if (h.type != PNG_COLOR_TYPE_GRAY && h.type != PNG_COLOR_TYPE_GRAY_ALPHA) continue;
    Bytes bytes = Png(h);
    const Shape& colour = shapes[static_cast<size_t>(k * 7 + 3) % shapes.size()];
    const Bytes second = Png(colour);
    if (k % 3 != 2) bytes.insert(bytes.end(), second.begin(), second.end());
    if (bytes.empty() || !Write(folder / ("scene_" + std::to_string(k++) + "_" + Name(h)), bytes)) return 1;
  }
  return 0;
}
