// groundgaps [--positions=N] [--limit=PERCENT] [--scenes=LIST] DATADIR
// Renders every scene of DATADIR in every display mode at N view positions
// (default 256) spread over the wrap, and prints the enclosed black of each
// as a table: the mean over the positions and, in brackets, the worst one.
// With --limit, exits with status 1 when a mean is above PERCENT.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "groundgaps.h"
#include "hostio.h"
#include "terrain.h"

namespace {

namespace fs = std::filesystem;

bool Option(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "groundgaps: %s\nusage: groundgaps [--positions=N] [--limit=PERCENT] [--scenes=1,2,...] DATADIR\n",
               why.c_str());
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "groundgaps: %s\n", why.c_str());
  return 1;
}

std::string Shown(const std::string& text) { return "'" + hostio::Printable(text) + "'"; }

// Why the folder cannot be measured for these scenes: it is not a folder,
// or one of a scene's two pictures is missing or not a regular file (a
// FIFO would be read as an empty scene and pass). Empty when it can.
std::string CheckFolder(const std::string& dir, const std::vector<int>& scenes) {
  std::error_code ec;
  const fs::file_status status = fs::status(dir, ec);
  if (ec) return "cannot use data folder " + Shown(dir) + ": " + ec.message();
  if (!fs::is_directory(status)) return "cannot use data folder " + Shown(dir) + ": not a folder";
  for (int scene : scenes) {
    for (std::string_view name : {terrain::Scenes[scene].heightImage, terrain::Scenes[scene].colourImage}) {
      const std::string path = (fs::path(dir) / name).string();
      const int fd = hostio::OpenData(path);
      if (fd < 0) {
        return "data folder " + Shown(dir) + " has no scene " + std::to_string(scene) + ": " + Shown(path) + ": " +
               hostio::DataError(errno);
      }
      ::close(fd);
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  hostio::FillClosedStandardStreams();
  int count = 256;
  double limit = -1;
  std::vector<int> scenes = {1, 2, 3, 4, 5, 6};
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string v;
    char* end = nullptr;
    if (Option(arg, "--positions", v)) {
      count = static_cast<int>(std::strtol(v.c_str(), &end, 10));
      if (v.empty() || *end || count < 1 || count > 64000) return Usage("--positions takes 1 to 64000");
    } else if (Option(arg, "--limit", v)) {
      errno = 0;
      limit = std::strtod(v.c_str(), &end);
      // A number, finite: nan would pass every scene, 1e400 is out of range.
      if (v.empty() || *end || errno == ERANGE || !std::isfinite(limit) || limit < 0) {
        return Usage("--limit takes a percentage (a number from 0 on)");
      }
    } else if (Option(arg, "--scenes", v)) {
      scenes.clear();
      for (size_t at = 0; at <= v.size();) {
        const size_t comma = std::min(v.find(',', at), v.size());
        const std::string one = v.substr(at, comma - at);
        const long n = std::strtol(one.c_str(), &end, 10);
        if (one.empty() || *end || n < 1 || n > 6) return Usage("--scenes takes numbers 1 to 6");
        scenes.push_back(static_cast<int>(n));
        at = comma + 1;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + Shown(arg));
    } else if (dir.empty()) {
      dir = arg;
    } else {
      return Usage("one data folder only");
    }
  }
  if (dir.empty()) return Usage("no data folder given");
  try {
    const std::string why = CheckFolder(dir, scenes);
    if (!why.empty()) return Fail(why);
    const std::vector<groundgaps::Position> positions = groundgaps::SpreadPositions(count);
    bool over = false, headed = false;
    for (int scene : scenes) {
      // A row goes out whole, once all of its modes are measured.
      std::string row = "| " + std::to_string(scene) + " |";
      for (int mode = 1; mode <= 5; ++mode) {
        const groundgaps::Share s = groundgaps::Measure(dir, scene, mode, positions);
        if (!s.ground) {
          return Fail("scene " + std::to_string(scene) + " of " + Shown(dir) +
                      " draws no ground: its pictures are not ones terrain reads");
        }
        char cell[64];
        std::snprintf(cell, sizeof cell, " %.2f (%.1f) |", s.mean, s.worst);
        row += cell;
        over |= limit >= 0 && s.mean > limit;
      }
      // The heading with the first row, so that a scene that cannot be
      // read leaves no table begun.
      if (!headed) {
        std::printf("Enclosed black, %% of the ground: mean over %d positions (worst position)\n\n", count);
        std::printf("| Scene | Mode 1 | Mode 2 | Mode 3 | Mode 4 | Mode 5 |\n|---|---:|---:|---:|---:|---:|\n");
        headed = true;
      }
      std::printf("%s\n", row.c_str());
      std::fflush(stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      return Fail(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
    return over ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const fs::filesystem_error& e) {
    return Fail(Shown(e.path1().string()) + ": " + e.code().message());
  } catch (const std::exception& e) {
    return Fail(hostio::Printable(e.what()));
  }
}
