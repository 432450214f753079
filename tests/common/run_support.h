// Helpers for the tests that run a program headless: small PCX fixture
// files, the program started with options and a key script in a folder of
// its own, and its PNG captures read back as palette indices and 8-bit
// colours.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace runsupport {

using Picture = std::vector<uint8_t>;  // 320 x 200 palette indices

// A 256-colour PCX file the loader accepts; palette components are 8-bit.
void WritePcx(const std::filesystem::path& path, const Picture& pixels,
              const std::array<uint8_t, 768>& palette);

Picture Picture320x200(const std::function<uint8_t(int x, int y)>& pixel);

struct Capture {
  Picture pixels;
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

}  // namespace runsupport
