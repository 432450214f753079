// Shared pieces of the 3D demo tests: small data files written by the tests
// themselves, a temporary folder to run in, the headless machine started as
// the programs start it, and a reader for captured PNG frames.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "testing.h"
#include "video.h"

namespace demos3d_test {

using Frame = std::vector<uint8_t>;  // 64000 palette indices

inline void WriteBytes(const std::filesystem::path& path,
                       const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A 320 x 200 PCX picture: version 5, every pixel value of 0xC0 or more sent
// as a run of one, then the palette marker and an 8-bit palette.
inline void WritePcx(const std::filesystem::path& path, const Frame& pixels) {
  std::vector<uint8_t> bytes(128, 0);
  bytes[0] = 10;
  bytes[1] = 5;
  bytes[2] = 1;
  bytes[3] = 8;
  bytes[8] = 319 & 0xFF;
  bytes[9] = 319 >> 8;
  bytes[10] = 199;
  bytes[65] = 1;
  bytes[66] = 320 & 0xFF;
  bytes[67] = 320 >> 8;
  for (uint8_t p : pixels) {
    if (p >= 0xC0) bytes.push_back(0xC1);
    bytes.push_back(p);
  }
  bytes.push_back(12);
  for (int i = 0; i < 768; ++i) bytes.push_back(static_cast<uint8_t>(i));
  WriteBytes(path, bytes);
}

struct SpriteData {
  uint16_t width;
  uint16_t height;
  std::vector<uint8_t> pixels;
};

inline SpriteData SolidSprite(uint16_t w, uint16_t h, uint8_t colour) {
  return {w, h, std::vector<uint8_t>(size_t{w} * h, colour)};
}

inline void WriteVsp(const std::filesystem::path& path,
                     const std::vector<SpriteData>& sprites) {
  std::vector<uint8_t> bytes;
  for (const SpriteData& s : sprites) {
    bytes.push_back(s.width & 0xFF);
    bytes.push_back(s.width >> 8);
    bytes.push_back(s.height & 0xFF);
    bytes.push_back(s.height >> 8);
    bytes.insert(bytes.end(), s.pixels.begin(), s.pixels.end());
  }
  WriteBytes(path, bytes);
}

// A sheet of count sprites: all 1 x 1 of colour 9 except the last, which is
// given.
inline std::vector<SpriteData> SheetEndingWith(int count, SpriteData last) {
  std::vector<SpriteData> sheet(count - 1, SolidSprite(1, 1, 9));
  sheet.push_back(std::move(last));
  return sheet;
}

// A palette in which every entry is visible: a grey ramp with the colours
// the demos draw in picked out.
inline void WritePal(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes(768);
  for (int i = 0; i < 256; ++i) {
    bytes[3 * i] = bytes[3 * i + 1] = bytes[3 * i + 2] =
        static_cast<uint8_t>(i / 4);
  }
  auto set = [&](int i, uint8_t r, uint8_t g, uint8_t b) {
    bytes[3 * i] = r;
    bytes[3 * i + 1] = g;
    bytes[3 * i + 2] = b;
  };
  set(1, 20, 20, 40);   // floor
  set(12, 63, 20, 20);  // prism edges
  set(15, 63, 63, 63);  // markers
  set(45, 63, 63, 0);   // readout
  set(200, 0, 63, 0);   // sprite fixtures
  set(201, 0, 40, 63);
  WriteBytes(path, bytes);
}

// Star fixture: a sparse pattern of colours 3 and 4 over the whole picture,
// so that a copy of the background outside the window would show.
inline Frame StarPicture() {
  Frame f(64000, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if ((x * 7 + y * 13) % 11 == 0) f[y * 320 + x] = (x + y) % 2 ? 3 : 4;
    }
  }
  return f;
}

// The corner sprite of the sprites3d fixture: an 8 x 8 ring of colour 200
// with a transparent middle.
inline SpriteData RingSprite() {
  SpriteData s = SolidSprite(8, 8, 200);
  for (int y = 2; y < 6; ++y) {
    for (int x = 2; x < 6; ++x) s.pixels[y * 8 + x] = 0;
  }
  return s;
}

// The ship of the pointcloud fixture: a 5 x 5 diamond of colour 201.
inline SpriteData DiamondSprite() {
  SpriteData s = SolidSprite(5, 5, 0);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      if (std::abs(x - 2) + std::abs(y - 2) <= 2) s.pixels[y * 5 + x] = 201;
    }
  }
  return s;
}

// A relief picture for pointcloud: colour indices 1..255 rising in steps
// across the picture, never 0 on the sampling grid.
inline Frame ReliefPicture() {
  Frame f(64000, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      f[y * 320 + x] = static_cast<uint8_t>(1 + ((x / 30) * 23 + (y / 25) * 17) % 255);
    }
  }
  return f;
}

// The files sprites3d reads, written into folder.
inline void WriteSprites3dData(const std::filesystem::path& folder) {
  WritePcx(folder / "stars.pcx", StarPicture());
  WriteVsp(folder / "btnsbls.vsp", SheetEndingWith(29, RingSprite()));
  WritePal(folder / "buttons.pal");
}

// The files pointcloud reads, written into folder.
inline void WritePointcloudData(const std::filesystem::path& folder) {
  WritePcx(folder / "stars.pcx", StarPicture());
  WriteVsp(folder / "ship.vsp", SheetEndingWith(22, DiamondSprite()));
  WritePal(folder / "ship.pal");
  WritePcx(folder / "test.pcx", ReliefPicture());
}

// An empty folder of its own for one test, made the current folder while
// the test runs.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    previous_ = std::filesystem::current_path();
    path_ = std::filesystem::temp_directory_path() /
            ("demos3d_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  void Enter() const { std::filesystem::current_path(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// The module start-ups of both demos, in the programs' order, on a fresh
// headless machine (the console's start-up is left out: it only concerns
// the terminal).
inline void StartModules() {
  platform::testing::Reset();
  exitchain::ExitChainInit();
  video::VideoInit();
  keyboard::KeyboardInit();
  math3d::BuildTrigTables();
  font::FontInit();
}

// Runs the exit procedures as the run time does at program end.
inline void RunExitProcedures() {
  while (platform::ExitProc != nullptr) {
    platform::ExitProcedure p = platform::ExitProc;
    platform::ExitProc = nullptr;
    p();
  }
}

// Scan codes of the keys the demos read.
namespace keys {
constexpr uint8_t kLeft = 0x4B, kRight = 0x4D, kUp = 0x48, kDown = 0x50;
constexpr uint8_t kA = 0x1E, kD = 0x20, kEquals = 0x0D, kMinus = 0x0C;
constexpr uint8_t kPadPlus = 0x4E, kPadMinus = 0x4A;
}  // namespace keys

inline void Press(std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) platform::testing::InjectScanCodes({c});
}
inline void Release(std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) {
    platform::testing::InjectScanCodes({static_cast<uint8_t>(c | 0x80)});
  }
}

inline Frame PageBytes(int page) {
  const uint8_t* p = video::PageTable[page];
  return Frame(p, p + 64000);
}

// Reads a 320 x 200, 8-bit indexed PNG into out (64000 palette indices).
// Only plain C objects live in this function, as libpng's error exit needs.
inline const char* ReadIndexedPng(const char* path, uint8_t* out) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return "cannot open";
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return "not a readable PNG";
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const char* problem = nullptr;
  if (png_get_image_width(png, info) != 320 ||
      png_get_image_height(png, info) != 200 ||
      png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_bit_depth(png, info) != 8) {
    problem = "not 320 x 200 with 8-bit palette indices";
  } else {
    for (int y = 0; y < 200; ++y) png_read_row(png, out + y * 320, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return problem;
}

inline Frame ReadCapture(const std::filesystem::path& path) {
  Frame pixels(64000, 0);
  if (const char* problem = ReadIndexedPng(path.c_str(), pixels.data())) {
    ADD_FAILURE() << path << ": " << problem;
    return Frame{};
  }
  return pixels;
}

}  // namespace demos3d_test
