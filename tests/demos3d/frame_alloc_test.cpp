// The frame loops allocate nothing: neither from the run time's heap nor
// from the host's. Every operator new of this test program is counted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "fixture.h"
#include "pointcloud.h"
#include "sprites3d.h"

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

// The replacements are kept out of line: inlined, gcc pairs the malloc in
// one with the free in the other and takes them for a mismatched new/delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace demos3d_test;

class FrameAllocTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Enter(); }
  void TearDown() override { RunExitProcedures(); }

  // Runs frames frames of loop with every moving key held, and expects no
  // allocation of either kind.
  template <typename Step>
  void ExpectNoAllocation(int frames, Step frame) {
    for (uint8_t code : {keys::kLeft, keys::kUp, keys::kD, keys::kPadPlus}) {
      platform::testing::InjectScanCodes({code});
    }
    const int32_t heap = platform::MemAvail();
    allocations = 0;
    counting = true;
    for (int i = 0; i < frames; ++i) frame();
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(platform::MemAvail(), heap);
  }

  TempFolder folder_{"frame_alloc"};
};

TEST_F(FrameAllocTest, Sprites3dFrames) {
  WriteSprites3dData(folder_.path());
  StartModules();
  sprites3d::SetUpScene();
  sprites3d::CreateObjects();
  math3d::EyeZ = 300;
  ExpectNoAllocation(80, [] {
    sprites3d::HandleKeys();
    sprites3d::DrawFrame();
    video::CopyPage(2, 1);
  });
}

TEST_F(FrameAllocTest, PointcloudFrames) {
  WritePointcloudData(folder_.path());
  StartModules();
  pointcloud::SetUpScene();
  pointcloud::BuildPointCloud(1, 240, 1, 200, 2);
  math3d::EyeZ = 300;
  ExpectNoAllocation(80, [] {
    pointcloud::HandleKeys();
    pointcloud::DrawFrame();
    video::CopyRect(10, 10, 310, 190, video::PageTable[2], video::PageTable[1]);
  });
}

}  // namespace
