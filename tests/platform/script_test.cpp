// Key scripts: what a mistake reports, when each command's bytes arrive,
// and the console lines they supply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "testing.h"

namespace {

namespace pt = platform::testing;

TEST(ScriptParsing, MistakesNameTheirLineAndReason) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"press A\n\n# fine\nprss A\n", "line 4: unknown command 'prss'"},
      {"tap Spcae", "line 1: unknown key 'Spcae'"},
      {"press", "line 1: 'press' needs a key name"},
      {"hold Right", "line 1: 'hold' needs a number of frames"},
      {"hold Right 0", "line 1: '0' is not a frame count of 1 or more"},
      {"hold Right five", "line 1: 'five' is not a frame count of 1 or more"},
      {"wait", "line 1: 'wait' needs a number"},
      {"wait -3", "line 1: '-3' is not a number"},
      {"wait 3 seconds", "line 1: unknown unit 'seconds' (frames, polls or ms)"},
      {"press A B", "line 1: unexpected 'B' after the command"},
      {"wait 1\nwait 2 frames ms", "line 2: unexpected 'ms' after the command"},
      {"press 0x1G", "line 1: unknown key '0x1G'"},
      {"press 0x123", "line 1: unknown key '0x123'"},
  };
  for (const Case& c : cases) {
    pt::Reset();
    EXPECT_EQ(pt::LoadScript(c.script), c.error) << c.script;
  }
}

TEST(ScriptParsing, ValidForms) {
  pt::Reset();
  EXPECT_EQ(pt::LoadScript("# a comment\n"
                           "  press lshift   # trailing comment\n"
                           "release LSHIFT\r\n"
                           "tap KP8\n"
                           "hold Right 3\n"
                           "wait 2\nwait 2 frames\nwait 5 polls\nwait 10 ms\n"
                           "press 0x2a\n"
                           "line  # not a comment\n"
                           "\n"),
            "");
}

// The bytes the handler receives, with the frame and poll counts at which
// each arrived.
struct Arrival {
  uint8_t code;
  uint64_t frame;
  uint64_t poll;
};
std::vector<Arrival> arrivals;
void Record(uint8_t code) { arrivals.push_back({code, pt::FrameCount(), pt::PollCount()}); }

void StartWith(const char* script) {
  pt::Reset();
  arrivals.clear();
  ASSERT_EQ(pt::LoadScript(script), "");
  platform::SetScanCodeHandler(Record);
}

// A frame loop as the programs run it: a few key-table reads, then the
// frame boundary. Returns, per frame, whether make code code was down
// during that frame's reads.
std::vector<bool> FramesHeld(uint8_t code, int frames) {
  std::vector<bool> held;
  bool down = false;
  size_t seen = 0;
  for (int f = 0; f < frames; ++f) {
    bool downNow = false;
    for (int read = 0; read < 5; ++read) {
      platform::Poll();
      for (; seen < arrivals.size(); ++seen) {
        if ((arrivals[seen].code & 0x7F) == code) down = (arrivals[seen].code & 0x80) == 0;
      }
      downNow = downNow || down;
    }
    held.push_back(downNow);
    platform::FrameComplete();
  }
  return held;
}

TEST(ScriptClock, HoldIsDownForExactlyItsFrames) {
  struct Case {
    const char* script;
    std::vector<bool> held;  // frames 1..8
  } cases[] = {
      {"hold A 3", {1, 1, 1, 0, 0, 0, 0, 0}},
      {"wait 2\nhold A 1", {0, 0, 1, 0, 0, 0, 0, 0}},
      {"wait 1\nhold A 2\nhold A 2", {0, 1, 1, 1, 1, 0, 0, 0}},
      {"press A\nwait 4\nrelease A", {1, 1, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    StartWith(c.script);
    EXPECT_EQ(FramesHeld(0x1E, 8), c.held) << c.script;
  }
}

TEST(ScriptClock, HoldSendsMakeThenBreakWithThePrefixForGreyKeys) {
  StartWith("hold Up 2\nhold KP8 1");
  FramesHeld(0x48, 5);
  std::vector<uint8_t> codes;
  std::vector<uint64_t> frames;
  for (const Arrival& a : arrivals) {
    codes.push_back(a.code);
    frames.push_back(a.frame);
  }
  EXPECT_EQ(codes, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8, 0x48, 0xC8}));
  EXPECT_EQ(frames, (std::vector<uint64_t>{0, 0, 2, 2, 2, 3}));
}

TEST(ScriptClock, WaitPollsIsExact) {
  StartWith("wait 1000 polls\npress A\nwait 1 polls\nrelease A\nwait 300 polls\ntap B");
  for (int i = 0; i < 5000; ++i) platform::Poll();
  ASSERT_EQ(arrivals.size(), 4u);
  // Each arrives inside the poll that reaches the count, before its read.
  EXPECT_EQ(arrivals[0].code, 0x1E);
  EXPECT_EQ(arrivals[0].poll, 1001u);
  EXPECT_EQ(arrivals[1].code, 0x9E);
  EXPECT_EQ(arrivals[1].poll, 1002u);
  EXPECT_EQ(arrivals[2].code, 0x30);
  EXPECT_EQ(arrivals[2].poll, 1302u);
  // Without a frame event, a tap is down for 1000 reads: 1302 to 2301.
  EXPECT_EQ(arrivals[3].code, 0xB0);
  EXPECT_EQ(arrivals[3].poll, 2302u);
}

// In a frame loop a tap is down for the reads of one frame, whatever field
// is read first.
TEST(ScriptClock, TapIsDownForOneFrame) {
  StartWith("wait 1\ntap A\ntap A");
  std::vector<bool> held = FramesHeld(0x1E, 4);
  EXPECT_EQ(held, (std::vector<bool>{0, 1, 1, 0}));
  ASSERT_EQ(arrivals.size(), 4u);
  EXPECT_EQ(arrivals[1].code, 0x9E);
  EXPECT_EQ(arrivals[1].frame, 2u);
  EXPECT_EQ(arrivals[2].code, 0x1E);  // the second tap: a new press
}

TEST(ScriptClock, WaitMsFollowsTheVirtualClock) {
  // The wait starts at the first touch point, at 0 ms; retrace 7 is at
  // 99.9 virtual ms, retrace 8 at 114.1, the first at or past 100 ms.
  StartWith("wait 100 ms\npress A");
  platform::Poll();
  for (int i = 0; i < 10; ++i) platform::WaitRetrace();
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].frame, 8u);
}

TEST(ScriptClock, WithoutAHandlerKeysAreDropped) {
  StartWith("press A\nwait 1\npress B");
  platform::SetScanCodeHandler(nullptr);
  platform::Poll();
  platform::SetScanCodeHandler(Record);
  platform::FrameComplete();
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].code, 0x30);
}

TEST(Console, ReadIntFromScriptLines) {
  struct Case {
    std::vector<const char*> lines;
    int16_t value;
  } cases[] = {
      {{"6"}, 6},
      {{"  262"}, 262},
      {{"\t-1 rest of the line"}, -1},
      {{"+17"}, 17},
      {{"-32768"}, -32768},
      {{"32767"}, 32767},
      {{"", "   ", "7"}, 7},  // empty lines are skipped
      {{}, 0},              // end of input before any digit
      {{"", ""}, 0},
  };
  for (const Case& c : cases) {
    std::string script;
    for (const char* l : c.lines) script += std::string("line ") + l + "\n";
    pt::Reset();
    ASSERT_EQ(pt::LoadScript(script), "");
    EXPECT_EQ(platform::ConsoleReadInt(), c.value) << script;
  }
}

TEST(Console, ReadIntDiscardsTheRestOfTheLine) {
  pt::Reset();
  ASSERT_EQ(pt::LoadScript("line 3 4\nline 5"), "");
  EXPECT_EQ(platform::ConsoleReadInt(), 3);
  EXPECT_EQ(platform::ConsoleReadInt(), 5);
  EXPECT_EQ(platform::ConsoleReadInt(), 0);
}

TEST(Console, ReadIntStopsOnInvalidNumbers) {
  for (const char* text : {"abc", "12x", "70000", "32768", "-32769", "-", "+", "1-2", "--3", "+-3"}) {
    pt::Reset();
    ASSERT_EQ(pt::LoadScript(std::string("line ") + text), "");
    EXPECT_EXIT(platform::ConsoleReadInt(), ::testing::ExitedWithCode(106), "Runtime error 106")
        << text;
  }
}

// The console runs the script on to its line: keys on the way are
// delivered in order, and waits count as elapsed.
TEST(Console, ReadIntRunsTheKeysBeforeItsLine) {
  StartWith("wait 500\npress A\nhold B 100\nline 42\npress C");
  EXPECT_EQ(platform::ConsoleReadInt(), 42);
  std::vector<uint8_t> codes;
  for (const Arrival& a : arrivals) codes.push_back(a.code);
  EXPECT_EQ(codes, (std::vector<uint8_t>{0x1E, 0x30, 0xB0}));
  EXPECT_EQ(pt::FrameCount(), 0u);
  platform::Poll();
  EXPECT_EQ(arrivals.back().code, 0x2E);
}

// A console line ahead holds the keys behind it until the console reads it.
TEST(Console, ALineBlocksTheKeysBehindIt) {
  StartWith("line 1\npress A");
  for (int i = 0; i < 10; ++i) platform::FrameComplete();
  EXPECT_TRUE(arrivals.empty());
  EXPECT_EQ(platform::ConsoleReadInt(), 1);
  platform::Poll();
  ASSERT_EQ(arrivals.size(), 1u);
}

}  // namespace
