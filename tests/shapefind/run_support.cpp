/*
 * Starts a program in a given folder with its output redirected to files, then hands back its exit
 * status and text, and decodes the files such a run works with. Captures come back as raw palette
 * indices plus colours, so a caller can compare pixels and palette separately. Sprite records are
 * parsed and written here byte by byte in one shared layout. The temporary folder object owns a
 * directory on disk for as long as it lives.
 */
#include "run_support.h"

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace shapefindrun {

// Looks at the colours only: a capture whose pixels still hold a picture counts as black when all
// 768 components are 0.
bool Capture::PaletteBlack() const {
  return std::all_of(palette.begin(), palette.end(),
                     [](uint8_t c) { return c == 0; });
}

std::optional<Capture> ReadPng(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<Capture> result;
  // libpng reports errors by jumping back here with a nonzero value, which skips the decoding and
  // leaves the result empty.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    if (png_get_image_width(png, info) == 320 &&
        png_get_image_height(png, info) == 200 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
      Capture c;
      c.pixels.resize(64000);
      png_bytepp rows = png_get_rows(png, info);
      // The rows belong to libpng and go away with the read struct, so they are copied out; row 2
      // starts at index 640.
      for (int y = 0; y < 200; ++y) {
        std::copy_n(rows[y], 320, c.pixels.begin() + y * 320);
      }
      png_colorp colours = nullptr;
      int count = 0;
      if (png_get_PLTE(png, info, &colours, &count) != 0) {
        // A palette of fewer than 256 colours leaves the remaining entries at 0.
        for (int i = 0; i < count && i < 256; ++i) {
          c.palette[i * 3] = colours[i].red;
          c.palette[i * 3 + 1] = colours[i].green;
          c.palette[i * 3 + 2] = colours[i].blue;
        }
      }
      result = std::move(c);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

namespace {

// A file that cannot be opened gives an empty string.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::filesystem::path& folder) {
  const std::filesystem::path outPath = folder / "stdout.txt";
  const std::filesystem::path errPath = folder / "stderr.txt";
  Result result;
  const pid_t pid = fork();
  if (pid == 0) {
    // The directory changes before the exec, so relative names in the arguments resolve inside the
    // folder. Failures in the child end with 120, 121 or 122, and _exit keeps it from flushing
    // stdio buffers copied from the parent.
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(121);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  int status = 0;
  // Waiting comes before the output files are read, so they are complete by then. Death by a
  // signal leaves the status at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}

std::vector<SpriteRecord> ReadVsp(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  std::vector<SpriteRecord> records;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    SpriteRecord r;
    // Sizes are stored low byte first: bytes 64 and 1 give 64 + 256 = 320.
    r.width = bytes[pos] | bytes[pos + 1] << 8;
    r.height = bytes[pos + 2] | bytes[pos + 3] << 8;
    pos += 4;
    const std::size_t size = static_cast<std::size_t>(r.width) * r.height;
    // A record cut short ends the reading; the whole ones before it are kept.
    if (pos + size > bytes.size()) break;
    r.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
    records.push_back(std::move(r));
  }
  return records;
}

void WriteVsp(const std::filesystem::path& path,
              const std::vector<SpriteRecord>& records) {
  std::ofstream file(path, std::ios::binary);
  for (const SpriteRecord& r : records) {
    // The pixel count must equal width times height, or ReadVsp would take later headers from the
    // wrong place.
    const char header[4] = {static_cast<char>(r.width & 0xFF),
                            static_cast<char>(r.width >> 8),
                            static_cast<char>(r.height & 0xFF),
                            static_cast<char>(r.height >> 8)};
    file.write(header, 4);
    file.write(reinterpret_cast<const char*>(r.pixels.data()),
               static_cast<std::streamsize>(r.pixels.size()));
  }
}

TempFolder::TempFolder(const std::string& tag) {
  // The process id separates concurrent test processes; within one process, folders alive together
  // need different tags.
  path_ = std::filesystem::temp_directory_path() /
          ("shapefind_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  // With an error code the removal reports failure without throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace shapefindrun
