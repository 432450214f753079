// groundgaps [--positions=N] [--limit=PERCENT] [--scenes=LIST] DATADIR
// Renders every scene of DATADIR in every display mode at N view positions
// (default 256) spread over the wrap, and prints the enclosed black of each
// as a table: the mean over the positions and, in brackets, the worst one.
// With --limit, exits with status 1 when a mean is above PERCENT.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "groundgaps.h"

namespace {

bool Option(const std::string& arg, const char* name, std::string& value) {
  const std::string prefix = std::string(name) + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = arg.substr(prefix.size());
  return true;
}

int Usage(const char* why) {
  std::fprintf(stderr, "groundgaps: %s\nusage: groundgaps [--positions=N] [--limit=PERCENT] [--scenes=1,2,...] DATADIR\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
      limit = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || limit < 0) return Usage("--limit takes a percentage");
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
      return Usage(("unknown option " + arg).c_str());
    } else if (dir.empty()) {
      dir = arg;
    } else {
      return Usage("one data folder only");
    }
  }
  if (dir.empty()) return Usage("no data folder given");
  try {
    const std::vector<groundgaps::Position> positions = groundgaps::SpreadPositions(count);
    std::printf("Enclosed black, %% of the ground: mean over %d positions (worst position)\n\n", count);
    std::printf("| Scene | Mode 1 | Mode 2 | Mode 3 | Mode 4 | Mode 5 |\n|---|---:|---:|---:|---:|---:|\n");
    bool over = false;
    for (int scene : scenes) {
      std::printf("| %d |", scene);
      for (int mode = 1; mode <= 5; ++mode) {
        const groundgaps::Share s = groundgaps::Measure(dir, scene, mode, positions);
        std::printf(" %.2f (%.1f) |", s.mean, s.worst);
        over |= limit >= 0 && s.mean > limit;
      }
      std::printf("\n");
      std::fflush(stdout);
    }
    return over ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "groundgaps: %s\n", e.what());
    return 1;
  }
}
