#include "capture.h"

#include <png.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hostio.h"
#include "platform.h"
#include "window.h"

namespace platform::capture {
namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to the setjmp in WritePng after this has kept the message.
void OnError(png_structp png, png_const_charp message) {
  auto* why = static_cast<std::string*>(png_get_error_ptr(png));
  *why = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// The encoded bytes collect in memory; the file is written in one piece.
void Collect(png_structp png, png_bytep bytes, png_size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + count);
}

void NoFlush(png_structp) {}

}  // namespace

std::string EncodePng(const Picture& picture, std::vector<uint8_t>& bytes) {
  const uint8_t* frame = picture.pixels;
  const uint8_t* dac = picture.palette;
  const int width = picture.width, height = picture.height;
  const int colours = picture.colours;
  if (frame == nullptr || dac == nullptr || width <= 0 || height <= 0 || colours < 1 || colours > 256) {
    return "no picture";
  }
  std::string why;
  bytes.clear();
  bytes.reserve(80000);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  png_color palette[256];
  for (int i = 0; i < colours; ++i) {
    palette[i].red = window::DacTo8(dac[i * 3] & 63);
    palette[i].green = window::DacTo8(dac[i * 3 + 1] & 63);
    palette[i].blue = window::DacTo8(dac[i * 3 + 2] & 63);
  }
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &bytes, Collect, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, colours);
    // Pixels per unit 6 across and 5 down: each pixel 1.2 times as tall as
    // it is wide, as a VGA monitor showed the 320 x 200 mode (and the
    // 640 x 400 picture of the text screen).
    png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, const_cast<png_bytep>(frame + static_cast<size_t>(y) * static_cast<size_t>(width)));
    }
    png_write_end(png, info);
  }
  png_destroy_write_struct(&png, &info);
  return why;
}

std::string WritePng(const std::string& path, const Picture& picture) {
  std::vector<uint8_t> bytes;
  std::string why = EncodePng(picture, bytes);
  if (!why.empty()) return why;
  return hostio::WriteFile(path, bytes.data(), bytes.size());
}

namespace {

// The number NNN of a file named prefix-NNN.png, or 0.
long NumberOf(const std::string& name, const std::string& prefix) {
  const std::string head = prefix + "-";
  if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - 4, 4, ".png") != 0) {
    return 0;
  }
  const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stol(digits);
}

}  // namespace

std::string WriteNumbered(const std::string& folder, const std::string& prefix,
                          const Picture& picture, long* number, std::string* path) {
  std::vector<uint8_t> bytes;
  std::string why = EncodePng(picture, bytes);
  if (!why.empty()) return why;
  why = hostio::UseFolder(folder);
  if (!why.empty()) return why;
  // After the highest number there (a free one below it may be a file that
  // was taken away on purpose), and after the last one this run wrote.
  long next = std::max(*number, 0L);
  DIR* dir = opendir(folder.c_str());
  if (dir != nullptr) {
    while (const dirent* entry = readdir(dir)) next = std::max(next, NumberOf(entry->d_name, prefix));
    closedir(dir);
  }
  // Then the first free number from there; a program saving into the same
  // folder at the same moment takes another.
  std::string taken;
  why = hostio::WriteNewFile(
      folder, prefix, bytes.data(), bytes.size(),
      [&] {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%03ld.png", prefix.c_str(), ++next);
        return (std::filesystem::path(folder) / name).string();
      },
      100000, &taken);
  if (!why.empty()) return why;
  *number = next;
  *path = taken;
  return "";
}

}  // namespace platform::capture
