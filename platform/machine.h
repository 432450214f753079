// The operations the stand-in machine's parts share: what one file of the
// platform needs from another. Only the platform's own files
// include this; the programs see platform.h alone.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <string>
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

// Set by the signal handlers, read at touch points: the exit status to end
// with (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP), 0 when none arrived.
extern volatile sig_atomic_t pendingSignal;

// Each part of the machine keeps its own state in its own file, and puts
// it back to power-on as a whole with its Reset function below; the others
// reach it only through the functions that file declares here.

// ---- start-up and options (options.cpp)
// Reads the command line; --help and --version print and exit here, a bad
// option ends with one line and status 2.
Options ParseOptions(int argc, char** argv);
// The key-table reads allowed per retrace period; 0 for no limit.
int64_t PollLimitOf(const Options& o);
// path made absolute against the current folder (unchanged if that fails).
std::string Absolute(const std::string& path);

// ---- the run time (runtime.cpp): the program's name and its options
// The program's name, for messages ("program" until Run names it).
const char* Name();
// The options of the run: headless ones until Run reads the command line.
const Options& RunOptions();
// A machine that no command line set up (the tests): headless options and
// the given name.
void ResetRun(const std::string& name);
// Every end comes here: the exit procedures, then the window, the terminal,
// the message and the exit status.
[[noreturn]] void Finish(int code, int runError);
void InstallSignals();

// ---- losing the display (displaylost.cpp)
// From here on, a lost X connection ends the run as a closed window does,
// with status 1 and one line that says so.
void WatchDisplay();

// ---- machine state (machine.cpp)
// Every part's state back to power-on (the heap with this budget); the run's
// name and options stay.
void ResetState(uint32_t heapBudget);

// ---- the heap (heap.cpp)
// No blocks taken, the budget given; blocks still taken stay freeable.
void ResetHeap(uint32_t heapBudget);

// ---- the clock (clock.cpp): the clock readings and the frame counters
void ResetClock();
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
// Frame events so far.
uint64_t Frames();

// ---- the display (display.cpp): page 1, the DAC, the mode, the text
// screen, and what the window was last given
void ResetDisplay();
// What the screen shows: page 1 through the DAC in the graphics mode, the
// text screen drawn through its palette in the text mode (with the cursor
// as blinking makes it at clock reading ms; captures pass a negative ms:
// the cursor shown). Valid until the next change of mode or screen.
Picture CurrentPicture(double ms);
// Shows the screen's picture in the window, when one is open and the
// picture changed since it was last shown.
void Present(double now);
// Whether a refresh of the window is due at clock reading now; when the
// next one is; how long showing a picture takes (smoothed).
bool PresentDue(double now);
double NextPresentMs();
double PresentCostMs();
// Opens the window at the start of a run; a window that cannot be opened
// ends the run with one line and status 1.
void OpenWindow();
// The text screen, written by the console.
textscreen::Screen& TextScreen();
// Console output went to the text screen since the text mode began.
void MarkTextWritten();
bool TextWritten();

// ---- what frames leave behind: captures, screenshots, the recording
// (frameout.cpp)
void ResetOutputs();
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
// A retrace frame was shown at clock reading shownMs: it ends at the next
// DAC load, frame event or mode change (EndPendingFrame), or with the run.
void RetraceShown(uint64_t frame, double shownMs);
void EndPendingFrame();
// The run ends with a retrace frame on the screen: captured when chosen
// (false when that capture failed), and recorded.
bool EndPendingFrameAtExit();
// Keeps the screen's picture for --capture-exit.
void KeepExitPicture();
// Writes the picture kept for --capture-exit (the screen's now when none
// was kept) to path; false (after a message) when it cannot be written.
bool WriteExitPicture(const std::string& path);
// F12: the picture on the screen as the next free screenshot-NNN.png in
// the capture folder.
void SaveScreenshot();

// ---- input routing (input.cpp): the handler, the live keys, the key
// script, the no-input stop
void ResetInput();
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
// The attached handler (null when none).
ScanCodeHandler Handler();
// The run is ending: no handler from here on, with nothing released.
void DropHandler();
// Presses and releases the live keys that are due; at every touch point.
void ServeLive();
// Key-table reads until the next live key, script step or no-input stop is
// due by its read count (INT64_MAX when none is waiting for reads).
int64_t LiveReadsLeft();
int64_t ScriptReadsLeft();
int64_t IdleReadsLeft();
// The terminal is a key source in text mode while a handler is attached,
// and the window takes typed characters while the text mode has none: the
// video mode or the handler changed.
void UpdateTerminalMode();
// Typed characters from the window on while the text mode has no handler.
void UpdateTextInput();
// Handles the window's events (at most once a millisecond, unless they
// are known to have arrived): keys to the handler, a close request ends
// the run, F12 saves a screenshot.
void PumpWindow(double now, bool arrived = false);
// Waits until a key goes down in the window, a click, or the window's
// close: the run-time error's screen, for a person with no terminal.
void WaitForAPerson();
// Whether a key script is being played.
bool ScriptLoaded();
// Whether the script has nothing more for a program waiting for keys.
bool ScriptFinished();
// Plays the script on from where it stands. At a touch point (console
// false) waits hold the timeline; for the console they count as elapsed.
void RunScript(bool inPoll, bool console);
// The console's next line from the script, the keys before it played
// first; false when the script ends before one.
bool ScriptLine(std::string& line);
// Takes in the keys typed in the terminal (at most once a millisecond).
void ReadTerminal(double now);
// The no-input stop applies from here on (a run; not the tests).
void ArmIdleStop();
// The no-input stop.
void CheckIdle();
// Parses a key script; a bad script ends the run with one line naming
// where, and status 2.
std::vector<Command> ParseScriptText(const std::string& text, const std::string& where);
// Makes commands the script being played, from its start.
void PlayScript(std::vector<Command> commands);

// ---- touch points (touch.cpp): Poll's counters and the host's work
void ResetTouch();
// Folds the reads done since the last Arm into the machine's counters.
void SyncPolls();
// Sets the number of reads until the next service.
void Arm(int32_t reads);
// The host's work at a touch point.
void Service(bool inPoll);
// Key-table reads so far (after SyncPolls), and since the last frame event.
uint64_t Polls();
uint64_t PollsSinceFrame();
// A frame event: the reads since it start from 0.
void StartFrameReads();
// The service under way began inside a key-table read.
bool ServiceInPoll();
// The run is ending: the exit procedures' touch points work as usual even
// when the end began inside the host's work.
void LeaveService();

// ---- data files (files.cpp)
// The name of the data file opened last that is still open, or null.
const std::string* ReadingFile();

// ---- the console (console.cpp): standard input, the keyboard buffer
void ResetConsole();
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
