// Running the shapefind program headless in a folder of its own: the
// program started with options and a key script, its PNG captures read
// back as palette indices and colours, and the generated sprite sheet read
// independently of the video module.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shapefindrun {

struct Capture {
  std::vector<uint8_t> pixels;         // 320 x 200 palette indices
  std::array<uint8_t, 768> palette{};  // 8-bit components, as stored
  uint8_t At(int x, int y) const { return pixels[y * 320 + x]; }
  bool PaletteBlack() const;
};
std::optional<Capture> ReadPng(const std::filesystem::path& path);

struct Result {
  int status = -1;  // exit status, or -1 when the program did not exit
  std::string out;
  std::string err;
};

// Runs program with args in folder; standard input is empty.
Result Run(const std::string& program, const std::vector<std::string>& args,
           const std::filesystem::path& folder);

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

// A fresh empty folder, removed by the destructor.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace shapefindrun
