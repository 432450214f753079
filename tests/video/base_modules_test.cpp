// Memory blocks, the small utilities, object lists and the exit chain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exitchain.h"
#include "memblock.h"
#include "objlist.h"
#include "platform.h"
#include "testing.h"

namespace {

TEST(AllocBlock, TakesSizePlusHeaderAndRecordsIt) {
  platform::testing::Reset();
  const int32_t before = platform::MemAvail();
  void* block = memblock::AllocBlock(64000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(before - platform::MemAvail(), 64004);
  const auto* header = static_cast<const uint8_t*>(block) - 4;
  EXPECT_EQ(header[0] | header[1] << 8, 64004);
  memblock::FreeBlock(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(platform::MemAvail(), before);
  memblock::FreeBlock(block);  // a second free through the same reference
  EXPECT_EQ(platform::MemAvail(), before);
}

// The free-memory test and the 16-bit header at their edges.
TEST(AllocBlock, RefusesWhatDoesNotFit) {
  struct Case {
    uint32_t budget;
    int32_t size;
    bool granted;
  };
  const Case cases[] = {
      {1000, 996, true},      // size + 4 is all that is left
      {1000, 997, false},
      {200000, 65531, true},  // a 65535-byte block
      {200000, 65532, false}, // the header cannot say 65536
      {200000, 0, true},
      {200000, -1, false},
      {200000, -2147483647 - 1, false},
      {200000, 2147483647, false},
  };
  for (const Case& c : cases) {
    platform::testing::Reset(c.budget);
    void* block = memblock::AllocBlock(c.size);
    EXPECT_EQ(block != nullptr, c.granted) << c.budget << " " << c.size;
    if (!c.granted) {
      EXPECT_EQ(platform::MemAvail(), static_cast<int32_t>(c.budget));
    }
    memblock::FreeBlock(block);
    EXPECT_EQ(platform::MemAvail(), static_cast<int32_t>(c.budget));
  }
}

TEST(PtrAdd, MovesByBytes) {
  uint8_t bytes[16];
  EXPECT_EQ(memblock::PtrAdd(bytes + 8, 5), bytes + 13);
  EXPECT_EQ(memblock::PtrAdd(bytes + 8, -8), bytes);
}

TEST(MemEqual, ComparesCountBytes) {
  uint8_t a[32], b[32];
  std::memset(a, 7, sizeof a);
  std::memset(b, 7, sizeof b);
  EXPECT_TRUE(exitchain::MemEqual(a, b, 32));
  EXPECT_TRUE(exitchain::MemEqual(a, b, 0));
  b[0] = 8;
  EXPECT_FALSE(exitchain::MemEqual(a, b, 32));
  EXPECT_TRUE(exitchain::MemEqual(a + 1, b + 1, 31));
  b[0] = 7;
  b[31] = 0;
  EXPECT_FALSE(exitchain::MemEqual(a, b, 32));
  EXPECT_TRUE(exitchain::MemEqual(a, b, 31));
  EXPECT_TRUE(exitchain::MemEqual(nullptr, nullptr, 0));
}

TEST(InRect, BoundsIncluded) {
  struct Case {
    int16_t x, y, left, top, right, bottom;
    bool inside;
  };
  const Case cases[] = {
      {5, 5, 5, 5, 5, 5, true},      {4, 5, 5, 0, 10, 10, false},
      {10, 10, 5, 0, 10, 10, true},  {11, 10, 5, 0, 10, 10, false},
      {7, -1, 5, 0, 10, 10, false},  {7, 11, 5, 0, 10, 10, false},
      {-3, -3, -5, -5, -1, -1, true}, {0, 0, 1, 1, 0, 0, false},
      {-32768, 0, -32768, 0, 32767, 0, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exitchain::InRect(c.x, c.y, c.left, c.top, c.right, c.bottom), c.inside)
        << c.x << "," << c.y << " in " << c.left << "," << c.top << ".." << c.right << ","
        << c.bottom;
}

TEST(IntToText, Digits) {
  struct Case {
    int32_t n;
    const char* text;
  };
  const Case cases[] = {{-40, "-40"},         {0, "0"},
                        {7, "7"},             {1000, "1000"},
                        {-1, "-1"},           {2147483647, "2147483647"},
                        {-2147483647 - 1, "-2147483648"}};
  for (const Case& c : cases) EXPECT_EQ(exitchain::IntToText(c.n), c.text);
}

TEST(FileExists, TrueExactlyWhenTheFileOpens) {
  platform::testing::Reset();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("fileexists-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string present = (folder / "present.vsp").string();
  std::ofstream(present) << "x";
  std::ofstream(folder / "empty.vsp");
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {{present, true},
                        {(folder / "empty.vsp").string(), true},
                        {(folder / "absent.vsp").string(), false},
                        {(folder / "no-such-folder" / "x.vsp").string(), false},
                        {folder.string(), false},  // a folder is no file
                        {"", false}};
  for (const Case& c : cases) EXPECT_EQ(exitchain::FileExists(c.name), c.exists) << c.name;
  std::filesystem::remove_all(folder);
}

// Objects that leave a mark when destroyed.
std::string destroyed;
struct Named : objlist::BaseObject {
  explicit Named(char name) : name(name) {}
  ~Named() override { destroyed.push_back(name); }
  char name;
  uint8_t padding[40] = {};  // a different size from BaseObject's
};

objlist::ObjectNode* NodeFor(char name) {
  auto* node = new objlist::ObjectNode;
  node->object = new Named(name);
  node->object->ownerNode = node;
  return node;
}

// The names from head to tail, and back from tail to head.
std::string Forward(const objlist::ObjectList& list) {
  std::string names;
  for (auto* n = list.head; n != nullptr; n = n->next)
    names.push_back(static_cast<Named*>(n->object)->name);
  return names;
}
std::string Backward(const objlist::ObjectList& list) {
  std::string names;
  for (auto* n = list.tail; n != nullptr; n = n->previous)
    names.push_back(static_cast<Named*>(n->object)->name);
  return names;
}

TEST(ObjectList, PushFrontAndPushBackOrder) {
  platform::testing::Reset();
  const int32_t before = platform::MemAvail();
  objlist::ObjectList front, back;
  for (char name : {'A', 'B', 'C'}) {
    objlist::PushFront(front.head, front.tail, NodeFor(name));
    objlist::PushBack(back.head, back.tail, NodeFor(name));
  }
  EXPECT_EQ(Forward(front), "CBA");
  EXPECT_EQ(Backward(front), "ABC");
  EXPECT_EQ(Forward(back), "ABC");
  EXPECT_EQ(Backward(back), "CBA");
  destroyed.clear();
  objlist::DisposeAll(front.head, front.tail);
  EXPECT_EQ(destroyed, "CBA");
  EXPECT_EQ(front.head, nullptr);
  EXPECT_EQ(front.tail, nullptr);
  objlist::DisposeAll(back.head, back.tail);
  EXPECT_EQ(destroyed, "CBAABC");
  // Every object and node went back to the heap with the size it was taken
  // with (a wrong size would stop the program with error 204).
  EXPECT_EQ(platform::MemAvail(), before);
  objlist::DisposeAll(back.head, back.tail);  // an empty list
  EXPECT_EQ(back.head, nullptr);
  EXPECT_EQ(back.tail, nullptr);
}

TEST(BaseObject, StartValues) {
  platform::testing::Reset();
  auto* object = new objlist::BaseObject;
  EXPECT_EQ(object->ownerNode, nullptr);
  EXPECT_EQ(object->status1, 0);
  EXPECT_EQ(object->status3, 1);
  EXPECT_EQ(object->status4, 0);
  EXPECT_FALSE(object->Query(1, 2));
  delete object;
}

TEST(ObjectListDeathTest, NoMemoryForANodeStopsWith203) {
  EXPECT_EXIT(
      {
        platform::testing::Reset(8);
        NodeFor('A');
      },
      ::testing::ExitedWithCode(203), "Runtime error 203");
}

// The run time's exit sequence: take the procedure, clear it, call it,
// until none is left.
void RunExitSequence() {
  while (platform::ExitProc != nullptr) {
    platform::ExitProcedure procedure = platform::ExitProc;
    platform::ExitProc = nullptr;
    procedure();
  }
}

std::string ran;

TEST(ExitChain, RunsNewestFirstThenTheEarlierExitProcedure) {
  platform::testing::Reset();
  ran.clear();
  platform::ExitProc = [] { ran += "R"; };  // installed before the chain
  exitchain::ExitChainInit();
  exitchain::ExitChainInit();  // a second start-up changes nothing
  exitchain::AddExitProc([] { ran += "P"; });
  exitchain::AddExitProc([] { ran += "Q"; });
  const int32_t registered = platform::MemAvail();
  RunExitSequence();
  EXPECT_EQ(ran, "QPR");
  EXPECT_GT(platform::MemAvail(), registered);  // entries and nodes given back
}

TEST(ExitChainDeathTest, AnErrorStopRunsTheChain) {
  EXPECT_EXIT(
      {
        platform::testing::Reset();
        exitchain::ExitChainInit();
        exitchain::AddExitProc([] { std::fputs("P ran\n", stderr); });
        exitchain::AddExitProc([] { std::fputs("Q ran\n", stderr); });
        platform::RunError(100);
      },
      ::testing::ExitedWithCode(100), "Q ran\nP ran\n.*Runtime error 100");
}

}  // namespace
