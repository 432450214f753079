// Running the shapefind program headless: the shared helpers (the program
// started with options and a key script, its PNG captures read back), and
// the generated sprite sheet read independently of the video module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "run_support.h"

namespace shapefindrun {

using runsupport::Capture;
using runsupport::ReadPng;
using runsupport::Result;
using runsupport::Run;
using runsupport::TempFolder;

// One record of a VSP file.
struct SpriteRecord {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  uint8_t At(int c, int r) const { return pixels[r * width + c]; }
};
std::vector<SpriteRecord> ReadVsp(const std::filesystem::path& path);
void WriteVsp(const std::filesystem::path& path,
              const std::vector<SpriteRecord>& records);

}  // namespace shapefindrun
