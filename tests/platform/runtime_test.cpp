// The run time: the exit sequence, halts and error stops, the heap budget,
// files and the random source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform.h"
#include "testing.h"

namespace {

using platform::ExitProc;

// Three exit procedures installed as modules do it, each saving the one it
// replaced and putting it back when it runs.
platform::ExitProcedure savedByA, savedByB, savedByC;
void ExitA() {
  std::fputs("A ", stderr);
  ExitProc = savedByA;
}
void ExitB() {
  std::fputs("B ", stderr);
  ExitProc = savedByB;
}
void ExitC() {
  std::fputs("C ", stderr);
  ExitProc = savedByC;
}

void InstallChain() {
  savedByA = ExitProc;
  ExitProc = ExitA;
  savedByB = ExitProc;
  ExitProc = ExitB;
  savedByC = ExitProc;
  ExitProc = ExitC;
}

TEST(ExitSequence, HaltRunsEveryProcedureOnceNewestFirst) {
  platform::testing::Reset();
  InstallChain();
  EXPECT_EXIT(platform::Halt(5), ::testing::ExitedWithCode(5), "^C B A $");
}

TEST(ExitSequence, RunErrorRunsTheProceduresBeforeItsMessage) {
  platform::testing::Reset();
  InstallChain();
  EXPECT_EXIT(platform::RunError(100), ::testing::ExitedWithCode(100), "^C B A Runtime error 100\n$");
}

// An exit procedure that ends the program itself: the sequence goes on with
// the procedures still installed, and the newest status wins.
void HaltingExit() {
  std::fputs("H ", stderr);
  ExitProc = savedByA;
  platform::Halt(9);
}

TEST(ExitSequence, HaltInsideAnExitProcedureFinishesTheSequence) {
  platform::testing::Reset();
  savedByB = nullptr;
  ExitProc = ExitB;
  savedByA = ExitProc;
  ExitProc = HaltingExit;
  EXPECT_EXIT(platform::Halt(0), ::testing::ExitedWithCode(9), "^H B $");
}

TEST(Heap, BudgetEdges) {
  platform::testing::Reset(1000);
  EXPECT_EQ(platform::MemAvail(), 1000);
  void* a = platform::HeapAlloc(600);
  void* b = platform::HeapAlloc(400);  // exactly what is left
  EXPECT_EQ(platform::MemAvail(), 0);
  platform::HeapFree(a, 600);
  EXPECT_EQ(platform::MemAvail(), 600);
  EXPECT_EXIT(platform::HeapAlloc(601), ::testing::ExitedWithCode(203), "Runtime error 203");
  platform::HeapFree(b, 400);
  EXPECT_EQ(platform::MemAvail(), 1000);
}

TEST(Heap, BlocksAreZeroFilledAfterReuse) {
  platform::testing::Reset(100000);
  auto* first = static_cast<uint8_t*>(platform::HeapAlloc(64000));
  std::memset(first, 0xAB, 64000);
  platform::HeapFree(first, 64000);
  auto* second = static_cast<uint8_t*>(platform::HeapAlloc(64000));
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(second[i], 0) << "at " << i;
  platform::HeapFree(second, 64000);
}

TEST(Heap, FreeingWithTheWrongSizeOrTwiceIsAnInvalidPointerOperation) {
  platform::testing::Reset();
  void* block = platform::HeapAlloc(16);
  EXPECT_EXIT(platform::HeapFree(block, 17), ::testing::ExitedWithCode(204), "Runtime error 204");
  platform::HeapFree(block, 16);
  EXPECT_EXIT(platform::HeapFree(block, 16), ::testing::ExitedWithCode(204), "Runtime error 204");
}

TEST(Heap, OutOfRangeRequestsStop) {
  platform::testing::Reset(1 << 20);
  EXPECT_EXIT(platform::HeapAlloc(65536), ::testing::ExitedWithCode(203), "Runtime error 203");
  EXPECT_EXIT(platform::HeapAlloc(0), ::testing::ExitedWithCode(203), "Runtime error 203");
}

// A block taken before a reset can still be given back afterwards without
// disturbing the fresh budget.
TEST(Heap, BlockFromBeforeAResetCanBeFreed) {
  platform::testing::Reset(1000);
  void* old = platform::HeapAlloc(500);
  platform::testing::Reset(1000);
  platform::HeapFree(old, 500);
  EXPECT_EQ(platform::MemAvail(), 1000);
}

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::Reset();
    dir_ = std::filesystem::temp_directory_path() /
           ("platform-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "ten.bin", std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(Files, OpenResultCodes) {
  struct Case {
    std::string name;
    uint16_t code;
  } cases[] = {
      {Path("ten.bin"), 0},
      {Path("missing.bin"), 2},
      {Path("nofolder/ten.bin"), 3},
      {dir_.string(), 5},  // a folder is not a file
      {"", 2},
  };
  for (const Case& c : cases) {
    platform::File f;
    EXPECT_EQ(f.Open(c.name), c.code) << c.name;
    EXPECT_EQ(f.IsOpen(), c.code == 0) << c.name;
  }
}

TEST_F(Files, ReadsSeeksAndTheEnd) {
  platform::File f;
  ASSERT_EQ(f.Open(Path("ten.bin")), 0);
  EXPECT_EQ(f.Size(), 10);
  char buffer[16] = {};
  EXPECT_EQ(f.Read(buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_FALSE(f.Eof());
  EXPECT_EQ(f.Seek(8), 0);
  uint32_t got = 99;
  EXPECT_EQ(f.Read(buffer, 4, &got), 0);  // short read, count given: no error
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.Seek(7), 0);
  EXPECT_EQ(f.Read(buffer, 4), 100);  // short read without a count
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Close(), 103);
  EXPECT_EQ(f.Read(buffer, 1), 103);
  EXPECT_EQ(f.Seek(0), 103);
  EXPECT_EQ(f.Size(), -1);
  EXPECT_TRUE(f.Eof());
}

TEST(RandomBit, FollowsTheReferenceGenerator) {
  // seed := seed * 134775813 + 1 (mod 2^32) from 0, bit = (seed * 2) >> 32:
  // the first 24 draws, worked out apart from the code.
  const int expected[] = {0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0};
  for (int round = 0; round < 2; ++round) {  // a reset starts it afresh
    platform::testing::Reset();
    for (size_t i = 0; i < std::size(expected); ++i) {
      ASSERT_EQ(platform::RandomBit(), expected[i]) << "draw " << i << ", round " << round;
    }
  }
}

}  // namespace
