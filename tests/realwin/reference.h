// Headless runs of a program on a key script, whose captured frames are the
// pictures a window run is held against; and the comparison of pictures.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "xserver.h"

namespace realwin {

struct Headless {
  bool ok = false;                 // exit status 0 and every capture read
  std::string error;               // why not
  std::map<int, Picture> frames;   // by frame number
};

// Runs program --headless in dataDir with the script, for the given number
// of frames, capturing the frames in captureList (the program's list form)
// into a folder of its own, which is removed again.
Headless RunHeadless(const std::string& program, const std::string& dataDir,
                     const std::string& script, int frames, const std::string& captureList);

// A capture file (an indexed PNG) as a picture; empty when it cannot be read.
Picture ReadCapture(const std::string& path);

// An inclusive rectangle of pixels.
struct Rect {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The number of pixels inside area, and outside skip, where a and b differ
// (every pixel of area when their sizes differ).
int Differences(const Picture& a, const Picture& b, Rect area, Rect skip = {});
// The first few differing pixels of area, for failure messages.
std::string DescribeDifferences(const Picture& got, const Picture& want, Rect area,
                                Rect skip = {});

constexpr Rect kWholeScreen{0, 0, 319, 199};

// Writes pic as an RGB PNG file (for a look at what a failing test saw).
bool SavePng(const std::string& path, const Picture& pic);

// The width and height of every sprite of a sprite-sheet file (16-bit
// width, 16-bit height and the pixels, sprite after sprite).
std::vector<Rect> SpriteBoxes(const std::string& path);

}  // namespace realwin
