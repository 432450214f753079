// Headless reference runs of a program and the comparison of their pictures
// with what a real window shows.
#include "reference.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <png.h>

#include "png_read.h"

// Runs a program headless and turns its captures into pictures, then counts, words or saves what
// differs between two pictures. RunHeadless writes the script to a temporary folder, spawns the
// program with that folder as its capture directory, waits for it, reads the numbered PNG files
// into a map and removes the folder. Its captures and those of ReadCapture pass through FromPng,
// so both hold 0xRRGGBB pixels that Differences and DescribeDifferences can compare directly.
extern char** environ;

namespace realwin {
namespace {

// A capture file's palette indices through its palette.
Picture FromPng(const probe::Picture& png) {
  Picture pic;
  // With 256 palette entries of three bytes, 768 in all, no 8-bit index can reach past the
  // palette. Other files give an empty picture, which callers take as unreadable.
  if (!png.ok || png.bitDepth != 8 || png.palette.size() != 768) return pic;
  pic.width = png.width;
  pic.height = png.height;
  pic.rgb.resize(png.indices.size());
  for (size_t i = 0; i < png.indices.size(); ++i) {
    const uint8_t* c = &png.palette[png.indices[i] * 3u];
    // Red goes in the high byte: palette bytes 255, 128, 0 become 0xFF8000.
    pic.rgb[i] = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
  }
  return pic;
}

std::string Slurp(const std::string& path) { return probe::FileBytes(path); }

}  // namespace

Picture ReadCapture(const std::string& path) { return FromPng(probe::ReadPng(path)); }

Headless RunHeadless(const std::string& program, const std::string& dataDir,
                     const std::string& script, int frames, const std::string& captureList) {
  Headless result;
  char folder[] = "/tmp/realwin-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    result.error = "cannot make a folder for the captures";
    return result;
  }
  std::string dir = folder;
  std::ofstream(dir + "/keys.txt") << script;
  std::vector<std::string> words = {program,
                                    "--headless",
                                    "--data=" + dataDir,
                                    "--script=" + dir + "/keys.txt",
                                    "--frames=" + std::to_string(frames),
                                    "--capture=" + captureList,
                                    "--capture-dir=" + dir};
  // argv points into the strings of words, so words must stay alive and unchanged until the spawn.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  std::string errFile = dir + "/stderr.txt";
  // Standard error goes to a file in the folder, so that a failed run can quote it; standard
  // output is dropped.
  posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  int status = -1;
  if (posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ) != 0 ||
      waitpid(child, &status, 0) != child) {
    result.error = "cannot run " + program;
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // The number shown is the raw wait status, not the exit code: on Linux, exit code 1 reads as
    // 256.
    result.error = "headless " + program + " ended with status " + std::to_string(status) + ": " +
                   Slurp(errFile);
  } else {
    result.ok = true;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      int number = 0;
      // Skips keys.txt and stderr.txt, which share the folder. %d reads decimal despite leading
      // zeros, so frame-000052.png gives 52.
      if (std::sscanf(name.c_str(), "frame-%d.png", &number) != 1) continue;
      Picture pic = FromPng(probe::ReadPng(entry.path().string()));
      // One bad capture fails the whole run, but the loop goes on and the other frames are still
      // stored.
      if (pic.empty()) {
        result.ok = false;
        result.error = "unreadable capture " + name;
      }
      result.frames[number] = pic;
    }
  }
  posix_spawn_file_actions_destroy(&files);
  // Only now may the folder go: the captures and the error text have been read from it above.
  std::filesystem::remove_all(dir);
  return result;
}

// Both corners of area are included, so 0,0 to 319,199 covers 64000 pixels. The default skip has
// x1 and y1 at -1 and excludes nothing.
int Differences(const Picture& a, const Picture& b, Rect area, Rect skip) {
  int count = 0;
  for (int y = area.y0; y <= area.y1; ++y) {
    for (int x = area.x0; x <= area.x1; ++x) {
      if (skip.contains(x, y)) continue;
      bool inside = x < a.width && y < a.height && x < b.width && y < b.height;
      // A pixel missing from either picture counts as different, so a picture that is too small
      // cannot pass as equal.
      if (!inside || a.at(x, y) != b.at(x, y)) ++count;
    }
  }
  return count;
}

std::string DescribeDifferences(const Picture& got, const Picture& want, Rect area, Rect skip) {
  // Differing sizes are reported alone, since pixel positions would no longer correspond.
  if (got.width != want.width || got.height != want.height) {
    return "the window shows " + std::to_string(got.width) + " x " + std::to_string(got.height) +
           " pixels, the capture has " + std::to_string(want.width) + " x " +
           std::to_string(want.height);
  }
  std::string text = std::to_string(Differences(got, want, area, skip)) + " pixels differ";
  int shown = 0;
  // Both loops test shown, so the listing stops after four pixels while the count before it covers
  // the whole area.
  for (int y = area.y0; y <= area.y1 && shown < 4; ++y) {
    for (int x = area.x0; x <= area.x1 && shown < 4; ++x) {
      if (skip.contains(x, y) || got.at(x, y) == want.at(x, y)) continue;
      char one[64];
      std::snprintf(one, sizeof one, "; at %d,%d 0x%06X, want 0x%06X", x, y, got.at(x, y),
                    want.at(x, y));
      text += one;
      ++shown;
    }
  }
  return text;
}

bool SavePng(const std::string& path, const Picture& pic) {
  if (pic.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Allocated before setjmp, so that a jump back from libpng does not skip the vector's
  // destructor.
  std::vector<uint8_t> row(static_cast<size_t>(pic.width) * 3);
  bool ok = false;
  // libpng reports an error by jumping back here with a nonzero value; the block is then skipped,
  // ok stays false and the cleanup below still runs.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < pic.height; ++y) {
      for (int x = 0; x < pic.width; ++x) {
        uint32_t c = pic.at(x, y);
        // Undoes the packing of FromPng: 0xFF8000 is written as the bytes FF, 80, 00.
        row[x * 3u] = static_cast<uint8_t>(c >> 16);
        row[x * 3u + 1] = static_cast<uint8_t>(c >> 8);
        row[x * 3u + 2] = static_cast<uint8_t>(c);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

std::vector<Rect> SpriteBoxes(const std::string& path) {
  std::string bytes = Slurp(path);
  std::vector<Rect> boxes;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    // The cast through unsigned char keeps bytes from 0x80 up from turning negative and spoiling
    // the sizes.
    auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(bytes[i])); };
    // Sizes are stored low byte first: 0x40, 0x01 gives 64 + 256 = 320.
    int width = byte(at) | byte(at + 1) << 8;
    int height = byte(at + 2) | byte(at + 3) << 8;
    // Corners are inclusive, so a 16 x 16 sprite becomes 0,0 to 15,15, and its next header lies 4
    // + 256 = 260 bytes on.
    boxes.push_back({0, 0, width - 1, height - 1});
    at += 4 + static_cast<size_t>(width) * static_cast<size_t>(height);
  }
  return boxes;
}

}  // namespace realwin
