// Reading back the captures the platform writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace probe {

struct Picture {
  bool ok = false;
  int width = 0, height = 0, bitDepth = 0, colorType = 0;
  std::vector<uint8_t> indices;  // one byte a pixel
  std::vector<uint8_t> palette;  // red, green, blue, 8 bits each
  uint32_t physX = 0, physY = 0;  // pixels per unit, 0 when absent
};

Picture ReadPng(const std::string& path);
std::string FileBytes(const std::string& path);

}  // namespace probe
