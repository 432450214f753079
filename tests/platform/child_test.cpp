// Whole runs of the probe program: how every end leaves the terminal, the
// options, the replay clock and its captures, the no-input stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "child.h"
#include "png_read.h"
#include "window.h"

namespace {

namespace fs = std::filesystem;

// Runs the probe as a real process and compares its exit status, output and files with what is
// expected. The terminal tests go through OnTerminal: they wait for ready, type or send a signal,
// then call Wait. The others use Run with pipes, and put key scripts, data and captures in a
// TempDir. The status tells the kind of end: 0 for a finished run, 1 for no display, 2 for a
// mistake in the options, 3 for a wait that nothing can end, 106 and 203 for runtime errors.
const std::string kNoInput =
    "probe: waiting for a key, but no more input can arrive (no window, no terminal, script "
    "finished)\n";

// The process id and a serial number make the name, so two objects, or two test processes at once,
// get different folders. The folder goes with the object, even when a failed ASSERT leaves the
// test early.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    path_ = fs::temp_directory_path() /
            ("platform-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // Gives a plain string, and / binds tighter than +, so "--script=" + dir / "a" joins the path
  // first and then puts the option before it.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return *this / name;
  }

 private:
  fs::path path_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------- terminal

struct TerminalEnd {
  const char* name;
  const char* variant;
  std::string typed;  // typed after "ready"; empty: a signal is sent
  // 0 sends none: the heap and abort cases end by themselves.
  int sig;
  bool exited;
  int status;
  const char* err;  // expected on standard error
};

void PrintTo(const TerminalEnd& c, std::ostream* os) { *os << c.name; }

class TerminalEnds : public ::testing::TestWithParam<TerminalEnd> {};

TEST_P(TerminalEnds, RunTheExitProceduresAndRestoreTheTerminal) {
  const TerminalEnd& c = GetParam();
  probe::OnTerminal child(c.variant, {"--headless"});
  termios before = child.Mode();
  ASSERT_TRUE(child.WaitFor("ready")) << child.Output();
  if (std::string(c.variant) == "wait") {
    // The handler is attached in text mode: the terminal is in raw mode.
    ASSERT_TRUE(child.WaitFor("ready"));
    termios during = child.Mode();
    // Line input and echo are off, but ISIG must stay on: it is what makes the terminal turn \x03
    // into SIGINT and \x1c into SIGQUIT, which the Ctrl cases of this variant need.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);
  }
  if (!c.typed.empty()) child.Type(c.typed);
  if (c.sig != 0) child.Signal(c.sig);
  probe::Result r = child.Wait();
  EXPECT_EQ(r.exited, c.exited);
  EXPECT_EQ(r.status, c.status);
  // Asked of the signal deaths too, although the exit procedure's line is not. Mode still answers
  // after the child's end because OnTerminal keeps its own handle on the terminal.
  EXPECT_TRUE(probe::SameMode(child.Mode(), before)) << "terminal mode not restored";
  if (c.exited) {
    EXPECT_TRUE(Has(r.out, "exit procedure ran")) << r.out;
  }
  EXPECT_TRUE(Has(r.err, c.err)) << r.err;
}

// 130 is 128 + 2 for SIGINT and 143 is 128 + 15 for SIGTERM: there the probe catches the signal
// and exits by itself, so exited is true. In the last two cases the signal itself ends it, and
// status is the bare signal number.
INSTANTIATE_TEST_SUITE_P(
    Probe, TerminalEnds,
    ::testing::Values(
        TerminalEnd{"HeapOverflowDeepInside", "heap", "", 0, true, 203, "Runtime error 203\n"},
        TerminalEnd{"InvalidNumber", "readint", "abc\n", 0, true, 106, "Runtime error 106\n"},
        TerminalEnd{"CtrlCInAKeyWait", "wait", "\x03", 0, true, 130, ""},
        TerminalEnd{"CtrlCInAConsoleRead", "plain", "\x03", 0, true, 130, ""},
        TerminalEnd{"Sigterm", "wait", "", SIGTERM, true, 143, ""},
        TerminalEnd{"FatalSignal", "abort", "", 0, false, SIGABRT, ""},
        TerminalEnd{"CtrlBackslash", "wait", "\x1c", 0, false, SIGQUIT, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal sends characters and no releases, so the probe has to supply the break, which is the
// make with bit 7 set: x gives 2D, then AD. The arrow has E0 before both. The lone \x1b must come
// through as Esc, though it also begins the arrow's sequence.
TEST(TerminalKeys, TypedKeysArriveAsMakeThenBreak) {
  struct Case {
    std::string typed;
    std::string bytes;
  } cases[] = {
      {"x", "byte 2D\r\nbyte AD\r\n"},
      {"\x1b[A", "byte E0\r\nbyte 48\r\nbyte E0\r\nbyte C8\r\n"},
      {"\r", "byte 1C\r\nbyte 9C\r\n"},
      {"\x1b", "byte 01\r\nbyte 81\r\n"},
  };
  for (const Case& c : cases) {
    probe::OnTerminal child("wait", {"--headless"});
    ASSERT_TRUE(child.WaitFor("ready"));
    child.Type(c.typed);
    probe::Result r = child.Wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Has(r.out, "ready\r\n" + c.bytes + "done")) << r.out;
  }
}

TEST(TerminalConsole, ReadsNumbersInLineMode) {
  probe::OnTerminal child("readint", {"--headless"});
  termios before = child.Mode();
  ASSERT_TRUE(child.WaitFor("ready"));
  child.Type("  262\n");
  // An echo of the typed line would hold 262 but not "read 262", so this waits for the probe's
  // answer.
  ASSERT_TRUE(child.WaitFor("read 262"));
  child.Type("\n-1\n");
  probe::Result r = child.Wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "read -1")) << r.out;
  EXPECT_TRUE(probe::SameMode(child.Mode(), before));
}

// The rest of a line after a number and a blank is dropped, blank lines are skipped, and an input
// that has ended reads as 0. A letter joined to the digits, as in 12x, is error 106, and so is
// 70000, which 16 bits cannot hold.
TEST(PipedConsole, ReadsNumbersFromStandardInput) {
  struct Case {
    std::string input;
    int status;
    std::string out;  // after "ready\n"
  } cases[] = {
      {"6\n  262 and more\n", 0, "read 6\nread 262\n"},
      {"\n\t\n-1\n7", 0, "read -1\nread 7\n"},  // the last line without its line end
      {"", 0, "read 0\nread 0\n"},
      {"5\n12x\n", 106, "read 5\n"},
      {"70000\n", 106, ""},
  };
  for (const Case& c : cases) {
    probe::Result r = probe::Run("plain", {"--headless"}, c.input);
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.out, "ready\n" + c.out + "exit procedure ran\n") << c.input;
    EXPECT_EQ(r.err, c.status == 0 ? "" : "Runtime error 106\n") << c.input;
  }
}

// ---------------------------------------------------------------- options

TEST(Options, MistakesGetOneLineAndStatusTwo) {
  TempDir dir;
  std::string bad = dir.Write("bad.keys", "press A\nwait 3 years\n");
  // A value may follow its option as the next argument; the message then still shows the joined
  // form, --frames=x. The last two cases are well-formed options whose file or folder is at fault,
  // and they get the same status 2.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--headles"}, "probe: unknown option '--headles' (see --help)\n"},
      {{"--frames=0"}, "probe: bad value in '--frames=0' (a frame count of 1 or more) (see --help)\n"},
      {{"--frames", "x"}, "probe: bad value in '--frames=x' (a frame count of 1 or more) (see --help)\n"},
      {{"--frames"}, "probe: option '--frames' needs a value (see --help)\n"},
      {{"--headless=yes"}, "probe: option '--headless' takes no value (see --help)\n"},
      {{"--capture=3-1"}, "probe: bad value in '--capture=3-1' (all, or frames like 1,5,10-20) (see --help)\n"},
      {{"--pace=fast"}, "probe: bad value in '--pace=fast' (frames a second, or off) (see --help)\n"},
      {{"--poll-limit=-5"}, "probe: bad value in '--poll-limit=-5' (reads per retrace, or off) (see --help)\n"},
      {{"--window=640"}, "probe: bad value in '--window=640' (WIDTHxHEIGHT) (see --help)\n"},
      {{"--heap=lots"}, "probe: bad value in '--heap=lots' (bytes) (see --help)\n"},
      {{"stray"}, "probe: unexpected argument 'stray' (see --help)\n"},
      {{"--headless", "--script=" + bad}, "probe: " + bad + ":2: unknown unit 'years' (frames, polls or ms)\n"},
      {{"--headless", "--data=" + dir / "nowhere"}, "probe: cannot use data folder '" + dir / "nowhere" + "': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    probe::Result r = probe::Run("draw", c.args);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");  // nothing ran
  }
}

TEST(Options, HelpAndVersion) {
  probe::Result help = probe::Run("draw", {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--headless", "--data=DIR", "--script=FILE", "--frames=N", "--capture=LIST",
                             "--capture-dir=DIR", "--capture-exit=FILE", "--pace=FPS|off",
                             "--poll-limit=N|off", "--window=WxH", "--fullscreen", "--square-pixels",
                             "--heap=BYTES"}) {
    EXPECT_TRUE(Has(help.out, option)) << option;
  }
  probe::Result version = probe::Run("draw", {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "probe " DEMOS_VERSION "\n");
}

TEST(Options, WithoutADisplayTheRunSaysHowToGoOn) {
  // The bare names are removed from the child's environment: the first two so that no display is
  // found, SDL_VIDEODRIVER so that a driver set by the tester cannot stand in for one.
  probe::Result r = probe::Run("draw", {}, "", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.rfind("probe: no display available (", 0) == 0) << r.err;
  EXPECT_TRUE(Has(r.err, "); run with --headless to run without a window\n")) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Options, DataFolderIsWhereFilesAreRead) {
  TempDir dir;
  dir.Write("probe.dat", "12345");
  probe::Result r = probe::Run("file", {"--headless", "--data", dir.str()});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "open 0 size 5")) << r.out;
}

TEST(Options, HeapBudget) {
  // The probe takes 60000-byte blocks until the heap runs out: a budget
  // too small for one stops at once, and so does the default, later.
  for (const char* heap : {"--heap=59999", "--heap=0"}) {
    probe::Result r = probe::Run("heap", {"--headless", heap});
    EXPECT_EQ(r.status, 203) << heap;
    EXPECT_EQ(r.err, "Runtime error 203\n");
  }
}

// ---------------------------------------------------------------- replay

// Right held 30 frames, then Down 20, five idle frames, Esc.
const char* kWalk =
    "hold Right 30\n"
    "hold Down 20\n"
    "wait 5\n"
    "tap Esc\n";

// The walk has 30 + 20 + 5 = 55 frames, and Esc ends the program before a 56th. It starts from
// (160, 100) and each frame writes its number at its position, so a pixel tells which frame was
// there last.
TEST(Replay, CapturesFollowTheScriptFrameByFrame) {
  TempDir dir;
  std::string script = dir.Write("walk.keys", kWalk);
  probe::Result r = probe::Run("draw", {"--headless", "--script=" + script, "--capture=all",
                                        "--capture-dir=" + dir / "shots",
                                        "--capture-exit=" + dir / "exit.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "exit procedure ran"));
  EXPECT_TRUE(fs::exists(dir / "shots/frame-000055.png"));
  EXPECT_FALSE(fs::exists(dir / "shots/frame-000056.png"));

  probe::Picture last = probe::ReadPng(dir / "shots/frame-000055.png");
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.width, 320);
  EXPECT_EQ(last.height, 200);
  EXPECT_EQ(last.bitDepth, 8);
  EXPECT_EQ(last.colorType, 3);  // indexed
  EXPECT_EQ(last.physX, 6u);     // 5:6 pixels
  EXPECT_EQ(last.physY, 5u);
  auto at = [&](int x, int y) { return last.indices[y * 320 + x]; };
  EXPECT_EQ(at(161, 100), 1);   // frame 1 moved right
  EXPECT_EQ(at(190, 100), 30);  // the 30th and last frame of Right
  EXPECT_EQ(at(190, 101), 31);  // then down
  // Frame 50 came here first; frames 51 to 55 wrote over it in place.
  EXPECT_EQ(at(190, 120), 55);  // still there in the idle frames
  EXPECT_EQ(at(191, 100), 0);
  EXPECT_EQ(at(190, 121), 0);
  // The palette: entry i is (i & 63, 3i & 63, 63 - (i & 63)) in 6 bits.
  ASSERT_EQ(last.palette.size(), 768u);
  // For i = 100 the 6-bit values are 36, 300 & 63 = 44 and 63 - 36 = 27; DacTo8 widens them to the
  // file's 8 bits.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(last.palette[i * 3], platform::window::DacTo8(i & 63)) << i;
    ASSERT_EQ(last.palette[i * 3 + 1], platform::window::DacTo8((i * 3) & 63)) << i;
    ASSERT_EQ(last.palette[i * 3 + 2], platform::window::DacTo8(63 - (i & 63))) << i;
  }
  // The screen as the program left graphics mode is the last frame.
  EXPECT_EQ(probe::FileBytes(dir / "exit.png"), probe::FileBytes(dir / "shots/frame-000055.png"));
}

TEST(Replay, TwoRunsGiveTheSameBytes) {
  TempDir dir;
  std::string script = dir.Write("walk.keys", kWalk);
  for (const char* run : {"a", "b"}) {
    probe::Result r = probe::Run("draw", {"--headless", "--script=" + script, "--capture=1,20-22,40-55",
                                          "--capture-dir=" + dir / run});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir / "a")) {
    std::string name = entry.path().filename().string();
    EXPECT_EQ(probe::FileBytes(entry.path().string()), probe::FileBytes(dir / "b/" + name)) << name;
    ++compared;
  }
  // Frame 1, frames 20 to 22 and frames 40 to 55. Without the count, an empty folder a would pass
  // with nothing compared.
  EXPECT_EQ(compared, 1 + 3 + 16);
}

// Frame n shows step n - 1, whose value is 63 * step / 40 in whole numbers: 0, then 1, then 63,
// widened to 255. A capture taken before the palette load would lag by one step, and frame 2 would
// still hold 0.
TEST(Replay, RetraceFramesShowThePaletteLoadedAfterTheRetrace) {
  TempDir dir;
  probe::Result r = probe::Run("fade", {"--headless", "--capture=1,2,41", "--capture-dir=" + dir.str()});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Case {
    const char* file;
    uint8_t component;  // of entries 0..6, 8 bits
  } cases[] = {
      {"frame-000001.png", 0},                               // step 0
      {"frame-000002.png", platform::window::DacTo8(1)},     // step 1: 63 / 40
      {"frame-000041.png", 255},                             // step 40
  };
  for (const Case& c : cases) {
    probe::Picture p = probe::ReadPng(dir / c.file);
    ASSERT_TRUE(p.ok) << c.file;
    // Byte 3 is the first component of entry 1, the entry that pixel 8 uses.
    EXPECT_EQ(p.palette[3], c.component) << c.file;
    EXPECT_EQ(p.indices[8], 1) << c.file;  // 8 % 7
  }
}

// The capture range runs on to 20, past the end at 12, and that is no mistake. No script is given,
// so the frame limit is what ends the run with 0; the no-input stop would give 3.
TEST(Replay, FramesOptionStopsTheRunAfterThatFrame) {
  TempDir dir;
  probe::Result r = probe::Run("draw", {"--headless", "--frames=12", "--capture=10-20",
                                        "--capture-dir=" + dir.str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "exit procedure ran"));
  EXPECT_TRUE(fs::exists(dir / "frame-000012.png"));
  EXPECT_FALSE(fs::exists(dir / "frame-000013.png"));
}

// ---------------------------------------------------------------- no input

// Headless, virtual time moves in a busy-wait only when the poll limit
// makes it wait for retraces; without it a wait in ms can never end.
TEST(NoInput, PollLimitMovesTheHeadlessClockInABusyWait) {
  TempDir dir;
  // With a limit of 1000 reads per retrace, a retrace moves the clock by 1000 / 70.086 = 14.27 ms,
  // so seven give 99.9 ms and the eighth passes the 100.
  std::string script = dir.Write("ms.keys", "wait 100 ms\ntap A\n");
  struct Case {
    const char* limit;
    int status;
  } cases[] = {{"--poll-limit=1000", 0}, {"--poll-limit=off", 3}};
  for (const Case& c : cases) {
    probe::Result r = probe::Run("wait", {"--headless", "--script=" + script, c.limit});
    EXPECT_EQ(r.status, c.status) << c.limit;
    EXPECT_EQ(Has(r.out, "byte 1E\nbyte 9E\ndone"), c.status == 0) << c.limit << r.out;
  }
}

// The variant wait makes no frames, so a script step counted in frames cannot come to its end. The
// message tells what is left of it: wait 3 gives 3 more frames, hold Right 5 gives 5. A key still
// down is named as well.
TEST(NoInput, AWaitThatNothingCanEndStopsAndSaysWhatTheScriptHolds) {
  const std::string kStalled =
      "probe: waiting for a key, but no more input can arrive: the script goes on after 3 more frames, and "
      "the program makes none (no window, no terminal)\n";
  const std::string kHolding =
      "probe: waiting for a key while the script holds Right, but no more input can arrive: the script lets "
      "it go after 5 more frames, and the program makes none (no window, no terminal)\n";
  const std::string kHeldFinished =
      "probe: waiting for a key while the script holds LShift, but no more input can arrive (no window, no "
      "terminal, script finished)\n";
  // 18446744073709551615 is 2^64 - 1, so a count added to it in 64 bits would wrap round to a
  // small one; 134217728 is 2^27.
  const std::string kLongPolls =
      "probe: waiting for a key, but no more input can arrive: the script waits 18446744073709551615 "
      "key-table reads, more than the 134217728 a run may make without a frame (no window, no terminal)\n";
  struct Case {
    const char* name;
    const char* variant;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"key wait, no script", "wait", {"--headless"}, 3, kNoInput},
      {"key wait, script finished with a key down", "wait", {"--headless", "--script=FINISHED"}, 3, kHeldFinished},
      {"key wait, script waiting for frames", "wait", {"--headless", "--script=STALLED"}, 3, kStalled},
      {"key wait, script holding a key for frames", "wait", {"--headless", "--script=HOLDING"}, 3, kHolding},
      // --frames cannot end a run that makes no frames: the wait outlasts
      // the reads a run may make without one.
      {"key wait, script waiting longer than the limit", "wait",
       {"--headless", "--frames=10", "--script=LONGPOLLS"}, 3, kLongPolls},
      {"frame loop", "draw", {"--headless"}, 3, kNoInput},
      {"frame loop with a frame limit runs to it", "draw", {"--headless", "--frames=1500"}, 0, ""},
  };
  TempDir dir;
  // The key wait ends with a make and a break: a press alone leaves it.
  std::string finished = dir.Write("finished.keys", "press LShift\n");
  std::string stalled = dir.Write("stalled.keys", "wait 3\npress LShift\n");
  std::string holding = dir.Write("holding.keys", "hold Right 5\n");
  std::string longPolls = dir.Write("longpolls.keys", "wait 18446744073709551615 polls\ntap A\n");
  // A copy, since the loop writes the real script paths over words such as STALLED, which hold
  // their place in the table.
  for (Case c : cases) {
    for (std::string& a : c.args) {
      if (a == "--script=FINISHED") a = "--script=" + finished;
      if (a == "--script=STALLED") a = "--script=" + stalled;
      if (a == "--script=HOLDING") a = "--script=" + holding;
      if (a == "--script=LONGPOLLS") a = "--script=" + longPolls;
    }
    probe::Result r = probe::Run(c.variant, c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_TRUE(Has(r.out, "exit procedure ran")) << c.name;
  }
}

}  // namespace
