// The stand-in machine's state and the operations its parts share: what one
// file of the platform needs from another. Only the platform's own files
// include this; the programs see platform.h alone.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keyscript.h"
#include "picture.h"
#include "platform.h"
#include "textscreen.h"
#include "window.h"

namespace platform::internal {

using Clock = std::chrono::steady_clock;
using keyscript::Command;

// The 320 x 200 mode's vertical retrace: 70.086 times a second.
constexpr double kRetraceMs = 1000.0 / 70.086;
// Between refreshes of the window: a little under one retrace period, so
// that at least 70 pictures a second are shown.
constexpr double kPresentMs = 1000.0 / 72.0;
// Poll() does the host's work on every this many calls at most.
constexpr int32_t kServiceEvery = 256;
// The no-input stop: polls since the last frame event, frame events since
// input ran out. The poll count lies far above the longest legal stretch of
// work without a frame event: shapefind's longest search (a 10 x 10 block
// on a picture that agrees everywhere, both Shifts held: 320 x 189
// positions of 100 pixels, 9 reads each, and one more per column, position
// and row) reads the key table at most 55.1 million times; a real wait
// reaches the count in a fraction of a second (a few seconds under the
// sanitizers). Counted, not timed, so that a headless run stays the same on
// every machine.
constexpr uint64_t kIdlePolls = uint64_t{1} << 27;
constexpr uint64_t kIdleFrames = 1000;
// A tapped key is released at the next frame event, or after this many
// key-table reads when no frame comes first (a busy-wait, a search). Live
// keys shaped into taps (see LiveKey) keep the same rule.
constexpr uint64_t kTapReads = 1000;
// A person's press that is not a toggle stays down at least this long in
// the program's time, however quickly the key was let go (a tap sent by a
// tool is 0 ms): a program that looks at a key again after a short pause
// (shapefind's 10 ms after a search) still sees it, as it would a real
// press. Three retraces, about 43 ms.
constexpr double kLiveMinDownMs = 3 * kRetraceMs;
// Keys typed in the window while no program handler is attached wait in a
// keyboard buffer of this many keys (the PC's BIOS held 15); more are lost.
constexpr size_t kKeyBufferKeys = 15;
// A console input line typed in the window holds this many characters at
// most (the line buffer of a DOS prompt: 127 bytes, one of them the Enter).
constexpr size_t kInputLineChars = 126;
// The keyboard buffer's entries besides characters.
constexpr uint8_t kBufferedBackspace = 0x08;
constexpr uint8_t kBufferedEnter = 0x0D;

// ------------------------------------------------------------ options

struct Options {
  bool headless = false;
  std::string dataDir;
  std::string scriptPath;  // as given, for messages
  uint64_t frameLimit = 0;  // 0: no limit
  bool captureAll = false;
  std::vector<std::pair<uint64_t, uint64_t>> captureRanges;
  std::string captureDir = ".";
  std::string captureExit;
  std::string recordPath;  // --record: the GIF to write, empty for none
  double pace = -1;       // frames a second; 0 off; -1 the default
  int64_t pollLimit = -1;  // reads per retrace period; 0 off; -1 the default
  window::Settings window;
  uint32_t heap = 614400;
  // --keys=held: a toggle key from the window acts every frame while it is
  // down, as the programs were written; otherwise once per press.
  bool heldKeys = false;
};

// Without a command line (the tests): a headless machine.
Options HeadlessOptions();

// ------------------------------------------------------------ state

// The script being played, and where it stands.
struct Script {
  bool loaded = false;
  std::vector<Command> commands;
  size_t next = 0;             // the next command to run
  bool waiting = false;        // a wait (or a hold or tap) blocks the timeline
  Command::Kind waitKind = Command::kWaitFrames;
  uint64_t waitUntil = 0;      // frame or poll count that ends the wait
  double waitUntilMs = 0;      // clock reading that ends a wait in ms
  bool releasePending = false;  // a tap or hold waits for its release
  keyscript::Key releaseKey;
  uint64_t tapReads = 0;       // key-table reads done when the tap pressed
  uint64_t tapFrames = 0;      // frame events when the tap pressed
};

// A press from a person (the window, the terminal, the browser) that the
// input routing turns into a tap: a key typed in the terminal, which never
// reports its release, or a program's toggle key. It is pressed at most
// once and released by the platform, at the next frame event after the
// press or after kTapReads key-table reads, whichever comes first. A key
// that is no toggle, let go before that, waits here for its release
// (heldRelease) the same way, so that some frame sees it down.
struct LiveKey {
  uint8_t code = 0;         // make code, 0x01..0x7F
  bool extended = false;    // a grey key: 0xE0 goes first
  bool fromTerminal = false;
  bool pressed = false;     // its make went to the handler
  uint64_t reads = 0;       // key-table reads done when queued, then when pressed
  uint64_t frame = 0;       // frame events when pressed
  double pressedMs = 0;     // the clock reading when pressed
  bool heldRelease = false; // a key passed raw, already let go: only its release is owed
};

struct Machine {
  std::string name = "program";  // for messages
  Options options = HeadlessOptions();  // until Run reads the command line
  bool inRun = false;      // started through Run (not only by the tests)
  bool ending = false;     // the exit sequence has begun
  bool inService = false;  // the host's work of a touch point is under way
  bool serviceInPoll = false;  // ... inside a key-table read, which has not happened yet

  // Display.
  uint8_t screen[kScreenBytes] = {};  // page 1
  uint8_t dac[768] = {};
  uint8_t mode = kTextMode;
  ScanCodeHandler handler = nullptr;
  // The text screen, its picture as last drawn, and a count of the
  // changes to that picture.
  textscreen::Screen text;
  std::vector<uint8_t> textPixels = std::vector<uint8_t>(textscreen::kWidth * textscreen::kHeight);
  uint64_t textPictureChanges = 0;
  bool textWritten = false;  // console output since the text mode began
  // What the window shows: the mode, and for graphics a copy of the page
  // and DAC it was given, for text the change count; shownValid false:
  // the next present shows whatever there is.
  bool shownValid = false;
  bool shownText = false;
  uint64_t shownTextChanges = 0;
  std::vector<uint8_t> shownScreen = std::vector<uint8_t>(kScreenBytes);
  std::vector<uint8_t> shownDac = std::vector<uint8_t>(768);
  uint64_t presents = 0;  // pictures actually given to the window

  // Counters.
  uint64_t frames = 0;
  uint64_t retraces = 0;
  uint64_t dacLoads = 0;
  uint64_t polls = 0;
  uint64_t pollsSinceFrame = 0;
  uint64_t services = 0;

  // Clock. Headless: virtual ms; in a window: ms since start.
  double virtualMs = 0;
  Clock::time_point start = Clock::now();
  double lastPresentMs = -1e9;
  double presentCostMs = 2.0;  // how long showing a picture takes, smoothed
  double lastPumpMs = -1e9;
  double lastTerminalMs = -1e9;
  double paceDeadlineMs = 0;
  int64_t pollPeriod = -1;       // retrace period the poll count belongs to
  uint64_t pollsAtPeriod = 0;    // the poll count when that period began
  int64_t pollsInPeriod = 0;

  // Captures.
  bool pendingCapture = false;  // a retrace frame waits for its end
  uint64_t pendingFrame = 0;
  double pendingShownMs = 0;    // when that frame's retrace came
  bool haveExitPicture = false;
  std::vector<uint8_t> exitPixels, exitPalette;
  int exitWidth = 0, exitHeight = 0;
  long screenshots = 0;  // the number of the last screenshot written

  // Input.
  Script script;
  std::vector<LiveKey> live;      // live presses the platform will release
  bool toggleKeys[128] = {};      // by make code: the program's on/off keys
  bool rawDown[256] = {};         // live keys passed through unshaped, still down (0x80: grey)
  uint64_t rawMadeReads[256] = {};  // by the same index: key-table reads when it went down
  uint64_t rawMadeFrame[256] = {};  // and frame events then
  double rawMadeMs[256] = {};       // and the clock reading then
  bool livePrefix = false;        // a live 0xE0 waits for its code
  int liveRawBytes = 0;           // bytes of a live 0xE1 sequence still to pass through
  bool idleStopArmed = false;     // the no-input stop applies
  bool exhausted = false;         // no input can arrive any more
  bool stalled = false;           // none can arrive while no frames are made
  uint64_t exhaustedAtFrame = 0;

  // Heap: live blocks and their sizes; blocks taken before a test Reset
  // stay listed as orphans so that they can still be freed.
  uint32_t heapBudget = 614400;
  uint32_t heapUsed = 0;
  std::unordered_map<void*, uint32_t> blocks;
  std::unordered_map<void*, uint32_t> orphans;

  // Console input without a script: bytes read from stdin, not yet used.
  std::string stdinBuffer;
  bool stdinEnded = false;
  // Keys typed in the window while no handler is attached: code-page-437
  // characters, kBufferedBackspace and kBufferedEnter.
  std::vector<uint8_t> keyBuffer;
  // Console output: the last text written did not end its line.
  bool consoleMidLine = false;

};

// The one machine, made once and never destroyed: the heap blocks it lists
// stay reachable (and usable by exit procedures) until the process is gone.
extern Machine& m;
// Set by the signal handlers, read at touch points: the exit status to end
// with (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP), 0 when none arrived.
extern volatile sig_atomic_t pendingSignal;

// ---- start-up and options (options.cpp)
// Reads the command line; --help and --version print and exit here, a bad
// option ends with one line and status 2.
Options ParseOptions(int argc, char** argv);
// The key-table reads allowed per retrace period; 0 for no limit.
int64_t PollLimitOf(const Options& o);
// path made absolute against the current folder (unchanged if that fails).
std::string Absolute(const std::string& path);

// ---- the run time (runtime.cpp)
// Every end comes here: the exit procedures, then the window, the terminal,
// the message and the exit status.
[[noreturn]] void Finish(int code, int runError);
void InstallSignals();

// ---- losing the display (displaylost.cpp)
// From here on, a lost X connection ends the run as a closed window does,
// with status 1 and one line that says so.
void WatchDisplay();

// ---- machine state (machine.cpp)
// Fresh machine state; the options stay.
void ResetState(uint32_t heapBudget);

// ---- the clock (clock.cpp)
double WallMs();  // ms since start on the monotonic clock
double NowMs();   // the machine's clock: virtual headless, wall in a window
// Sleeps until the clock reads ms. In a window its events are handled
// meanwhile, and with present the picture is refreshed when one is due and
// there is time left to show it before ms.
void SleepUntilMs(double ms, bool present);
// The next retrace tick strictly after the clock reading ms.
double NextRetraceMs(double ms);
// A frame event: the previous retrace frame ends, the counters move on.
uint64_t BeginFrame();

// ---- the display (display.cpp)
// What the screen shows: page 1 through the DAC in the graphics mode, the
// text screen drawn through its palette in the text mode (with the cursor
// as blinking makes it at clock reading ms; captures pass a negative ms:
// the cursor shown). Valid until the next change of mode or screen.
Picture CurrentPicture(double ms);
// Shows the screen's picture in the window, when one is open and the
// picture changed since it was last shown.
void Present(double now);
// Opens the window at the start of a run; a window that cannot be opened
// ends the run with one line and status 1.
void OpenWindow();
// Typed characters from the window on while the text mode has no handler.
void UpdateTextInput();
// Handles the window's events (at most once a millisecond, unless they
// are known to have arrived): keys to the handler, a close request ends
// the run, F12 saves a screenshot.
void PumpWindow(double now, bool arrived = false);

// ---- what frames leave behind: captures, the recording (frameout.cpp)
std::string CapturePath(const std::string& file);
// Writes one capture; false (after a message) when it cannot be written.
bool TryWriteCapture(const std::string& path, const Picture& picture);
// A capture the run cannot do without: when it fails, the run ends.
void WriteCapture(const std::string& path, const Picture& picture);
bool CaptureWanted(uint64_t frame);
std::string FramePath(uint64_t frame);
// A frame shown at clock reading shownMs has ended: captured when chosen,
// recorded, and the end of the run when it was the last frame asked for.
void FrameEnded(uint64_t frame, double shownMs);
// A retrace frame is shown until the next DAC load, frame event or mode
// change: it ends there.
void EndPendingFrame();
// Keeps the screen's picture for --capture-exit.
void KeepExitPicture();

// ---- input routing (input.cpp)
// Every live key source (the window, and any other that reports presses
// and releases) hands its set-1 bytes here, one at a time: toggle keys are
// shaped into one-frame presses, everything else goes to the handler as it
// comes. Key scripts never come this way.
void WindowSink(uint8_t code);
// Typed characters from the window: to the keyboard buffer while no
// handler is attached.
void WindowCharacter(uint32_t codePoint);
// A key typed in the terminal (its make bytes): pressed, then released as
// a tap, one typed key after the other.
void TerminalKey(const std::vector<uint8_t>& make);
// Presses and releases the live keys that are due; at every touch point.
void ServeLive();
// Key-table reads until a live key is due by its read count (INT64_MAX
// when none is waiting for reads).
int64_t LiveReadsLeft();
// The terminal is a key source in text mode while a handler is attached.
void UpdateTerminalMode();
// Whether the script has nothing more for a program waiting for keys.
bool ScriptFinished();
// Plays the script on from where it stands. At a touch point (console
// false) waits hold the timeline; for the console they count as elapsed.
void RunScript(bool inPoll, bool console);
// Takes in the keys typed in the terminal (at most once a millisecond).
void ReadTerminal(double now);
// The no-input stop.
void CheckIdle();
// Parses a key script and makes it the one being played; a bad script
// ends the run with one line naming where, and status 2.
void LoadScriptText(const std::string& text, const std::string& where);

// ---- touch points (touch.cpp)
// Folds the reads done since the last Arm into the machine's counters.
void SyncPolls();
// Sets the number of reads until the next service.
void Arm(int32_t reads);
// The host's work at a touch point.
void Service(bool inPoll);

// ---- data files (files.cpp)
// The name of the data file opened last that is still open, or null.
const std::string* ReadingFile();

// ---- the console (console.cpp)
// The next console input line; false at the end of input.
bool NextInputLine(std::string& line);
// A key from the window while no handler is attached: Backspace and Enter
// (their make codes) and typed characters go to the keyboard buffer.
void BufferScanCode(uint8_t code);
void BufferCharacter(uint32_t codePoint);
// Takes the buffered keys into typed, the line being typed in the window,
// echoed on the text screen as a DOS prompt does: a character is added
// while the line has room (kInputLineChars), Backspace takes the last one
// back, Enter ends the line (true; the keys behind it stay buffered).
bool TakeTyped(std::string& typed);
// Ends the console's line on a terminal when the program left it open
// ("Press any key."), so that a message, or the shell's prompt after the
// program, starts on a line of its own.
void EndConsoleLine();
// The console's text goes to standard error from here on: a recording or a
// capture goes to standard output, and the text must not mix into it.
void ConsoleToStandardError();

}  // namespace platform::internal
