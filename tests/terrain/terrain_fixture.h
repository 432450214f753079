// A headless machine with a scene set up as LoadScene leaves it, in an
// empty folder so that no image file is found and every page starts at 0.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "exitchain.h"
#include "font.h"
#include "keyboard.h"
#include "math3d.h"
#include "platform.h"
#include "scroller.h"
#include "terrain.h"
#include "testing.h"
#include "video.h"

class TerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() /
              ("terrain_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::filesystem::current_path(folder_);
    platform::testing::Reset();
    terrain::StartModules(terrain::Start::kHeadless);
    terrain::Scene = 1;
    terrain::LoadScene();
  }
  void TearDown() override {
    keyboard::KeyTable = keyboard::KeyTableType{};
    video::CloseGraphics();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  static uint8_t* Page(int n) { return video::PageTable[n]; }
  static uint8_t& At(int page, int x, int y) { return Page(page)[y * 320 + x]; }
  static void Fill(int page, uint8_t value) {
    for (int i = 0; i < 64000; ++i) Page(page)[i] = value;
  }

  std::filesystem::path previous_;
  std::filesystem::path folder_;
};
