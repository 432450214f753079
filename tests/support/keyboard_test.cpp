// The keyboard handler: scan-code sequences and the KeyTable after them,
// installing and removing, the earlier form, and the two waits.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "exitchain.h"
#include "keyboard.h"
#include "platform.h"
#include "testing.h"

namespace {

using keyboard::KeyTable;

// Every KeyTable field by a short name: "lastKey", "pad9.1" (cell 9, set
// 1), "grid1.2" (row 1, col 2), ...
std::map<std::string, const keyboard::KeyByte*> Fields() {
  std::map<std::string, const keyboard::KeyByte*> f;
  const auto& k = KeyTable;
  f["lastKey"] = &k.lastKey;
  for (int cell = 1; cell <= 9; ++cell)
    for (int set = 1; set <= 2; ++set)
      f["pad" + std::to_string(cell) + "." + std::to_string(set)] = &k.pad[cell][set];
  for (int row = 1; row <= 5; ++row)
    for (int col = 0; col <= 9; ++col)
      f["grid" + std::to_string(row) + "." + std::to_string(col)] = &k.grid[row][col];
  f["rawScan"] = &k.rawScan;
  f["notInstalled"] = &k.notInstalled;
  f["plusKey"] = &k.plusKey;
  f["minusKey"] = &k.minusKey;
  f["chainOld"] = &k.chainOld;
  f["leftShift"] = &k.leftShift;
  f["rightShift"] = &k.rightShift;
  f["ctrlKey"] = &k.ctrlKey;
  f["altKey"] = &k.altKey;
  f["spaceKey"] = &k.spaceKey;
  f["backspaceKey"] = &k.backspaceKey;
  f["keyEvent"] = &k.keyEvent;
  f["escKey"] = &k.escKey;
  f["tabKey"] = &k.tabKey;
  f["enterKey"] = &k.enterKey;
  return f;
}

// The whole table as names and values.
std::map<std::string, int> Snapshot() {
  std::map<std::string, int> s;
  for (const auto& [name, field] : Fields()) s[name] = field->Peek();
  return s;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void Start(bool earlier) {
    platform::testing::Reset();
    exitchain::ExitChainInit();
    keyboard::EarlierForm = earlier;
    keyboard::KeyboardInit();
  }
  void SetUp() override { Start(false); }
  void TearDown() override {
    keyboard::RemoveKeyboard();
    keyboard::EarlierForm = false;
  }
  // Feeds the bytes and checks the whole table: the listed fields have the
  // listed values, rawScan is the last byte, every other field is as
  // KeyboardInit left it (lastKey 1, all flags 0, installed).
  void Expect(const std::vector<uint8_t>& codes, std::map<std::string, int> changed) {
    for (uint8_t c : codes) platform::testing::InjectScanCodes({c});
    std::map<std::string, int> expected;
    for (const auto& [name, field] : Fields()) expected[name] = 0;
    expected["lastKey"] = 1;
    if (!codes.empty()) expected["rawScan"] = codes.back();
    for (const auto& [name, value] : changed) {
      ASSERT_TRUE(expected.count(name)) << name;
      expected[name] = value;
    }
    EXPECT_EQ(Snapshot(), expected);
  }
};

struct SequenceCase {
  const char* what;
  std::vector<uint8_t> codes;
  std::map<std::string, int> changed;  // fields that differ from the start
};

const SequenceCase kSequences[] = {
    {"E pressed", {0x12}, {{"pad9.1", 1}, {"grid1.2", 1}, {"keyEvent", 1}, {"lastKey", 'E'}}},
    {"E pressed and released", {0x12, 0x92}, {}},
    {"keypad 8", {0x48}, {{"pad8.2", 1}, {"keyEvent", 1}, {"lastKey", 72}}},
    {"grey Up, prefix first", {0xE0, 0x48}, {{"pad8.2", 1}, {"keyEvent", 1}, {"lastKey", 72}}},
    {"grey Up pressed and released", {0xE0, 0x48, 0xE0, 0xC8}, {}},
    {"keypad 1 keeps its make code", {0x4F}, {{"pad1.2", 1}, {"keyEvent", 1}, {"lastKey", 0x4F}}},
    {"keypad 5", {0x4C}, {{"pad5.2", 1}, {"keyEvent", 1}, {"lastKey", 0x4C}}},
    {"R, grid only", {0x13}, {{"grid1.3", 1}, {"lastKey", 'R'}}},
    {"F1", {0x3B}, {{"grid5.0", 1}, {"keyEvent", 1}, {"lastKey", 59}}},
    {"F10", {0x44}, {{"grid5.9", 1}, {"keyEvent", 1}, {"lastKey", 68}}},
    {"F11", {0x57}, {}},
    {"F12", {0x58}, {}},
    {"= is plus", {0x0D}, {{"plusKey", 1}, {"lastKey", '+'}}},
    {"= released", {0x0D, 0x8D}, {}},
    {"keypad +", {0x4E}, {{"plusKey", 1}, {"lastKey", '+'}}},
    {"keypad + released", {0x4E, 0xCE}, {}},
    {"-", {0x0C}, {{"minusKey", 1}, {"lastKey", '-'}}},
    {"keypad -", {0x4A}, {{"minusKey", 1}, {"lastKey", '-'}}},
    {"keypad - released", {0x4A, 0xCA}, {}},
    {"0", {0x0B}, {{"grid4.9", 1}, {"lastKey", '0'}}},
    {"1", {0x02}, {{"grid4.0", 1}, {"lastKey", '1'}}},
    {"9", {0x0A}, {{"grid4.8", 1}, {"lastKey", '9'}}},
    {"5 released", {0x06, 0x86}, {}},
    {"Esc", {0x01}, {{"escKey", 1}}},
    {"Esc released", {0x01, 0x81}, {}},
    {"Space", {0x39}, {{"spaceKey", 1}, {"lastKey", ' '}}},
    {"Enter", {0x1C}, {{"enterKey", 1}, {"lastKey", 13}}},
    {"keypad Enter, prefix first", {0xE0, 0x1C}, {{"enterKey", 1}, {"lastKey", 13}}},
    {"Backspace", {0x0E}, {{"backspaceKey", 1}, {"lastKey", 8}}},
    {"Tab", {0x0F}, {{"tabKey", 1}}},
    {"left Shift", {0x2A}, {{"leftShift", 1}}},
    {"right Shift", {0x36}, {{"rightShift", 1}}},
    {"Ctrl", {0x1D}, {{"ctrlKey", 1}}},
    {"right Ctrl", {0xE0, 0x1D}, {{"ctrlKey", 1}}},
    {"Alt", {0x38}, {{"altKey", 1}}},
    {"Alt released", {0x38, 0xB8}, {}},
    {"Shift held, then E", {0x2A, 0x12},
     {{"leftShift", 1}, {"pad9.1", 1}, {"grid1.2", 1}, {"keyEvent", 1}, {"lastKey", 'E'}}},
    {"E held, then Shift: keyEvent and lastKey follow the latest byte", {0x12, 0x2A},
     {{"leftShift", 1}, {"pad9.1", 1}, {"grid1.2", 1}}},
    {"0xAA is left Shift's release", {0x2A, 0xAA}, {}},
    {"comma", {0x33}, {{"grid3.7", 1}, {"lastKey", ','}}},
    {"semicolon", {0x27}, {{"grid2.9", 1}, {"lastKey", ';'}}},
    {"slash", {0x35}, {{"grid3.9", 1}, {"lastKey", '/'}}},
    {"P", {0x19}, {{"grid1.9", 1}, {"lastKey", 'P'}}},
    {"unmapped key (backquote)", {0x29}, {}},
    {"two pad sets at once", {0x11, 0x48},
     {{"pad8.1", 1}, {"grid1.1", 1}, {"pad8.2", 1}, {"keyEvent", 1}, {"lastKey", 72}}},
};

TEST_F(KeyboardTest, ScanCodeSequences) {
  for (const auto& c : kSequences) {
    SCOPED_TRACE(c.what);
    Start(false);
    Expect(c.codes, c.changed);
  }
}

// The nine letters of the pad lie in the grid too: both flags go up, the
// grid's character wins lastKey, and the pad's press makes it a key event.
struct OverlapCase {
  uint8_t code;
  int cell;
  int row, col;
  char letter;
};
const OverlapCase kOverlap[] = {
    {0x2C, 1, 3, 0, 'Z'}, {0x2D, 2, 3, 1, 'X'}, {0x2E, 3, 3, 2, 'C'},
    {0x1E, 4, 2, 0, 'A'}, {0x1F, 5, 2, 1, 'S'}, {0x20, 6, 2, 2, 'D'},
    {0x10, 7, 1, 0, 'Q'}, {0x11, 8, 1, 1, 'W'}, {0x12, 9, 1, 2, 'E'},
};

TEST_F(KeyboardTest, PadLettersAreGridKeysToo) {
  for (const auto& c : kOverlap) {
    SCOPED_TRACE(std::string(1, c.letter));
    Start(false);
    const std::string pad = "pad" + std::to_string(c.cell) + ".1";
    const std::string grid = "grid" + std::to_string(c.row) + "." + std::to_string(c.col);
    Expect({c.code}, {{pad, 1}, {grid, 1}, {"keyEvent", 1}, {"lastKey", c.letter}});
    Expect({static_cast<uint8_t>(c.code + 0x80)}, {});
  }
}

// shapefind's handler keeps no Ctrl, Alt or Tab flag; those keys only set
// lastKey to 1. Everything else is as in the later form.
TEST_F(KeyboardTest, EarlierFormSequences) {
  const SequenceCase cases[] = {
      {"Ctrl", {0x1D}, {}},
      {"Alt", {0x38}, {}},
      {"Tab", {0x0F}, {}},
      {"E, then Ctrl", {0x12, 0x1D}, {{"pad9.1", 1}, {"grid1.2", 1}}},
      {"Esc", {0x01}, {{"escKey", 1}}},
      {"left Shift", {0x2A}, {{"leftShift", 1}}},
      {"keypad +", {0x4E}, {{"plusKey", 1}, {"lastKey", '+'}}},
      {"Space", {0x39}, {{"spaceKey", 1}, {"lastKey", ' '}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(true);
    Expect(c.codes, c.changed);
  }
}

TEST_F(KeyboardTest, InitClearsTheFlagsAndStartsLastKeyAtOne) {
  platform::testing::InjectScanCodes({0x01, 0x39, 0x12, 0x2A, 0x48});
  keyboard::RemoveKeyboard();
  keyboard::KeyboardInit();
  // The pad and grid flags and the named keys are cleared; rawScan and
  // keyEvent keep what the last byte left (init does not touch them).
  auto s = Snapshot();
  EXPECT_EQ(s["lastKey"], 1);
  EXPECT_EQ(s["escKey"], 0);
  EXPECT_EQ(s["spaceKey"], 0);
  EXPECT_EQ(s["leftShift"], 0);
  EXPECT_EQ(s["pad9.1"], 0);
  EXPECT_EQ(s["grid1.2"], 0);
  EXPECT_EQ(s["pad8.2"], 0);
  EXPECT_EQ(s["notInstalled"], 0);
  EXPECT_FALSE(keyboard::AnyKeyDown());
}

// Whether the module's handler receives the bytes: one press of Space.
bool HandlerAttached() {
  const uint8_t before = KeyTable.spaceKey.Peek();
  platform::testing::InjectScanCodes({0x39});
  const bool attached = KeyTable.spaceKey.Peek() == 1;
  platform::testing::InjectScanCodes({0xB9});
  return attached || before != 0;
}

TEST_F(KeyboardTest, InstallAndRemove) {
  EXPECT_TRUE(HandlerAttached());
  keyboard::RemoveKeyboard();
  EXPECT_EQ(KeyTable.notInstalled.Peek(), 1);
  EXPECT_FALSE(HandlerAttached());
  keyboard::RemoveKeyboard();  // harmless when repeated
  EXPECT_EQ(KeyTable.notInstalled.Peek(), 1);
  EXPECT_FALSE(HandlerAttached());

  keyboard::InstallKeyboard();
  EXPECT_EQ(KeyTable.notInstalled.Peek(), 0);
  EXPECT_TRUE(HandlerAttached());
  // A second install must not take the module's own handler for the one
  // to give back: one remove then leaves the system's in place.
  keyboard::InstallKeyboard();
  EXPECT_TRUE(HandlerAttached());
  keyboard::RemoveKeyboard();
  EXPECT_EQ(KeyTable.notInstalled.Peek(), 1);
  EXPECT_FALSE(HandlerAttached());
}

TEST_F(KeyboardTest, ExitChainRemovesTheHandler) {
  ASSERT_TRUE(HandlerAttached());
  exitchain::RunExitChain();
  EXPECT_EQ(KeyTable.notInstalled.Peek(), 1);
  EXPECT_FALSE(HandlerAttached());
}

void PreviousExitProc() {}

TEST_F(KeyboardTest, EarlierFormHooksTheRunTimeExitDirectly) {
  keyboard::RemoveKeyboard();
  platform::ExitProc = PreviousExitProc;
  keyboard::EarlierForm = true;
  keyboard::KeyboardInit();
  ASSERT_NE(platform::ExitProc, nullptr);
  ASSERT_NE(platform::ExitProc, PreviousExitProc);
  ASSERT_TRUE(HandlerAttached());
  // The run time takes the procedure, clears the variable and calls it.
  platform::ExitProcedure proc = platform::ExitProc;
  platform::ExitProc = nullptr;
  proc();
  EXPECT_EQ(platform::ExitProc, PreviousExitProc);
  EXPECT_EQ(KeyTable.notInstalled.Peek(), 1);
  EXPECT_FALSE(HandlerAttached());

  // Started twice, the hook still hands back the procedure found first.
  keyboard::KeyboardInit();
  keyboard::KeyboardInit();
  proc = platform::ExitProc;
  platform::ExitProc = nullptr;
  proc();
  EXPECT_EQ(platform::ExitProc, PreviousExitProc);
}

struct AnyKeyCase {
  const char* what;
  std::vector<uint8_t> codes;
  bool down;
};

TEST_F(KeyboardTest, AnyKeyDown) {
  const AnyKeyCase cases[] = {
      {"nothing yet", {}, false},
      {"Esc, through escKey with lastKey 1", {0x01}, true},
      {"a letter, through lastKey", {0x12}, true},
      {"a letter released", {0x12, 0x92}, false},
      {"a letter held, then another key released", {0x12, 0xAA}, false},
      {"F11", {0x57}, false},
      {"Tab", {0x0F}, true},
      {"right Shift", {0x36}, true},
      {"Ctrl", {0x1D}, true},
      {"Alt", {0x38}, true},
      {"Space released", {0x39, 0xB9}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(false);
    for (uint8_t b : c.codes) platform::testing::InjectScanCodes({b});
    EXPECT_EQ(keyboard::AnyKeyDown(), c.down);
  }
}

TEST_F(KeyboardTest, AnyKeyDownIsATouchPoint) {
  const uint64_t before = platform::testing::PollCount();
  keyboard::AnyKeyDown();
  EXPECT_GT(platform::testing::PollCount(), before);
}

struct WaitCase {
  const char* what;
  std::vector<uint8_t> held;  // bytes delivered before the wait
  const char* script;         // what arrives while waiting
};

// WaitKeysReleased returns once a later event has set lastKey to 1 and the
// five named keys are up; letters may stay down.
TEST_F(KeyboardTest, WaitKeysReleased) {
  const WaitCase cases[] = {
      {"a letter held, Space released later", {0x12, 0x39}, "wait 20 polls\nrelease Space\n"},
      {"a letter held, another key released later", {0x12}, "wait 20 polls\nrelease LShift\n"},
      {"Esc held, released later", {0x01}, "wait 20 polls\nrelease Esc\n"},
      {"Enter and Tab held", {0x12, 0x1C, 0x0F},
       "wait 10 polls\nrelease Enter\nwait 10 polls\nrelease Tab\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(false);
    for (uint8_t b : c.held) platform::testing::InjectScanCodes({b});
    ASSERT_EQ(platform::testing::LoadScript(c.script), "");
    keyboard::WaitKeysReleased();
    EXPECT_EQ(KeyTable.lastKey.Peek(), 1);
    EXPECT_EQ(KeyTable.escKey.Peek(), 0);
    EXPECT_EQ(KeyTable.spaceKey.Peek(), 0);
    EXPECT_EQ(KeyTable.enterKey.Peek(), 0);
    EXPECT_EQ(KeyTable.tabKey.Peek(), 0);
    // The letter was not waited for.
    EXPECT_EQ(KeyTable.pad[9][1].Peek(), c.held.front() == 0x12 ? 1 : 0);
  }
}

}  // namespace
