// The four programs as a user meets them: started from a terminal, in their
// real SDL2 windows on a private X server, driven by real key events of that
// server, their pictures read back from the server.
//
// A window run cannot be held to a frame number (a real key stays down for
// as many frames as the wall clock gives it), so each picture of a window
// run is compared where the scene stands still: the window's picture at
// rest must be, pixel for pixel, the headless capture of the same program
// after some number n of frames with the same key down (n >= 1 once the key
// has been held). The headless run is made once per test, with that key held
// for enough frames to cover every state the window run can reach. Every run
// ends on its key with status 0 and the terminal in the mode it was found in.
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_texts.h"
#include "reference.h"
#include "session.h"
#include "textscreen.h"
#include "window.h"
#include "xserver.h"

namespace realwin {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Generous: the suite runs on loaded two-core machines, and under the
// sanitizers.
constexpr milliseconds kStartTimeout{15000};
constexpr milliseconds kSteadyTimeout{10000};
constexpr milliseconds kExitTimeout{10000};
// How long a key is held in the window: about 17 frames at the window's 70
// frames a second (fewer on a slow machine).
constexpr milliseconds kHoldTime{250};
// Grabs in a row that must agree for a picture to count as still: with
// 30 ms or more between them, eight frames or more of a 70-frame window.
constexpr int kStillGrabs = 4;

std::vector<std::string> WindowOptions() {
  // 320 x 200 with square pixels: the window shows the frame at 1:1.
  return {"--data=" DATA_DIR, "--window=320x200", "--square-pixels"};
}

// The same with more options after them.
std::vector<std::string> WindowOptions(const std::vector<std::string>& more) {
  std::vector<std::string> options = WindowOptions();
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Calls probe every 10 ms until it gives true; false at the deadline.
bool WaitUntil(milliseconds timeout, const std::function<bool()>& probe) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (probe()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

class RealWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!x_.Start()) {
      if (x_.error().find("not installed") != std::string::npos) GTEST_SKIP() << x_.error();
      FAIL() << "no private X server: " << x_.error();
    }
    if (!x_.CanSendKeys()) GTEST_SKIP() << "no XTEST library for key events (apt-get install libxtst6)";
  }

  // Starts program on a terminal and keeps the terminal's mode as found.
  void Start(const char* program, std::vector<std::string> options = WindowOptions(),
             bool terminalInput = true, bool inputClosed = false) {
    session_.emplace(program, options, terminalInput, inputClosed);
    ASSERT_TRUE(session_->ok()) << "cannot start " << program;
    before_ = session_->Mode();
  }

  // For a text-mode wait: waits for the program's text, then types.
  void AnswerPrompt(const char* prompt, const char* typed, bool raw) {
    ASSERT_TRUE(session_->WaitForOutput(prompt, kStartTimeout))
        << "never printed \"" << prompt << "\"; it wrote: " << session_->output();
    // A wait that reads scan codes from the terminal has it in raw mode; the
    // mode at the end is then a real test of its restoring.
    if (raw) {
      ASSERT_FALSE(SameMode(before_, session_->Mode())) << "the terminal is not in raw mode";
    }
    // A person's time to react: the text is on the terminal a moment before
    // the program is past its wait for the keys to be released (it shows
    // the same text in its window meanwhile), and a key typed within that
    // moment is taken as one still down from before.
    std::this_thread::sleep_for(milliseconds(300));
    session_->Type(typed);
  }

  // Waits for the program's window, gives it the keyboard focus, and checks
  // that it shows the frame at 1:1.
  void WaitForWindow() {
    // A window that goes again before its size is read was made anew by
    // SDL; the next one is looked for.
    int w = 0, h = 0;
    WaitUntil(kStartTimeout, [&] {
      session_->Drain();
      window_ = x_.FindWindow(session_->pid());
      if (window_ != 0) x_.WindowSize(window_, &w, &h);
      return w != 0 || !session_->Running();
    });
    ASSERT_NE(w, 0) << "no window" << (session_->Running() ? "" : ", the program ended")
                    << "; it wrote: " << session_->output();
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    x_.Focus(window_);
  }

  // The program's window as it is now. SDL may make the window anew
  // while it sets up its renderer (another visual), so the window found
  // first can go; the new one is taken, and given the focus.
  unsigned long CurrentWindow() {
    unsigned long now = x_.FindWindow(session_->pid());
    if (now != 0 && now != window_) {
      window_ = now;
      x_.Focus(window_);
    }
    return window_;
  }
  Picture Grab() { return x_.Grab(CurrentWindow()); }
  bool KeysDown(const std::vector<std::string>& keys) {
    CurrentWindow();
    return x_.KeysDown(keys);
  }
  bool KeysUp(const std::vector<std::string>& keys) { return x_.KeysUp(keys); }

  // Waits for a picture that stands still in the window (the same in
  // several grabs in a row, some frames apart) and that accept takes. A
  // picture that keeps changing is never taken, however often it passes
  // through an accepted one; a still one that accept refuses (a program
  // held up for a moment on a loaded machine looks still) is waited past.
  // Returns the last still picture, and in *accepted whether accept took
  // it.
  Picture WaitSteady(milliseconds timeout, const std::function<bool(const Picture&)>& accept,
                     bool* accepted) {
    Picture last, still;
    int same = 0;
    *accepted = WaitUntil(timeout, [&] {
      session_->Drain();
      std::this_thread::sleep_for(milliseconds(30));
      Picture now = Grab();
      same = !now.empty() && now == last ? same + 1 : 0;
      last = std::move(now);
      if (same < kStillGrabs) return false;
      still = last;
      return accept(still);
    });
    return still;
  }

  void Hold(const std::vector<std::string>& keys, milliseconds time) {
    ASSERT_TRUE(KeysDown(keys));
    std::this_thread::sleep_for(time);
    ASSERT_TRUE(KeysUp(keys));
  }

  // Holds keys until the program has ended: status 0, and the terminal
  // in the mode it had before the program started.
  void EndWith(const std::vector<std::string>& keys) {
    ASSERT_TRUE(KeysDown(keys));
    int status = -1;
    bool exited = session_->WaitExit(kExitTimeout, &status);
    KeysUp(keys);
    ASSERT_TRUE(exited) << (session_->Running() ? "still running" : "ended by a signal")
                        << "; it wrote: " << session_->output();
    EXPECT_EQ(status, 0) << session_->output();
    termios after = session_->Mode();
    EXPECT_TRUE(SameMode(before_, after)) << DescribeModes(before_, after);
  }

  // Keeps the two pictures of a failed comparison as PNG files in the
  // test's folder, and names them for the failure message.
  std::string Keep(const char* what, const Picture& window, const Picture& headless) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "-" + what;
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    if (window.empty()) return " (no picture of the window: " + x_.error() + ")";
    SavePng(name + "-window.png", window);
    SavePng(name + "-headless.png", headless);
    return " (pictures kept as " + name + "-window.png and -headless.png)";
  }

  XServer x_;
  std::optional<Session> session_;
  termios before_{};
  unsigned long window_ = 0;
};

// ---------------------------------------------------------- scenes that stand still

// A program whose scene stands still while no key is down: the headless
// script reaches the first picture of the frame loop and then gives the key
// its frames, so that rest(n) = frame firstRest + restStep * n is the
// picture after n frames of the key.
struct StillScene {
  const char* name;
  const char* program;
  const char* prompt;  // the text-mode wait, if any, and what is typed there
  const char* typed;
  bool rawPrompt;      // that wait reads scan codes from the terminal
  const char* steadyKey;  // tapped until the picture stands still, if needed
  std::string script;
  int frames;
  int firstRest, restStep, restCount;
  std::vector<std::string> heldKeys;  // X key names
  // How long they are held, and the fewest frames that must have seen them
  // (a key that acts every frame while down moves the scene that often).
  milliseconds holdTime = kHoldTime;
  int minFrames = 1;
};

// For gtest's messages: the name, not the bytes.
void PrintTo(const StillScene& scene, std::ostream* os) { *os << scene.name; }

std::string Repeat(const std::string& lines, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += lines;
  return all;
}

const StillScene kStillScenes[] = {
    // The cloud turns one step a frame while "+" is down; 256 steps are a
    // whole turn, so every picture the window can show is among them.
    {"pointcloud", POINTCLOUD_EXE, nullptr, nullptr, false, nullptr,
     "wait 3\nhold KPPlus 256\n", 260, 4, 1, 256, {"KP_Add"}},
    // The viewer moves 5 a frame to the left and stops at -300 (60 frames).
    {"sprites3d", SPRITES3D_EXE, "Press any key.", " ", true, nullptr,
     "wait 10 polls\ntap Space\nwait 3\nhold Left 80\n", 84, 4, 1, 80, {"Left"}},
    // Ctrl switches the jitter, which keeps the picture moving, off: it is
    // tapped until the picture stands still (one tap, as Ctrl acts once per
    // press). Right moves the view 2 a frame, every frame it is held; within
    // a frame with Right down the colour image is one step ahead of the
    // heights, so the picture at rest after n such frames is the frame after
    // a tap, the taps covering a whole turn of 320.
    {"terrain", TERRAIN_EXE, "Demo->", "1\r", false, "Control_L",
     "line 1\nwait 2\nhold LCtrl 1\nwait 3\n" + Repeat("hold Right 1\nwait 1\n", 160), 326, 6, 2,
     160, {"Right"}, milliseconds(500), 15},
};

class StillSceneRun : public RealWindow, public testing::WithParamInterface<StillScene> {};

TEST_P(StillSceneRun, ShowsTheHeadlessPicturesBeforeAndAfterAHeldKeyAndEndsOnEscape) {
  const StillScene& scene = GetParam();
  Headless headless = RunHeadless(scene.program, DATA_DIR, scene.script, scene.frames, "all");
  ASSERT_TRUE(headless.ok) << headless.error;
  std::vector<Picture> rest;
  for (int n = 0; n <= scene.restCount; ++n) {
    rest.push_back(headless.frames[scene.firstRest + scene.restStep * n]);
    ASSERT_FALSE(rest.back().empty()) << "no capture of frame " << scene.firstRest + scene.restStep * n;
  }
  // The headless run itself: still before the key, moved by it.
  ASSERT_TRUE(headless.frames[scene.firstRest - 1] == rest[0]) << "not still before the key";
  ASSERT_FALSE(rest[1] == rest[0]) << "not moved by the key";

  Start(scene.program);
  if (scene.prompt != nullptr) {
    ASSERT_NO_FATAL_FAILURE(AnswerPrompt(scene.prompt, scene.typed, scene.rawPrompt));
  }
  ASSERT_NO_FATAL_FAILURE(WaitForWindow());

  bool accepted = false;
  auto isStart = [&](const Picture& p) { return p == rest[0]; };
  Picture start;
  if (scene.steadyKey == nullptr) {
    start = WaitSteady(kSteadyTimeout, isStart, &accepted);
  } else {
    // Taps of changing lengths, so that some tap spans an odd number of
    // frames whatever the frame time (slow under the sanitizers).
    const int lengths[] = {20, 35, 50, 75, 110};
    for (int tap = 0; tap < 25 && !accepted; ++tap) {
      ASSERT_NO_FATAL_FAILURE(Hold({scene.steadyKey}, milliseconds(lengths[tap % 5])));
      start = WaitSteady(milliseconds(500), isStart, &accepted);
    }
  }
  ASSERT_FALSE(start.empty()) << "the window's picture never stood still"
                               << Keep("unsteady", Grab(), rest[0]);
  ASSERT_TRUE(accepted) << "at the start: " << DescribeDifferences(start, rest[0], kWholeScreen)
                        << Keep("start", start, rest[0]);

  ASSERT_NO_FATAL_FAILURE(Hold(scene.heldKeys, scene.holdTime));
  int frames = 0;
  Picture moved = WaitSteady(kSteadyTimeout, [&](const Picture& p) {
    for (int n = 1; n <= scene.restCount; ++n) {
      if (p == rest[n] && rest[n] != rest[0]) {
        frames = n;
        return true;
      }
    }
    return false;
  }, &accepted);
  ASSERT_FALSE(moved.empty()) << "the window's picture never stood still after the key"
                               << Keep("unsteady", Grab(), rest[0]);
  EXPECT_TRUE(accepted) << "after the key the window shows no picture of the headless run with "
                           "the key held for 1 to "
                        << scene.restCount << " frames; against the start picture "
                        << DescribeDifferences(moved, rest[0], kWholeScreen)
                        << Keep("moved", moved, rest[0]);
  RecordProperty("frames_held", frames);
  EXPECT_GE(frames, scene.minFrames) << "held " << scene.holdTime.count() << " ms";

  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, StillSceneRun, testing::ValuesIn(kStillScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- terrain's toggles

// terrain's scene 1 with the jitter off, at rest, then S and Tab: the
// pictures with the statistics off and on, and of display modes 1 to 5.
class TerrainToggles : public RealWindow {
 protected:
  void SetUp() override {
    RealWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Headless h = RunHeadless(TERRAIN_EXE, DATA_DIR,
                             "line 1\nwait 2\nhold LCtrl 1\nwait 3\nhold S 1\nwait 3\n" +
                                 Repeat("hold Tab 1\nwait 3\n", 4),
                             26, "6,10,14,18,22,26");
    ASSERT_TRUE(h.ok) << h.error;
    statsOff_ = h.frames[6];
    statsOn_ = h.frames[10];
    modes_ = {h.frames[10], h.frames[14], h.frames[18], h.frames[22], h.frames[26]};
    for (const Picture& p : modes_) ASSERT_FALSE(p.empty());
    ASSERT_FALSE(statsOff_ == statsOn_);
    for (size_t a = 0; a < modes_.size(); ++a) {
      for (size_t b = a + 1; b < modes_.size(); ++b) ASSERT_FALSE(modes_[a] == modes_[b]) << a << " " << b;
    }
  }

  // Scene 1 in the window, Ctrl tapped until the jitter is off.
  void StartAtRest(const std::vector<std::string>& extra) {
    Start(TERRAIN_EXE, WindowOptions(extra));
    ASSERT_NO_FATAL_FAILURE(AnswerPrompt("Demo->", "1\r", false));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow());
    bool accepted = false;
    const int lengths[] = {20, 35, 50, 75, 110};
    for (int tap = 0; tap < 25 && !accepted; ++tap) {
      ASSERT_NO_FATAL_FAILURE(Hold({"Control_L"}, milliseconds(lengths[tap % 5])));
      WaitSteady(milliseconds(500), [&](const Picture& p) { return p == statsOff_; }, &accepted);
    }
    ASSERT_TRUE(accepted) << "the jitter never went off" << Keep("rest", Grab(), statsOff_);
  }

  // Which of the known pictures p is, for messages.
  std::string Name(const Picture& p) const {
    for (size_t m = 0; m < modes_.size(); ++m) {
      if (p == modes_[m]) return "display mode " + std::to_string(m + 1) + " with statistics";
    }
    if (p == statsOff_) return "display mode 1 without statistics";
    return "no picture of the headless run";
  }

  Picture statsOff_, statsOn_;
  std::vector<Picture> modes_;  // with the statistics on
};

// Escape pressed and let go at once (both events in one pump, between two
// frames' key reads, as `xdotool key Escape` sends them) still ends the
// frame loop: the release waits for a frame to see the press.
TEST_F(TerrainToggles, AQuickTapOfEscapeEndsTheFrameLoop) {
  ASSERT_NO_FATAL_FAILURE(StartAtRest({}));
  ASSERT_TRUE(KeysDown({"Escape"}));
  ASSERT_TRUE(KeysUp({"Escape"}));
  int status = -1;
  ASSERT_TRUE(session_->WaitExit(kExitTimeout, &status))
      << (session_->Running() ? "still running" : "ended by a signal") << "; it wrote: " << session_->output();
  EXPECT_EQ(status, 0) << session_->output();
}

// A press of S or Tab, however short or long, flips the statistics or
// advances the display mode exactly once: ten taps of each length, each
// held against the picture it must lead to.
TEST_F(TerrainToggles, EachTapOfSOrTabActsExactlyOnce) {
  ASSERT_NO_FATAL_FAILURE(StartAtRest({}));
  struct Case {
    const char* key;
    int ms;
  } cases[] = {{"s", 30}, {"s", 100}, {"s", 300}, {"Tab", 30}, {"Tab", 100}, {"Tab", 300}};
  bool stats = false;
  size_t mode = 0;
  for (const Case& c : cases) {
    int once = 0;
    std::string firstWrong;
    for (int tap = 0; tap < 10; ++tap) {
      ASSERT_NO_FATAL_FAILURE(Hold({c.key}, milliseconds(c.ms)));
      if (c.key[0] == 's') {
        stats = !stats;
      } else {
        mode = (mode + 1) % modes_.size();
      }
      const Picture& want = c.key[0] == 's' ? (stats ? statsOn_ : statsOff_) : modes_[mode];
      bool accepted = false;
      Picture got = WaitSteady(milliseconds(3000), [&](const Picture& p) { return p == want; }, &accepted);
      if (accepted) {
        ++once;
      } else if (firstWrong.empty()) {
        firstWrong = "tap " + std::to_string(tap + 1) + " shows " + Name(got);
        // Follow the program, so that one wrong tap counts once.
        for (size_t m = 0; m < modes_.size(); ++m) {
          if (got == modes_[m]) mode = m;
        }
        if (got == statsOff_) stats = false;
      }
    }
    EXPECT_EQ(once, 10) << c.key << " held " << c.ms << " ms: " << once << " of 10 taps acted once; "
                        << firstWrong;
    // Before the Tab cases the statistics must be on, as the modes were
    // captured with them: the S cases end with an even number of taps
    // each, so one more tap sets them.
    if (c.key[0] == 's' && c.ms == 300) {
      ASSERT_NO_FATAL_FAILURE(Hold({"s"}, milliseconds(50)));
      stats = true;
      bool accepted = false;
      WaitSteady(milliseconds(3000), [&](const Picture& p) { return p == statsOn_; }, &accepted);
      ASSERT_TRUE(accepted) << "the statistics did not come on";
    }
  }
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
}

// A toggle held down acts again at the keyboard's own repeat rate, as a
// typed key repeats (the X server's default: after 660 ms, 25 a second):
// S held for two seconds flips the statistics once at first, then on and
// off by turns.
TEST_F(TerrainToggles, AHeldToggleRepeatsAtTheKeyboardsRate) {
  ASSERT_NO_FATAL_FAILURE(StartAtRest({}));
  ASSERT_TRUE(KeysDown({"s"}));
  const auto start = Clock::now();
  int early = 0, late = 0;  // changes between the two pictures
  int last = -1;            // 0 off, 1 on
  WaitUntil(milliseconds(2000), [&] {
    Picture p = Grab();
    int now = p == statsOn_ ? 1 : p == statsOff_ ? 0 : -1;
    if (now >= 0 && last >= 0 && now != last) {
      (Clock::now() - start < milliseconds(500) ? early : late) += 1;
    }
    if (now >= 0) last = now;
    return false;
  });
  ASSERT_TRUE(KeysUp({"s"}));
  EXPECT_LE(early, 1) << "the press acted more than once before the keyboard repeats";
  EXPECT_GE(late, 2) << "no repeats while S was held";
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
}

// --keys=held: the programs' own way, a toggle flips every frame while its
// key is down, so while S is held the window shows the statistics on and
// off by turns.
TEST_F(TerrainToggles, HeldKeysFlipEveryFrameWhileTheKeyIsDown) {
  ASSERT_NO_FATAL_FAILURE(StartAtRest({"--keys=held"}));
  ASSERT_TRUE(KeysDown({"s"}));
  bool on = false, off = false;
  WaitUntil(milliseconds(400), [&] {
    Picture p = Grab();
    on = on || p == statsOn_;
    off = off || p == statsOff_;
    return false;
  });
  ASSERT_TRUE(KeysUp({"s"}));
  EXPECT_TRUE(on && off) << "while S was held the window showed the statistics "
                         << (on ? "on" : off ? "off" : "in neither state") << " only";
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
}

// ---------------------------------------------------------- the window's own keys

// pointcloud stands still without keys: the picture after its first
// frames, in the window at 1:1 and, fullscreen, enlarged.
class WindowKeys : public RealWindow {
 protected:
  void SetUp() override {
    RealWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Headless h = RunHeadless(POINTCLOUD_EXE, DATA_DIR, "wait 3\n", 4, "4");
    ASSERT_TRUE(h.ok) << h.error;
    rest_ = h.frames[4];
    ASSERT_FALSE(rest_.empty());
  }
  Picture rest_;
};

// F12 in two runs in one folder: two files, the second under the next
// number, each path named on the terminal as it is.
TEST_F(WindowKeys, F12InTwoRunsInOneFolderLeavesTwoScreenshots) {
  char name[] = "/tmp/realwin-shots-XXXXXX";
  const std::string folder = mkdtemp(name);
  for (int run = 1; run <= 2; ++run) {
    Start(POINTCLOUD_EXE, WindowOptions({"--capture-dir=" + folder}));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow());
    bool accepted = false;
    WaitSteady(kSteadyTimeout, [&](const Picture& p) { return p == rest_; }, &accepted);
    ASSERT_TRUE(accepted);
    ASSERT_NO_FATAL_FAILURE(Hold({"F12"}, milliseconds(50)));
    char file[64];
    std::snprintf(file, sizeof file, "/screenshot-%03d.png", run);
    EXPECT_TRUE(session_->WaitForOutput("pointcloud: saved " + folder + file + "\r\n", kSteadyTimeout))
        << session_->output();
    ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"screenshot-001.png", "screenshot-002.png"}));
  EXPECT_TRUE(ReadCapture(folder + "/screenshot-002.png") == rest_);
  std::filesystem::remove_all(folder);
}

// How far picture p, which fills a window of its size, shows frame as the
// window lays it out: the largest 8:5 rectangle, centred, black around it.
// Inside, each window pixel stands for the frame pixel under it; where that
// pixel and its eight neighbours have one colour, the smoothing cannot
// change it, so the window must show exactly that colour there. Returns
// the number of pixels that differ, and in *checked how many were held to
// a colour.
int LaidOutDifferences(const Picture& p, const Picture& frame, int* checked) {
  int w = p.width, h = p.width * 5 / 8;
  if (h > p.height) {
    h = p.height;
    w = p.height * 8 / 5;
  }
  const int x0 = (p.width - w) / 2, y0 = (p.height - h) / 2;
  int wrong = 0;
  *checked = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint32_t want = 0;
      if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) {
        const int fx = (x - x0) * 320 / w, fy = (y - y0) * 200 / h;
        want = frame.at(fx, fy);
        bool uniform = true;
        for (int dy = -1; dy <= 1 && uniform; ++dy) {
          for (int dx = -1; dx <= 1 && uniform; ++dx) {
            const int nx = std::clamp(fx + dx, 0, 319), ny = std::clamp(fy + dy, 0, 199);
            uniform = frame.at(nx, ny) == want;
          }
        }
        if (!uniform) continue;
      }
      ++*checked;
      if (p.at(x, y) != want) ++wrong;
    }
  }
  return wrong;
}

// F11 on a bare X server, with no window manager: the window covers the
// screen and shows the whole picture, laid out for the window's real size;
// F11 again gives the 320 x 200 window back.
TEST_F(WindowKeys, F11WithoutAWindowManagerShowsTheWholePicture) {
  Start(POINTCLOUD_EXE);
  ASSERT_NO_FATAL_FAILURE(WaitForWindow());
  bool accepted = false;
  WaitSteady(kSteadyTimeout, [&](const Picture& p) { return p == rest_; }, &accepted);
  ASSERT_TRUE(accepted);
  ASSERT_NO_FATAL_FAILURE(Hold({"F11"}, milliseconds(50)));
  int w = 0, h = 0;
  WaitUntil(kSteadyTimeout, [&] {
    x_.WindowSize(CurrentWindow(), &w, &h);
    return w == 1024 && h == 768;
  });
  ASSERT_EQ(w, 1024) << "the window does not cover the screen";
  ASSERT_EQ(h, 768) << "the window does not cover the screen";
  int wrong = 0, checked = 0;
  Picture full = WaitSteady(kSteadyTimeout, [&](const Picture& p) {
    if (p.width != w || p.height != h) return false;
    wrong = LaidOutDifferences(p, rest_, &checked);
    return wrong == 0;
  }, &accepted);
  EXPECT_TRUE(accepted) << wrong << " of " << checked << " pixels differ from the picture laid out for "
                        << w << " x " << h << Keep("fullscreen", full, rest_);
  EXPECT_GT(checked, w * h / 4);
  ASSERT_NO_FATAL_FAILURE(Hold({"F11"}, milliseconds(50)));
  WaitUntil(kSteadyTimeout, [&] {
    x_.WindowSize(CurrentWindow(), &w, &h);
    return w == 320 && h == 200;
  });
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  WaitSteady(kSteadyTimeout, [&](const Picture& p) { return p == rest_; }, &accepted);
  EXPECT_TRUE(accepted) << "back in the window";
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
}

// ---------------------------------------------------------- shapefind

// shapefind draws straight to the screen and makes a frame event only at
// each step of its fades and at the pause after each search: frames 1 to 51
// are the fade-in, 52 the pause after the first search, whose match mark is
// then on the screen. While the second search runs the window shows that
// picture with the next template over the top-left corner and the block-size
// indicator over the template.
class ShapefindRun : public RealWindow {
 protected:
  static constexpr int kFadeInEnd = 51;
  static constexpr int kFirstPause = 52;

  void SetUp() override {
    RealWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<Rect> sprites = SpriteBoxes(DATA_DIR "/cany77.vsp");
    ASSERT_GE(sprites.size(), 4u);
    // The first two templates (sheet entries 2 and 3) stand at the corner.
    corner_ = {0, 0, std::max(sprites[2].x1, sprites[3].x1), std::max(sprites[2].y1, sprites[3].y1)};
  }

  // The part of the screen the second search leaves as the first left it.
  Rect SearchArea() const { return {0, 11, 319, 199}; }

  // The block-size indicator: its box (14, 0)-(21, 7), then the block's own
  // (14, 0)-(14 + width, height) over it, in another colour. With the width
  // at 10 the block's box also covers x 22 to 24 of rows 0 to 5; elsewhere
  // those pixels show the template, which differs between the searches.
  static constexpr Rect kIndicator{14, 0, 21, 7};
  static constexpr Rect kWideIndicator{22, 0, 24, 5};

  void StartToTheBanner() {
    Start(SHAPEFIND_EXE);
    ASSERT_NO_FATAL_FAILURE(AnswerPrompt("press esc to leave the program", "a", true));
    ASSERT_NO_FATAL_FAILURE(WaitForWindow());
  }

  // Waits until the window shows the picture of the second search: want
  // (the pause after the first) in the search area, and in the indicator,
  // and in extra when given; false with the last difference in *why.
  bool WaitForSecondSearch(const Picture& want, Rect extra, std::string* why) {
    Picture now;
    bool seen = WaitUntil(2 * kSteadyTimeout, [&] {
      session_->Drain();
      now = Grab();
      return !now.empty() && Differences(now, want, SearchArea(), corner_) == 0 &&
             Differences(now, want, kIndicator) == 0 && Differences(now, want, extra) == 0;
    });
    if (!seen && now.empty()) *why = "no picture of the window: " + x_.error();
    if (!seen && !now.empty()) {
      *why = "in the search area: " + DescribeDifferences(now, want, SearchArea(), corner_) +
             "; in the indicator: " + DescribeDifferences(now, want, kIndicator) +
             "; beside it: " + DescribeDifferences(now, want, extra) + Keep("search", now, want);
    }
    return seen;
  }

  Rect corner_;
};

TEST_F(ShapefindRun, MarksTheFirstMatchAsHeadlessAndEndsOnEscapeDuringTheNextSearch) {
  Headless headless = RunHeadless(SHAPEFIND_EXE, DATA_DIR, "tap A\n", kFirstPause, "all");
  ASSERT_TRUE(headless.ok) << headless.error;
  ASSERT_NO_FATAL_FAILURE(StartToTheBanner());
  std::string why;
  EXPECT_TRUE(WaitForSecondSearch(headless.frames[kFirstPause], {}, &why)) << why;
  // The second search is under way: Escape stops it, fades out and ends.
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
}

// A tap with no time between press and release (as `xdotool key` sends):
// the search it interrupts stops, and after the 10 ms pause the program
// still sees Escape down and ends, every time, as it does for a person's
// press of 30 ms or more.
TEST_F(ShapefindRun, AZeroLengthTapOfEscapeDuringASearchEndsTheProgramEveryTime) {
  Headless headless = RunHeadless(SHAPEFIND_EXE, DATA_DIR, "tap A\n", kFirstPause, "all");
  ASSERT_TRUE(headless.ok) << headless.error;
  for (int run = 1; run <= 10; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_NO_FATAL_FAILURE(StartToTheBanner());
    std::string why;
    ASSERT_TRUE(WaitForSecondSearch(headless.frames[kFirstPause], {}, &why)) << why;
    ASSERT_TRUE(KeysDown({"Escape"}));
    ASSERT_TRUE(KeysUp({"Escape"}));
    int status = -1;
    ASSERT_TRUE(session_->WaitExit(kExitTimeout, &status))
        << (session_->Running() ? "still running" : "ended by a signal") << "; it wrote: " << session_->output();
    EXPECT_EQ(status, 0) << session_->output();
  }
}

TEST_F(ShapefindRun, WidensTheBlockWhileRightShiftAndPlusAreHeldAndEndsOnSpace) {
  // Held from frame 40 of the fade-in, the keys are down for the whole of
  // the first search.
  Headless widened = RunHeadless(SHAPEFIND_EXE, DATA_DIR,
                                 "tap A\nwait 40\npress RShift\npress KPPlus\nwait 20\n",
                                 kFirstPause, "all");
  ASSERT_TRUE(widened.ok) << widened.error;
  Headless plain = RunHeadless(SHAPEFIND_EXE, DATA_DIR, "tap A\n", kFirstPause, "all");
  ASSERT_TRUE(plain.ok) << plain.error;
  ASSERT_NE(Differences(widened.frames[kFirstPause], plain.frames[kFirstPause], kIndicator), 0);

  // The keys must be down before the first search begins: the window still
  // shows a step of the fade-in (frame 49 at the latest, so that at least
  // two more retraces, each of which looks at the window's events, come
  // before the search). The fade-in lasts 0.73 s from the window's
  // appearance; on a loaded machine finding the window can take longer.
  // That is the test's own timing, not a check of the program: such a run
  // is ended with Space and started again, up to three times.
  bool inTime = false;
  for (int attempt = 0; attempt < 3 && !inTime; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(StartToTheBanner());
    ASSERT_TRUE(KeysDown({"Shift_R", "KP_Add"}));
    Picture now = Grab();
    int step = 0;
    for (int f = 1; f < kFadeInEnd - 1 && step == 0; ++f) {
      if (Differences(now, widened.frames[f], SearchArea()) == 0) step = f;
    }
    bool black = !now.empty() && std::all_of(now.rgb.begin(), now.rgb.end(), [](uint32_t c) { return c == 0; });
    // The window opens on the text screen (grey on black, smoothed to the
    // window's size), which it may still show: the graphics, and so the
    // search, have not begun.
    bool text = !now.empty() && std::all_of(now.rgb.begin(), now.rgb.end(), [](uint32_t c) {
      return (c >> 16 & 0xFF) == (c >> 8 & 0xFF) && (c >> 8 & 0xFF) == (c & 0xFF);
    });
    inTime = step != 0 || black || text;
    if (!inTime) {
      ASSERT_TRUE(KeysUp({"Shift_R", "KP_Add"}));
      ASSERT_NO_FATAL_FAILURE(EndWith({"space"}));
    }
  }
  if (!inTime) {
    GTEST_SKIP() << "three times the keys went down after the fade-in was over: the machine is too slow for this test";
  }

  std::string why;
  bool seen = WaitForSecondSearch(widened.frames[kFirstPause], kWideIndicator, &why);
  ASSERT_TRUE(KeysUp({"Shift_R", "KP_Add"}));
  EXPECT_TRUE(seen) << why;
  // Space, tested after each search, ends the program at once.
  ASSERT_NO_FATAL_FAILURE(EndWith({"space"}));
}

// ------------------------------------------------ the window alone, from the first line

// The text screen the window shows: text written to a fresh screen, drawn
// through the font and the text palette, with the cursor shown or not.
Picture TextPicture(const std::string& text, bool cursor) {
  namespace ts = platform::textscreen;
  ts::Screen screen;
  screen.Write(text);
  std::vector<uint8_t> indices(ts::kWidth * ts::kHeight);
  screen.Render(cursor, indices.data());
  Picture p;
  p.width = ts::kWidth;
  p.height = ts::kHeight;
  for (uint8_t i : indices) {
    const uint8_t* c = &ts::kPalette[i * 3];
    p.rgb.push_back(uint32_t(platform::window::DacTo8(c[0])) << 16 |
                    uint32_t(platform::window::DacTo8(c[1])) << 8 | platform::window::DacTo8(c[2]));
  }
  return p;
}

// Whether a picture holds a colour the text palette does not: graphics.
bool ShowsGraphics(const Picture& p) {
  std::vector<uint32_t> text;
  for (int i = 0; i < 16; ++i) {
    const uint8_t* c = &platform::textscreen::kPalette[i * 3];
    text.push_back(uint32_t(platform::window::DacTo8(c[0])) << 16 |
                   uint32_t(platform::window::DacTo8(c[1])) << 8 | platform::window::DacTo8(c[2]));
  }
  return std::any_of(p.rgb.begin(), p.rgb.end(), [&](uint32_t c) {
    return std::find(text.begin(), text.end(), c) == text.end();
  });
}

struct WindowAlone {
  const char* name;
  const char* program;
  const char* prompt;               // the last text before the wait
  std::string screen;               // the text screen at the wait
  std::vector<std::string> typed;   // X key names, pressed and released one by one
  const char* transcript;           // standard output afterwards holds this
  bool inputClosed = false;         // standard input closed rather than /dev/null
};

void PrintTo(const WindowAlone& w, std::ostream* os) { *os << w.name; }

const WindowAlone kWindowAlone[] = {
    {"terrain", TERRAIN_EXE, "Demo->",
     program_texts::kTerrainMenu,
     // A 4 taken back with Backspace: the scene read is 1.
     {"4", "BackSpace", "1", "Return"}, "Demo->1"},
    {"sprites3d", SPRITES3D_EXE, "Press any key.", program_texts::kSprites3dKeys,
     {"space"}, "Press any key."},
    {"shapefind", SHAPEFIND_EXE, "leave the program",
     "Welcome to the worlds fastest jigsaw puzzle solver.\n"
     "Shape recognition program demo\n"
     "By Tamberlin\n"
     "press space to search for another object\n"
     "press esc to leave the program\n",
     {"space"}, "leave the program"},
    // Standard input closed: the connection to the X server must not take
    // its number, or the console would read the server's bytes as typed.
    {"terrainInputClosed", TERRAIN_EXE, "Demo->", program_texts::kTerrainMenu, {"4", "BackSpace", "1", "Return"},
     "Demo->1", true},
};

class WindowAloneRun : public RealWindow, public testing::WithParamInterface<WindowAlone> {};

// Started with no terminal to type on (standard input /dev/null): the
// window shows the text screen from the start, takes the answer typed into
// it with real key events, shows the graphics in the same window, and the
// program ends on Escape with status 0 and its window gone.
TEST_P(WindowAloneRun, IsAnsweredInTheWindowAndShowsItsGraphicsThere) {
  const WindowAlone& w = GetParam();
  // 640 x 400 with square pixels: the text screen at 1:1.
  Start(w.program, {"--data=" DATA_DIR, "--window=640x400", "--square-pixels"}, false, w.inputClosed);
  ASSERT_TRUE(session_->WaitForOutput(w.prompt, kStartTimeout)) << session_->output();
  int width = 0, height = 0;
  ASSERT_TRUE(WaitUntil(kStartTimeout, [&] {
    window_ = x_.FindWindow(session_->pid());
    if (window_ != 0) x_.WindowSize(window_, &width, &height);
    return width != 0 || !session_->Running();
  })) << "no window; it wrote: " << session_->output();
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 400);
  x_.Focus(window_);
  const Picture shown = TextPicture(w.screen, true), hidden = TextPicture(w.screen, false);
  Picture last;
  bool textShown = WaitUntil(kSteadyTimeout, [&] {
    last = Grab();
    return last == shown || last == hidden;
  });
  ASSERT_TRUE(textShown) << "the window does not show the text screen: "
                         << DescribeDifferences(last, shown, {0, 0, 640, 400})
                         << Keep("text", last, shown);
  // The cursor blinks: both of its pictures come by.
  bool blinked = WaitUntil(milliseconds(2000), [&] { return Grab() == (last == shown ? hidden : shown); });
  EXPECT_TRUE(blinked) << "the cursor does not blink";
  const unsigned long textWindow = window_;
  for (const std::string& key : w.typed) {
    ASSERT_NO_FATAL_FAILURE(Hold({key}, milliseconds(60)));
    std::this_thread::sleep_for(milliseconds(60));
  }
  bool graphics = WaitUntil(kStartTimeout, [&] {
    session_->Drain();
    last = Grab();
    return ShowsGraphics(last);
  });
  ASSERT_TRUE(graphics) << "no graphics in the window; it wrote: " << session_->output()
                        << Keep("graphics", last, shown);
  EXPECT_EQ(CurrentWindow(), textWindow) << "the graphics came in another window";
  EXPECT_NE(session_->output().find(w.transcript), std::string::npos) << session_->output();
  ASSERT_NO_FATAL_FAILURE(EndWith({"Escape"}));
  EXPECT_EQ(x_.FindWindow(session_->pid()), 0u) << "the window outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowAloneRun, testing::ValuesIn(kWindowAlone),
                         [](const auto& info) { return std::string(info.param.name); });

// Every way terrain can end at its prompt, with the window showing the
// text screen: the terminal is as it was found and the window is gone.
struct PromptEnd {
  const char* name;
  const char* typed;  // typed on the terminal, or null
  int signal;         // sent to the program, or 0
  int status;
};

void PrintTo(const PromptEnd& e, std::ostream* os) { *os << e.name; }

const PromptEnd kPromptEnds[] = {
    {"NotANumber", "x\r", 0, 106},  // the run-time error of a bad number
    {"CtrlC", "\x03", 0, 130},
    {"Sigterm", nullptr, SIGTERM, 143},
};

class PromptEndRun : public RealWindow, public testing::WithParamInterface<PromptEnd> {};

TEST_P(PromptEndRun, RestoresTheTerminalAndClosesTheWindow) {
  const PromptEnd& e = GetParam();
  Start(TERRAIN_EXE, {"--data=" DATA_DIR, "--window=640x400", "--square-pixels"});
  ASSERT_TRUE(session_->WaitForOutput("Demo->", kStartTimeout)) << session_->output();
  ASSERT_TRUE(WaitUntil(kStartTimeout, [&] { return x_.FindWindow(session_->pid()) != 0; }))
      << "no window at the prompt";
  if (e.typed != nullptr) session_->Type(e.typed);
  if (e.signal != 0) kill(session_->pid(), e.signal);
  int status = -1;
  ASSERT_TRUE(session_->WaitExit(kExitTimeout, &status)) << session_->output();
  EXPECT_EQ(status, e.status) << session_->output();
  termios after = session_->Mode();
  EXPECT_TRUE(SameMode(before_, after)) << DescribeModes(before_, after);
  EXPECT_EQ(x_.FindWindow(session_->pid()), 0u) << "the window outlived the program";
}

INSTANTIATE_TEST_SUITE_P(Ends, PromptEndRun, testing::ValuesIn(kPromptEnds),
                         [](const auto& info) { return std::string(info.param.name); });

// Started with no terminal at all (as from a desktop entry: standard input
// /dev/null, its messages to a file), terrain given a bad number ends with
// a run-time error: the window shows the error's line on the text screen,
// as the DOS machine left it, and stays until a key, then the program ends
// with the error's status. (With a terminal it closes at once: above.)
TEST_F(RealWindow, ARunTimeErrorWithoutATerminalStaysOnTheWindowUntilAKey) {
  const std::string log = testing::TempDir() + "/runerror-" + std::to_string(getpid()) + ".log";
  Start("/bin/sh",
        {"-c", "exec \"$0\" \"$@\" </dev/null >'" + log + "' 2>&1", TERRAIN_EXE, "--data=" DATA_DIR,
         "--window=640x400", "--square-pixels"},
        false);
  int width = 0, height = 0;
  ASSERT_TRUE(WaitUntil(kStartTimeout, [&] {
    window_ = x_.FindWindow(session_->pid());
    if (window_ != 0) x_.WindowSize(window_, &width, &height);
    return width != 0 || !session_->Running();
  })) << "no window";
  x_.Focus(window_);
  const std::string prompt = program_texts::kTerrainMenu;
  ASSERT_TRUE(WaitUntil(kSteadyTimeout, [&] {
    const Picture now = Grab();
    return now == TextPicture(prompt, true) || now == TextPicture(prompt, false);
  })) << "the window does not show the prompt";
  for (const char* key : {"a", "b", "c", "Return"}) {
    ASSERT_NO_FATAL_FAILURE(Hold({key}, milliseconds(60)));
    std::this_thread::sleep_for(milliseconds(60));
  }
  const std::string ended = prompt + "abc\nRuntime error 106\n";
  Picture last;
  const bool shown = WaitUntil(kSteadyTimeout, [&] {
    last = Grab();
    return last == TextPicture(ended, true) || last == TextPicture(ended, false);
  });
  EXPECT_TRUE(shown) << "the window does not show the error: "
                     << DescribeDifferences(last, TextPicture(ended, true), {0, 0, 640, 400})
                     << Keep("error", last, TextPicture(ended, true));
  std::this_thread::sleep_for(milliseconds(500));
  ASSERT_TRUE(session_->Running()) << "the window did not wait for a key";
  ASSERT_NE(x_.FindWindow(session_->pid()), 0u);
  ASSERT_NO_FATAL_FAILURE(Hold({"space"}, milliseconds(60)));
  int status = -1;
  ASSERT_TRUE(session_->WaitExit(kExitTimeout, &status));
  EXPECT_EQ(status, 106);
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Runtime error 106\n"), std::string::npos) << text;
  std::remove(log.c_str());
}

}  // namespace
}  // namespace realwin
