// scene_bench VGACONV [SIDE]: how long `vgaconv scene` takes on one core
// for a SIDE x SIDE (default 4096) 16-bit height map with a colour picture
// of the same size, and how much memory it takes at most. The floor is
// reading the same two files with libpng alone, row by row, in this run;
// the memory is set against the two pictures' decoded size (2 bytes a
// height, 3 a colour). Prints both, and whether the targets (2 s, 4 times
// the decoded size) are met.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pngio.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Scrambles a number so that neighbouring inputs give unrelated bits. It keeps no state, so a
// given SIDE gets the same grain in every run.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// A landscape of a few ridges and some grain, the colour following it.
void WritePictures(const fs::path& heights, const fs::path& colours, int side) {
  FILE* hf = std::fopen(heights.c_str(), "wb");
  FILE* cf = std::fopen(colours.c_str(), "wb");
  if (!hf || !cf) {
    std::perror("scene_bench");
    std::exit(1);
  }
  png_structp hp = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop hi = png_create_info_struct(hp);
  png_structp cp = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop ci = png_create_info_struct(cp);
  png_init_io(hp, hf);
  png_init_io(cp, cf);
  png_set_compression_level(hp, 3);
  png_set_compression_level(cp, 3);
  const auto s = static_cast<png_uint_32>(side);
  png_set_IHDR(hp, hi, s, s, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_IHDR(cp, ci, s, s, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(hp, hi);
  png_write_info(cp, ci);
  std::vector<uint8_t> hrow(static_cast<size_t>(side) * 2), crow(static_cast<size_t>(side) * 3);
  std::vector<double> across(static_cast<size_t>(side));
  // The part of the landscape that depends on x alone, worked out once rather than for every row.
  // Dividing by side keeps the same ridges at any size.
  for (int x = 0; x < side; ++x) across[static_cast<size_t>(x)] = std::sin(x * 12.0 / side) + 0.5 * std::sin(x * 31.0 / side + 1);
  for (int y = 0; y < side; ++y) {
    const double down = std::cos(y * 9.0 / side) + 0.4 * std::sin(y * 27.0 / side + 2);
    for (int x = 0; x < side; ++x) {
      // The factor 65537 is larger than any x, and the sum stays within 32 bits at the largest
      // side, so each pixel has its own seed. The low ten bits become a grain from 0 to 1.
      const double grain = static_cast<double>(Mix(static_cast<uint32_t>(y) * 65537u + static_cast<uint32_t>(x)) & 1023) / 1023.0;
      // The product of the two waves can reach about 2.1 either way, which would give 1.16 or
      // -0.16 here; the clamp keeps the conversions below in range. A product of 0 without grain
      // gives 0.5, a height of 32767.
      const double v = std::clamp((across[static_cast<size_t>(x)] * down + 1.6) / 3.2 + grain * 0.01, 0.0, 1.0);
      const auto h = static_cast<uint16_t>(v * 65535);
      // PNG wants 16-bit samples high byte first: 32767 is stored as 7F FF.
      hrow[static_cast<size_t>(x) * 2] = static_cast<uint8_t>(h >> 8);
      hrow[static_cast<size_t>(x) * 2 + 1] = static_cast<uint8_t>(h);
      // With v and grain from 0 to 1, red stays within 60..210, green within 80..180 and blue
      // within 50..170, so no cast wraps.
      crow[static_cast<size_t>(x) * 3] = static_cast<uint8_t>(60 + 150 * v);
      crow[static_cast<size_t>(x) * 3 + 1] = static_cast<uint8_t>(140 - 60 * v + 40 * grain);
      crow[static_cast<size_t>(x) * 3 + 2] = static_cast<uint8_t>(50 + 120 * v * v);
    }
    png_write_row(hp, hrow.data());
    png_write_row(cp, crow.data());
  }
  png_write_end(hp, nullptr);
  png_write_end(cp, nullptr);
  png_destroy_write_struct(&hp, &hi);
  png_destroy_write_struct(&cp, &ci);
  std::fclose(hf);
  std::fclose(cf);
}

// Drops the rows, so that the floor measures the reading and not any work on the pictures.
class NullSink : public pngio::RowSink {
 public:
  void Begin(int, int) override {}
  void Row(int, const uint16_t* values) override { sum_ += values[0]; }
  unsigned sum_ = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

// Returns 0 when both targets are met, 1 when one is missed or a step fails, and 2 for bad
// arguments.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: scene_bench VGACONV [SIDE]\n");
    return 2;
  }
  const std::string vgaconv = argv[1];
  // atoi gives 0 for text that is no number, which the range check then refuses.
  const int side = argc == 3 ? std::atoi(argv[2]) : 4096;
  if (side < 16 || side > 16384) {
    std::fprintf(stderr, "scene_bench: SIDE from 16 to 16384\n");
    return 2;
  }
  // Everything on one core, the children too.
  cpu_set_t one;
  // The affinity survives fork and exec, so setting it once here holds vgaconv to the same core as
  // the floor measurement.
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);

  const fs::path dir = fs::temp_directory_path() / ("scene-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const fs::path heights = dir / "heights.png", colours = dir / "colours.png";
  // Written before any clock starts, so making the pictures is not part of either time.
  WritePictures(heights, colours, side);
  // Five bytes a pixel: at 4096 a side that is 83.9 MB, and the memory target of four times as
  // much is 335.5 MB.
  const double decoded = static_cast<double>(side) * side * (2 + 3);

  double floor = 1e9, best = 1e9;
  long maxKb = 0;
  // Of the three rounds the shortest times count, as other load can only lengthen them, but the
  // largest memory.
  for (int round = 0; round < 3; ++round) {
    NullSink sink;
    const Clock::time_point t0 = Clock::now();
    pngio::StreamRows(heights, 1, sink);
    pngio::StreamRows(colours, 3, sink);
    floor = std::min(floor, Seconds(Clock::now() - t0));

    // Started before fork, so the time includes starting the program as well as its work.
    const Clock::time_point t1 = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      // Only standard output is silenced; what vgaconv writes to standard error still shows.
      if (devnull >= 0) ::dup2(devnull, 1);
      execl(vgaconv.c_str(), vgaconv.c_str(), "scene", heights.c_str(), (dir / "out").c_str(), "--colour",
            colours.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit ends the child without running the parent's exit
      // handlers or flushing its copied stdio buffers, and 127 makes the parent report a failure.
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also hands back the resource use of this one child.
    wait4(child, &status, 0, &usage);
    const double took = Seconds(Clock::now() - t1);
    // A child ended by a signal counts as failed too. The status is printed raw, so an exit code
    // of 127 shows as 32512.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "scene_bench: vgaconv scene failed (status %d)\n", status);
      fs::remove_all(dir);
      return 1;
    }
    best = std::min(best, took);
    maxKb = std::max(maxKb, usage.ru_maxrss);
  }
  fs::remove_all(dir);
  // Linux gives ru_maxrss in units of 1024 bytes.
  const double memory = static_cast<double>(maxKb) * 1024;
  std::printf("vgaconv scene, %d x %d 16-bit height map and colour picture, one core:\n", side, side);
  std::printf("  time    %.3f s (best of 3); floor (libpng reading both files) %.3f s; ratio %.2f; target under 2 s: %s\n",
              best, floor, best / floor, best < 2 ? "met" : "NOT met");
  std::printf("  memory  %.1f MB at most; the pictures decoded %.1f MB; ratio %.3f; target at most 4: %s\n",
              memory / 1e6, decoded / 1e6, memory / decoded, memory <= 4 * decoded ? "met" : "NOT met");
  return best < 2 && memory <= 4 * decoded ? 0 : 1;
}
