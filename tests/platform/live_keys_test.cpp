// A person's keys, as the input routing shapes them: toggle keys from the
// window seen by one frame per press, keys typed in the terminal released
// as taps, everything else (and every key script) left exactly as it came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform.h"
#include "testing.h"

namespace {

namespace pt = platform::testing;

constexpr uint8_t kS = 0x1F;     // a toggle in these tests
constexpr uint8_t kCtrl = 0x1D;  // another; also sent by the right Ctrl as E0 1D
constexpr uint8_t kA = 0x1E;     // not a toggle

// The key-down flags as the keyboard handler would keep them (the 0xE0
// prefix matches nothing), and every byte that arrived.
bool down[128];
std::vector<uint8_t> bytes;
void Handler(uint8_t code) {
  bytes.push_back(code);
  if (code != 0xE0 && code != 0xE1) down[code & 0x7F] = (code & 0x80) == 0;
}

void Start(bool heldKeys = false) {
  pt::Reset();
  pt::UseHeldKeys(heldKeys);
  platform::SetToggleKeys({kS, kCtrl});
  std::fill(std::begin(down), std::end(down), false);
  bytes.clear();
  platform::SetScanCodeHandler(Handler);
}

// Bytes from a live source at a point of a frame loop: before read `read`
// of frame `frame` (read 0: at the frame boundary, before any read).
struct Event {
  int frame;
  int read;
  std::vector<uint8_t> bytes;
};

// A frame loop of five key-table reads a frame. Returns, per frame, how
// many of its reads saw the key down.
std::vector<int> Loop(const std::vector<Event>& events, uint8_t code, int frames) {
  std::vector<int> seen;
  for (int f = 0; f < frames; ++f) {
    int reads = 0;
    for (int r = 0; r < 5; ++r) {
      for (const Event& e : events) {
        if (e.frame != f || e.read != r) continue;
        for (uint8_t b : e.bytes) pt::InjectLiveScanCodes({b});
      }
      platform::Poll();
      if (down[code]) ++reads;
    }
    seen.push_back(reads);
    platform::FrameComplete();
  }
  return seen;
}

std::vector<uint8_t> Make(uint8_t code) { return {code}; }
std::vector<uint8_t> Break(uint8_t code) { return {static_cast<uint8_t>(code | 0x80)}; }

TEST(LiveKeys, AToggleIsSeenByAllTheReadsOfExactlyOneFramePerPress) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<int> seen;  // reads per frame that saw the key down
    uint8_t code = kS;
  } cases[] = {
      {"pressed and let go within one frame",
       {{1, 2, Make(kS)}, {1, 4, Break(kS)}}, {0, 0, 5, 0, 0, 0}},
      {"pressed at a frame boundary, held two frames",
       {{1, 0, Make(kS)}, {3, 0, Break(kS)}}, {0, 5, 0, 0, 0, 0}},
      {"pressed mid-frame, held four frames",
       {{1, 3, Make(kS)}, {5, 1, Break(kS)}}, {0, 0, 5, 0, 0, 0}},
      {"held to the end", {{0, 1, Make(kS)}}, {0, 5, 0, 0, 0, 0}},
      {"the keyboard's repeats while held: one more frame each",
       {{0, 1, Make(kS)}, {3, 2, Make(kS)}, {5, 0, Make(kS)}}, {0, 5, 0, 0, 5, 5}},
      {"a repeat before the frame saw the press adds nothing",
       {{1, 1, Make(kS)}, {1, 3, Make(kS)}}, {0, 0, 5, 0, 0, 0}},
      {"two presses in two frames", {{0, 1, Make(kS)}, {0, 2, Break(kS)}, {2, 1, Make(kS)},
        {2, 3, Break(kS)}}, {0, 5, 0, 5, 0, 0}},
      {"the right Ctrl too (E0 1D)", {{1, 1, {0xE0, kCtrl}}, {4, 1, {0xE0, 0x80 | kCtrl}}},
       {0, 0, 5, 0, 0, 0}, kCtrl},
  };
  for (const Case& c : cases) {
    Start();
    EXPECT_EQ(Loop(c.events, c.code, 6), c.seen) << c.what;
    EXPECT_FALSE(down[c.code]) << c.what;
  }
}

TEST(LiveKeys, OtherKeysAndHeldKeysAreDownForAsLongAsTheyAreHeld) {
  struct Case {
    const char* what;
    bool heldKeys;
    uint8_t code;
    std::vector<int> seen;
  } cases[] = {
      {"a key that is no toggle", false, kA, {0, 3, 5, 5, 1, 0}},
      {"a toggle with --keys=held", true, kS, {0, 3, 5, 5, 1, 0}},
  };
  for (const Case& c : cases) {
    Start(c.heldKeys);
    EXPECT_EQ(Loop({{1, 2, Make(c.code)}, {4, 1, Break(c.code)}}, c.code, 6), c.seen) << c.what;
    EXPECT_EQ(bytes, (std::vector<uint8_t>{c.code, static_cast<uint8_t>(c.code | 0x80)})) << c.what;
  }
}

TEST(LiveKeys, AQuickTapOfAnyOtherKeyIsSeenByTheNextFrame) {
  struct Case {
    const char* what;
    bool heldKeys;
    std::vector<Event> events;
    std::vector<int> seen;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"pressed and let go within one frame's reads", false,
       {{1, 2, Make(kA)}, {1, 4, Break(kA)}}, {0, 3, 0, 0, 0, 0}, {kA, 0x80 | kA}},
      {"pressed and let go between two frames' reads", false,
       {{2, 0, Make(kA)}, {2, 0, Break(kA)}}, {0, 0, 5, 0, 0, 0}, {kA, 0x80 | kA}},
      {"held across a frame event: let go when let go", false,
       {{1, 4, Make(kA)}, {2, 1, Break(kA)}}, {0, 1, 1, 0, 0, 0}, {kA, 0x80 | kA}},
      {"down again before the held release: stays down", false,
       {{1, 1, Make(kA)}, {1, 2, Break(kA)}, {1, 3, Make(kA)}, {3, 2, Break(kA)}},
       {0, 4, 5, 2, 0, 0}, {kA, kA, 0x80 | kA}},
      {"two taps in two frames", false,
       {{1, 1, Make(kA)}, {1, 1, Break(kA)}, {3, 4, Make(kA)}, {3, 4, Break(kA)}},
       {0, 4, 0, 1, 0, 0}, {kA, 0x80 | kA, kA, 0x80 | kA}},
      {"--keys=held leaves the tap as it came", true,
       {{1, 2, Make(kA)}, {1, 4, Break(kA)}}, {0, 2, 0, 0, 0, 0}, {kA, 0x80 | kA}},
  };
  for (const Case& c : cases) {
    Start(c.heldKeys);
    EXPECT_EQ(Loop(c.events, kA, 6), c.seen) << c.what;
    EXPECT_EQ(bytes, c.bytes) << c.what;
    EXPECT_FALSE(down[kA]) << c.what;
  }
}

TEST(LiveKeys, WithoutFramesAQuickTapIsHeldForABoundedNumberOfReads) {
  Start();
  platform::Poll();
  pt::InjectLiveScanCodes({kA, 0x80 | kA});
  EXPECT_TRUE(down[kA]);
  uint64_t released = 0;
  for (int i = 0; i < 3000 && released == 0; ++i) {
    platform::Poll();
    if (!down[kA]) released = pt::PollCount();
  }
  // Pressed after read 1, released at the service of the read 1000 reads on.
  EXPECT_EQ(released, 1002u);
}

TEST(LiveKeys, WithoutFramesATogglePressWaitsThenStaysForABoundedNumberOfReads) {
  Start();
  pt::InjectLiveScanCodes({0x01});  // Esc, no toggle: arrives at once
  platform::Poll();
  pt::InjectLiveScanCodes({kS, 0x80 | kS});
  std::vector<uint64_t> changes;  // the reads at which S went down and up
  bool was = false;
  for (int i = 0; i < 5000; ++i) {
    platform::Poll();
    if (down[kS] != was) changes.push_back(pt::PollCount());
    was = down[kS];
  }
  // Pressed 1000 reads after it came, released 1000 reads later.
  EXPECT_EQ(changes, (std::vector<uint64_t>{1002, 2002}));
  EXPECT_TRUE(down[1]);
}

TEST(LiveKeys, TerminalKeysAreTapsOneAfterTheOther) {
  Start();
  pt::TypeOnTerminal("d\x1b[A");  // D, then the Up arrow
  EXPECT_TRUE(down[0x20]);
  for (int i = 0; i < 1000; ++i) platform::Poll();
  EXPECT_TRUE(down[0x20]);  // seen by 1000 reads, as a script's tap
  platform::Poll();
  EXPECT_FALSE(down[0x20]);
  EXPECT_FALSE(down[0x48]);
  platform::Poll();  // a touch point between one tap and the next
  EXPECT_TRUE(down[0x48]);
  platform::FrameComplete();  // a frame event releases at once
  EXPECT_FALSE(down[0x48]);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x20, 0xA0, 0xE0, 0x48, 0xE0, 0xC8}));
}

TEST(LiveKeys, NoTerminalKeyStaysDownPastTheTerminalOrTheHandler) {
  // A typed key is let go when the program enters graphics mode, where
  // the terminal is no key source; keys typed behind it are dropped.
  Start();
  pt::TypeOnTerminal(" x");
  EXPECT_TRUE(down[0x39]);
  platform::SetVideoMode(platform::kGraphicsMode);
  EXPECT_FALSE(down[0x39]);
  for (int i = 0; i < 3000; ++i) platform::Poll();
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x39, 0xB9}));

  // Detaching the handler: the release goes to the handler that saw the
  // press, and a window toggle owed its release gets it too.
  Start();
  pt::TypeOnTerminal("d");
  pt::InjectLiveScanCodes({kS});
  platform::SetScanCodeHandler(nullptr);
  EXPECT_FALSE(down[0x20]);
  EXPECT_FALSE(down[kS]);
}

TEST(LiveKeys, PauseAndKeyScriptsPassUnshaped) {
  // Pause's E1 1D 45 E1 9D C5 holds no Ctrl press.
  Start();
  platform::Poll();
  pt::InjectLiveScanCodes({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}));

  // A script's hold of a toggle is down for exactly its frames.
  Start();
  ASSERT_EQ(pt::LoadScript("wait 1\nhold S 3"), "");
  EXPECT_EQ(Loop({}, kS, 6), (std::vector<int>{0, 5, 5, 5, 0, 0}));
}

}  // namespace
