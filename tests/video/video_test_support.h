// Shared helpers of the video tests: a fresh headless machine with the video
// module started, frames read back as pixel lists, and small files written
// to a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "testing.h"
#include "video.h"

namespace videotest {

using Point = std::pair<int, int>;  // x, y
using Points = std::set<Point>;

// The pixels of a frame that differ from background.
inline Points PixelsSet(const uint8_t* frame, uint8_t background = 0) {
  Points points;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (frame[y * 320 + x] != background) points.insert({x, y});
  return points;
}

// A fresh machine, the module started, `pages` pages set up and page 2 (or
// the screen when there is only one) active and clear.
class VideoTest : public ::testing::Test {
 protected:
  void StartVideo(uint8_t pages, uint32_t heapBudget = 614400,
                  bool earlier = false) {
    platform::testing::Reset(heapBudget);
    video::EarlierForm = earlier;
    video::VideoInit();
    video::InitGraphics(pages);
    video::SetActivePage(pages >= 2 ? 2 : 1);
  }
  void SetUp() override { StartVideo(3); }
  void TearDown() override {
    video::CloseGraphics();
    video::EarlierForm = false;
  }
};

// A file in a folder of its own that goes away with the object.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t>& bytes,
                    const std::string& name = "fixture.bin") {
    static int serial = 0;
    folder_ = std::filesystem::temp_directory_path() /
              ("videotest-" + std::to_string(::getpid()) + "-" +
               std::to_string(serial++));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / name).string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  // A name in the same folder that no file has.
  std::string Missing() const { return (folder_ / "missing.bin").string(); }

 private:
  std::filesystem::path folder_;
  std::string path_;
};

}  // namespace videotest
