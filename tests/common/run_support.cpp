// The helpers of run_support.h: PCX fixtures written byte by byte, PNG
// captures read back through libpng, and the programs run as child
// processes in a temporary folder.
#include "run_support.h"

#include <fcntl.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace runsupport {

// Also true when ReadPng found no palette chunk, since the entries start at zero and stay so.
bool Capture::PaletteBlack() const {
  return std::all_of(palette.begin(), palette.end(),
                     [](uint8_t c) { return c == 0; });
}

void WritePcx(const std::filesystem::path& path, const Picture& pixels,
              const std::array<uint8_t, 768>& palette) {
  std::vector<uint8_t> bytes(128, 0);
  bytes[0] = 10;  // manufacturer
  bytes[1] = 5;   // version
  bytes[2] = 1;   // run-length encoding
  bytes[3] = 8;   // bits per pixel
  // Sizes are stored low byte first: 319 becomes 63 and 1, and 320 becomes 64 and 1.
  bytes[8] = 319 & 0xFF;
  bytes[9] = 319 >> 8;
  bytes[10] = 199;
  bytes[65] = 1;  // planes
  bytes[66] = 320 & 0xFF;
  bytes[67] = 320 >> 8;
  // Runs are counted over the whole picture, so one may carry on from the end of a row into the
  // next.
  for (std::size_t i = 0; i < pixels.size();) {
    std::size_t run = 1;
    while (i + run < pixels.size() && run < 63 &&
           pixels[i + run] == pixels[i]) {
      ++run;
    }
    // A byte with both top bits set reads as a count, so even a single pixel of 0xC0 or more needs
    // a count in front: 0xC5 goes out as C1 C5. The count has six bits, hence the limit of 63: 100
    // pixels of 7 become FF 07 E5 07.
    if (run > 1 || pixels[i] >= 0xC0)
      bytes.push_back(static_cast<uint8_t>(0xC0 | run));
    bytes.push_back(pixels[i]);
    i += run;
  }
  bytes.push_back(12);
  bytes.insert(bytes.end(), palette.begin(), palette.end());
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Picture Picture320x200(const std::function<uint8_t(int x, int y)>& pixel) {
  Picture p(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) p[y * 320 + x] = pixel(x, y);
  }
  return p;
}

std::optional<Capture> ReadPng(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::optional<Capture> result;
  // libpng reports an error by jumping back here with a nonzero value; the block is then skipped,
  // result stays empty and the cleanup below still runs.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    // A readable PNG of another size or pixel format also gives an empty result.
    if (png_get_image_width(png, info) == 320 &&
        png_get_image_height(png, info) == 200 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
      Capture c;
      c.pixels.resize(64000);
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) c.pixels[y * 320 + x] = rows[y][x];
      }
      png_colorp colours = nullptr;
      int count = 0;
      if (png_get_PLTE(png, info, &colours, &count) != 0) {
        // A palette may hold fewer than 256 colours; the entries after its last stay black.
        for (int i = 0; i < count && i < 256; ++i) {
          c.palette[i * 3] = colours[i].red;
          c.palette[i * 3 + 1] = colours[i].green;
          c.palette[i * 3 + 2] = colours[i].blue;
        }
      }
      result = std::move(c);
    }
  }
  // This frees the rows and the palette libpng owns, so both are copied into the capture first.
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return result;
}

namespace {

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
    // The child's own failures come back as exit statuses 120 to 122. _exit leaves without running
    // the exit handlers or flushing the buffers inherited from the test.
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
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv returns only when it fails. It does not search PATH, and a relative program path is
    // resolved from folder, the directory just entered.
    execv(program.c_str(), argv.data());
    _exit(122);
  }
  int status = 0;
  // A program ended by a signal keeps status -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  // Read only after the wait, when the program has finished writing.
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  return result;
}

TempFolder::TempFolder(const std::string& tag) {
  // The process id keeps test processes running at once apart; within one process, a second object
  // with the same tag would empty the first one's folder.
  path_ = std::filesystem::temp_directory_path() /
          ("run_" + tag + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace runsupport
