// Measuring the black left between terrain's strips: view positions spread
// over the wrap, one frame's gaps counted, and the share over a scene in one
// display mode.
#include "groundgaps.h"

#include <algorithm>

#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "scroller.h"
#include "terrain.h"
#include "testing.h"
#include "video.h"

namespace groundgaps {

namespace fs = std::filesystem;

std::vector<Position> SpreadPositions(int count) {
  int side = 1;
  while (side * side < count) ++side;
  std::vector<Position> out;
  for (int b = 0; b < side && static_cast<int>(out.size()) < count; ++b) {
    for (int a = 0; a < side && static_cast<int>(out.size()) < count; ++a) {
      // A grid over the whole wrap, each row shifted a little, so that odd
      // and even offsets both occur in both directions.
      out.push_back({(a * 320 / side + b * 7) % 320, (b * 200 / side + a * 3) % 200});
    }
  }
  return out;
}

Count CountFrame(const uint8_t* frame) {
  Count c;
  for (int x = 0; x < 320; ++x) {
    int first = -1, last = -1;
    for (int y = 0; y < 200; ++y) {
      if (frame[y * 320 + x] != 0) {
        if (first < 0) first = y;
        last = y;
      }
    }
    if (first < 0) continue;
    c.extent += last - first + 1;
    for (int y = first; y <= last; ++y) c.enclosed += frame[y * 320 + x] == 0;
  }
  return c;
}

namespace {

// The current folder, put back however the scope is left.
class InFolder {
 public:
  explicit InFolder(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path previous_;
};

}  // namespace

Share Measure(const fs::path& dataDir, int scene, int mode, const std::vector<Position>& positions) {
  platform::testing::Reset(614400, "groundgaps");
  terrain::StartModules(terrain::Start::kHeadless);
  terrain::Scene = static_cast<uint8_t>(scene);
  {
    const fs::path absolute = fs::absolute(dataDir);
    InFolder in(absolute);
    terrain::LoadScene();
  }
  terrain::Jitter = 0;
  terrain::ShowViewfinder = 0;
  terrain::DisplayMode = static_cast<uint8_t>(mode);
  Share share;
  Count total;
  for (const Position& p : positions) {
    // No key is down, so the scroller's Move leaves the offsets alone and
    // both images are copied with the same ones.
    terrain::View->scrollX = static_cast<uint16_t>(p.x);
    terrain::View->scrollY = static_cast<uint16_t>(p.y);
    terrain::View->CopyWindow(6, 4, 1);
    terrain::View->CopyWindow(5, 3, 1);
    terrain::RenderFrame();
    const Count c = CountFrame(video::PageTable[2]);
    total.enclosed += c.enclosed;
    total.extent += c.extent;
    const double one = c.extent ? 100.0 * static_cast<double>(c.enclosed) / static_cast<double>(c.extent) : 0;
    if (one > share.worst) {
      share.worst = one;
      share.worstAt = p;
    }
  }
  share.ground = total.extent > 0;
  share.mean = total.extent ? 100.0 * static_cast<double>(total.enclosed) / static_cast<double>(total.extent) : 0;
  video::CloseGraphics();
  return share;
}

}  // namespace groundgaps
