// The black that terrain leaves inside its ground: pixels of the finished
// terrain picture that no strip painted (still the frame's cleared value 0)
// with painted ground both above and below them in the same screen column.
// The renderer takes a strip's bottom from the next image row, so ground
// that drops steeply towards the viewer opens such gaps; the data files are
// made so that they stay rare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace groundgaps {

// A view position: the scroller's offsets into the wrapped images.
struct Position {
  int x = 0;  // 0..319
  int y = 0;  // 0..199
};

// `count` positions (a square number works best) spread over the whole
// wrap on a skewed grid, so that both parities of every offset occur.
std::vector<Position> SpreadPositions(int count);

// Enclosed black of one 320 x 200 frame: black pixels that have ground
// above and below them in their column, and the ground's extent (every
// pixel from a column's first painted pixel to its last).
struct Count {
  int64_t enclosed = 0;
  int64_t extent = 0;
};
Count CountFrame(const uint8_t* frame);

struct Share {
  double mean = 0;   // enclosed / extent over all positions, in per cent
  double worst = 0;  // the worst single position, in per cent
  Position worstAt;
  bool ground = false;  // any ground drawn at all
};

// Runs terrain's renderer on scene `scene` (1..6) loaded from `dataDir` in
// display `mode` (1..5), at the start settings with jitter and the
// viewfinder off, once per position. Works on the headless machine; it
// changes the current folder while the scene loads and puts it back.
Share Measure(const std::filesystem::path& dataDir, int scene, int mode,
              const std::vector<Position>& positions);

}  // namespace groundgaps
