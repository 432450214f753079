// The stand-in machine's core: start-up and options, the run time (exit
// sequence, halts, error stops, heap), files, the console, the display and
// its clock, and the touch points where the host's work is done.

#include "platform.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "capture.h"
#include "keyscript.h"
#include "record.h"
#include "terminal.h"
#include "testing.h"
#include "window.h"

#ifndef DEMOS_VERSION
#define DEMOS_VERSION "0"
#endif

namespace platform {

ExitProcedure ExitProc = nullptr;

namespace {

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
// input ran out.
constexpr uint64_t kIdlePolls = 2000000;
constexpr uint64_t kIdleFrames = 1000;
// A tapped key is released at the next frame event, or after this many
// key-table reads when no frame comes first (a busy-wait, a search).
constexpr uint64_t kTapReads = 1000;
// A typed key's break byte follows its make byte after this long.
constexpr double kTypedKeyMs = 30.0;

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
};

// Without a command line (the tests): a headless machine.
Options HeadlessOptions() {
  Options o;
  o.headless = true;
  return o;
}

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

// A typed key waiting for delivery: its bytes and the earliest time.
struct TypedBytes {
  std::vector<uint8_t> bytes;
  double notBeforeMs = 0;
};

struct Machine {
  std::string name = "program";  // for messages
  Options options = HeadlessOptions();  // until Run reads the command line
  bool inRun = false;      // started through Run (not only by the tests)
  bool ending = false;     // the exit sequence has begun
  bool inService = false;  // the host's work of a touch point is under way

  // Display.
  uint8_t screen[kScreenBytes] = {};  // page 1
  uint8_t dac[768] = {};
  uint8_t mode = kTextMode;
  ScanCodeHandler handler = nullptr;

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
  std::vector<uint8_t> exitScreen, exitDac;
  int screenshots = 0;

  // Input.
  Script script;
  std::vector<TypedBytes> typed;  // terminal keys queued for delivery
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

};

// Made once and never destroyed: the heap blocks it lists stay reachable
// (and usable by exit procedures) until the process is gone.
Machine& m = *new Machine;
// Set by the signal handlers, read at touch points: the exit status to end
// with (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP), 0 when none arrived.
volatile sig_atomic_t pendingSignal = 0;

// Poll's counter of reads left until the next service lives in platform.h
// (detail::pollCountdown), so that the common read inlines to a decrement.
// armed is the value it was last set to: the reads done since are
// armed - pollCountdown, folded into the machine's counters by SyncPolls.
int32_t armed = 1;

void SyncPolls() {
  const int64_t used = int64_t{armed} - detail::pollCountdown;
  m.polls += static_cast<uint64_t>(used);
  m.pollsSinceFrame += static_cast<uint64_t>(used);
  armed = detail::pollCountdown;
}

// Sets the number of reads until the next service.
void Arm(int32_t reads) {
  SyncPolls();
  detail::pollCountdown = reads;
  armed = reads;
}

void Service(bool inPoll);

int64_t PollLimitOf(const Options& o) {
  if (o.pollLimit >= 0) return o.pollLimit;
  // About 6200 reads per retrace make one full 5 x 5 search of shapefind's
  // picture (some 437,000 reads) take a second; a frame loop reads a few
  // dozen times a frame and never meets the limit.
  return o.headless ? 0 : 6200;
}

[[noreturn]] void Finish(int code, int runError);

// ------------------------------------------------------------ clock

double WallMs() {
  return std::chrono::duration<double, std::milli>(Clock::now() - m.start).count();
}

double NowMs() { return m.options.headless ? m.virtualMs : WallMs(); }

void PumpWindow(double now);
void Present(double now);

// Sleeps until the clock reads ms. In a window its events are handled
// meanwhile, and with present the picture is refreshed when one is due and
// there is time left to show it before ms.
void SleepUntilMs(double ms, bool present) {
  if (m.options.headless) {
    if (ms > m.virtualMs) m.virtualMs = ms;
    return;
  }
  for (;;) {
    double now = WallMs();
    if (now >= ms) return;
    double left = ms - now;
    if (left <= 1.0) {
      std::this_thread::yield();  // the last fraction of a millisecond
      continue;
    }
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::min(left - 0.5, 4.0)));
    if (pendingSignal != 0) Finish(pendingSignal, 0);
    if (!window::IsOpen()) continue;
    now = WallMs();
    PumpWindow(now);
    if (present && now - m.lastPresentMs >= kPresentMs && ms - now > m.presentCostMs + 1.0) {
      Present(now);
    }
  }
}

// The next retrace tick strictly after the clock reading ms.
double NextRetraceMs(double ms) {
  double tick = std::floor(ms / kRetraceMs + 1e-9) + 1;
  return tick * kRetraceMs;
}

// ------------------------------------------------------------ captures

std::string CapturePath(const std::string& file) {
  return (std::filesystem::path(m.options.captureDir) / file).string();
}

// Writes one capture; false (after a message) when it cannot be written.
bool TryWriteCapture(const std::string& path, const uint8_t* frame, const uint8_t* dac) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string why = capture::WritePng(path, frame, dac);
  if (why.empty()) return true;
  std::fprintf(stderr, "%s: cannot write %s: %s\n", m.name.c_str(), path.c_str(), why.c_str());
  return false;
}

// A capture the run cannot do without: when it fails, the run ends.
void WriteCapture(const std::string& path, const uint8_t* frame, const uint8_t* dac) {
  if (!TryWriteCapture(path, frame, dac)) Finish(1, 0);
}

bool CaptureWanted(uint64_t frame) {
  if (m.options.captureAll) return true;
  for (auto [from, to] : m.options.captureRanges) {
    if (frame >= from && frame <= to) return true;
  }
  return false;
}

std::string FramePath(uint64_t frame) {
  char file[32];
  std::snprintf(file, sizeof file, "frame-%06llu.png", static_cast<unsigned long long>(frame));
  return CapturePath(file);
}

void CaptureNow(uint64_t frame) {
  if (CaptureWanted(frame)) WriteCapture(FramePath(frame), m.screen, m.dac);
}

// A frame shown at clock reading shownMs has ended: captured when chosen,
// recorded, and the end of the run when it was the last frame asked for.
void FrameEnded(uint64_t frame, double shownMs) {
  CaptureNow(frame);
  record::Frame(shownMs, m.screen, m.dac);
  if (m.options.frameLimit != 0 && frame >= m.options.frameLimit) Finish(0, 0);
}

// A retrace frame is shown until the next DAC load, frame event or mode
// change: it ends there.
void EndPendingFrame() {
  if (!m.pendingCapture) return;
  m.pendingCapture = false;
  FrameEnded(m.pendingFrame, m.pendingShownMs);
}

void KeepExitPicture() {
  m.exitScreen.assign(m.screen, m.screen + kScreenBytes);
  m.exitDac.assign(m.dac, m.dac + 768);
  m.haveExitPicture = true;
}

// ------------------------------------------------------------ input

void Deliver(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    if (m.handler != nullptr) m.handler(b);
  }
}

void WindowSink(uint8_t code) {
  if (m.handler != nullptr) m.handler(code);
}

// The terminal is a key source in text mode while a handler is attached.
void UpdateTerminalMode() {
  terminal::SetRaw(m.mode != kGraphicsMode && m.handler != nullptr);
}

bool ScriptFinished() {
  const Script& s = m.script;
  if (!s.loaded) return true;
  if (s.waiting || s.releasePending) return false;
  // A console line blocks the keys behind it until the console reads it;
  // a program waiting for a key meanwhile gets nothing more.
  return s.next >= s.commands.size() || s.commands[s.next].kind == Command::kLine;
}

// Reads done on the key table so far; inside Poll the current read has not
// happened yet.
uint64_t ReadsDone(bool inPoll) { return m.polls - (inPoll ? 1 : 0); }

// Plays the script on from where it stands. At a touch point (console
// false) waits hold the timeline; for the console they count as elapsed.
void RunScript(bool inPoll, bool console) {
  SyncPolls();
  Script& s = m.script;
  if (!s.loaded) return;
  for (;;) {
    if (s.releasePending) {
      bool due = console;
      if (!due && s.waitKind == Command::kHold) due = m.frames >= s.waitUntil;
      if (!due && s.waitKind == Command::kTap) {
        due = m.frames > s.tapFrames || ReadsDone(inPoll) >= s.tapReads + kTapReads;
      }
      if (!due) return;
      s.releasePending = false;
      s.waiting = false;
      Deliver(keyscript::BreakBytes(s.releaseKey));
    }
    if (s.waiting) {
      bool done = console;
      if (s.waitKind == Command::kWaitFrames) done = done || m.frames >= s.waitUntil;
      if (s.waitKind == Command::kWaitPolls) done = done || m.polls >= s.waitUntil;
      if (s.waitKind == Command::kWaitMs) done = done || NowMs() >= s.waitUntilMs;
      if (!done) return;
      s.waiting = false;
    }
    if (s.next >= s.commands.size()) return;
    const Command& c = s.commands[s.next];
    if (c.kind == Command::kLine) return;  // taken by the console only
    ++s.next;
    switch (c.kind) {
      case Command::kPress:
        Deliver(keyscript::MakeBytes(c.key));
        break;
      case Command::kRelease:
        Deliver(keyscript::BreakBytes(c.key));
        break;
      case Command::kTap:
      case Command::kHold:
        s.releasePending = true;
        s.waiting = true;
        s.releaseKey = c.key;
        s.waitKind = c.kind;
        s.waitUntil = m.frames + c.n;
        s.tapReads = ReadsDone(inPoll);
        s.tapFrames = m.frames;
        Deliver(keyscript::MakeBytes(c.key));
        break;
      case Command::kWaitFrames:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntil = m.frames + c.n;
        break;
      case Command::kWaitPolls:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntil = m.polls + c.n;
        break;
      case Command::kWaitMs:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntilMs = NowMs() + static_cast<double>(c.n);
        break;
      case Command::kLine:
        break;
    }
  }
}

void ReadTerminal(double now) {
  if (!terminal::IsRaw()) {
    m.typed.clear();
    return;
  }
  if (now - m.lastTerminalMs < 1.0 && m.typed.empty()) return;
  m.lastTerminalMs = now;
  for (auto& key : terminal::ReadKeys()) {
    m.typed.push_back({key, 0});
    std::vector<uint8_t> brk = key;
    if (!brk.empty()) brk.back() |= 0x80;
    m.typed.push_back({brk, 0});
  }
  // One byte group per touch point; a break waits for its make to settle.
  if (!m.typed.empty()) {
    TypedBytes& first = m.typed.front();
    if (first.notBeforeMs == 0 || now >= first.notBeforeMs) {
      std::vector<uint8_t> bytes = first.bytes;
      m.typed.erase(m.typed.begin());
      if (!m.typed.empty()) m.typed.front().notBeforeMs = now + kTypedKeyMs;
      Deliver(bytes);
    }
  }
}

// Whether any source can still deliver a key.
bool InputPossible() {
  if (window::IsOpen()) return true;
  if (terminal::IsRaw() || !m.typed.empty()) return true;
  return !ScriptFinished();
}

// The script waits for frames (or, headless, for time, which only frames
// move on), and the program makes none: while it polls, nothing comes.
bool ScriptStalled() {
  const Script& s = m.script;
  if (!s.loaded || !s.waiting) return false;
  if (s.waitKind == Command::kWaitFrames || s.waitKind == Command::kHold) return true;
  return s.waitKind == Command::kWaitMs && m.options.headless && PollLimitOf(m.options) == 0;
}

void CheckIdle() {
  if (!m.idleStopArmed) return;
  bool exhausted = !InputPossible();
  if (exhausted && !m.exhausted) m.exhaustedAtFrame = m.frames;
  m.exhausted = exhausted;
  bool stalled = exhausted || (!window::IsOpen() && !terminal::IsRaw() && m.typed.empty() && ScriptStalled());
  m.stalled = stalled;
  bool stop = stalled && m.pollsSinceFrame >= kIdlePolls;
  if (exhausted && m.options.frameLimit == 0 && m.frames - m.exhaustedAtFrame >= kIdleFrames) stop = true;
  if (stop) {
    std::fprintf(stderr,
                 "%s: waiting for a key, but no more input can arrive (no window, no "
                 "terminal, script finished)\n",
                 m.name.c_str());
    Finish(3, 0);
  }
}

int64_t PollLimit() { return PollLimitOf(m.options); }

void Present(double now) {
  if (!window::IsOpen()) return;
  window::Present(m.screen, m.dac);
  double after = WallMs();
  m.presentCostMs = 0.8 * m.presentCostMs + 0.2 * (after - now);
  m.lastPresentMs = NowMs();
}

// Handles the window's events (at most once a millisecond): keys to the
// handler, a close request ends the run, F12 saves a screenshot.
void PumpWindow(double now) {
  if (!window::IsOpen() || now - m.lastPumpMs < 1.0) return;
  m.lastPumpMs = now;
  window::PumpResult r = window::Pump(WindowSink);
  if (r.closeRequested) Finish(0, 0);
  if (r.screenshotRequested) {
    char file[40];
    std::snprintf(file, sizeof file, "screenshot-%03d.png", ++m.screenshots);
    std::string path = CapturePath(file);
    if (TryWriteCapture(path, m.screen, m.dac)) std::fprintf(stderr, "%s: saved %s\n", m.name.c_str(), path.c_str());
  }
}

// The host's work at a touch point.
void ServiceOnce(bool inPoll);
void Service(bool inPoll) {
  SyncPolls();
  // A handler or a window call that reads the key table must not start the
  // host's work again inside itself.
  if (m.inService) return;
  m.inService = true;
  ServiceOnce(inPoll);
  m.inService = false;
}

void ServiceOnce(bool inPoll) {
  ++m.services;
  if (pendingSignal != 0) Finish(pendingSignal, 0);
  double now = NowMs();
  if (window::IsOpen()) {
    PumpWindow(now);
    if (now - m.lastPresentMs >= kPresentMs) Present(now);
  }
  RunScript(inPoll, false);
  ReadTerminal(WallMs());
  CheckIdle();

  // At most so many key-table reads per retrace period: a busy-wait then
  // waits for the next retrace instead of spinning.
  int64_t limit = PollLimit();
  if (inPoll && limit > 0) {
    int64_t period = static_cast<int64_t>(std::floor(now / kRetraceMs + 1e-9));
    if (period != m.pollPeriod) {
      m.pollPeriod = period;
      m.pollsAtPeriod = m.polls - 1;
    }
    m.pollsInPeriod = static_cast<int64_t>(m.polls - m.pollsAtPeriod);
    if (m.pollsInPeriod >= limit) {
      SleepUntilMs(NextRetraceMs(now), true);
      m.pollPeriod = -1;
      m.pollsInPeriod = 0;
    }
  }

  // When the next service is due.
  int64_t next = kServiceEvery;
  const Script& s = m.script;
  if (s.loaded) {
    if (s.releasePending && s.waitKind == Command::kTap) {
      uint64_t at = s.tapReads + kTapReads + 1;  // the poll whose service releases
      next = std::min<int64_t>(next, at > m.polls ? static_cast<int64_t>(at - m.polls) : 1);
    }
    if (!s.waiting && !ScriptFinished()) next = 1;
    if (s.waiting && s.waitKind == Command::kWaitPolls) {
      next = std::min<int64_t>(next, static_cast<int64_t>(s.waitUntil > m.polls ? s.waitUntil - m.polls : 1));
    }
  }
  if (limit > 0) next = std::min<int64_t>(next, std::max<int64_t>(1, limit - m.pollsInPeriod));
  if (m.idleStopArmed && m.stalled) {
    uint64_t left = m.pollsSinceFrame < kIdlePolls ? kIdlePolls - m.pollsSinceFrame : 1;
    next = std::min<int64_t>(next, static_cast<int64_t>(left));
  }
  int32_t reads = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1, next), INT32_MAX));
  if (!m.typed.empty()) reads = std::min<int32_t>(reads, 16);
  Arm(reads);
}

// A frame event: the previous retrace frame ends, the counters move on.
uint64_t BeginFrame() {
  EndPendingFrame();
  ++m.frames;
  SyncPolls();
  m.pollsSinceFrame = 0;
  return m.frames;
}

// ------------------------------------------------------------ ending

void InstallSignals();

// Every end comes here: the exit procedures, then the window, the
// terminal, the message and the exit status.
[[noreturn]] void Finish(int code, int runError) {
  m.ending = true;
  m.inService = false;  // the exit procedures' touch points work as usual
  pendingSignal = 0;
  // The retrace frame on screen ends with the program.
  if (m.pendingCapture) {
    m.pendingCapture = false;
    if (CaptureWanted(m.pendingFrame) &&
        !TryWriteCapture(FramePath(m.pendingFrame), m.screen, m.dac) && code == 0) {
      code = 1;
    }
    record::Frame(m.pendingShownMs, m.screen, m.dac);
  }
  while (ExitProc != nullptr) {
    ExitProcedure p = ExitProc;
    ExitProc = nullptr;
    p();
  }
  if (m.mode == kGraphicsMode) KeepExitPicture();
  if (!m.options.captureExit.empty()) {
    if (!m.haveExitPicture) KeepExitPicture();
    std::string path = m.options.captureExit;
    m.options.captureExit.clear();
    if (!TryWriteCapture(path, m.exitScreen.data(), m.exitDac.data()) && code == 0) code = 1;
  }
  // The recording ends with the picture on the screen and becomes a whole
  // file under its own name.
  if (m.mode == kGraphicsMode) record::Pause(NowMs(), m.screen, m.dac);
  std::string recordError = record::Close();
  if (!recordError.empty()) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", m.name.c_str(), m.options.recordPath.c_str(),
                 recordError.c_str());
    if (code == 0) code = 1;
  }
  if (window::IsOpen()) window::Close();
  m.handler = nullptr;
  terminal::Restore();
  std::fflush(stdout);
  if (runError != 0) std::fprintf(stderr, "Runtime error %d\n", runError);
  std::fflush(stderr);
  std::exit(code);
}

// A fatal signal: the terminal goes back as found, then the signal does
// what it would have done (the previous handler, or the default).
struct sigaction previousFatal[32];

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  terminal::Restore();
  record::CloseFromSignal();
  sigaction(sig, &previousFatal[sig], nullptr);
  // A fault (si_code > 0 for the four fault signals) returns and faults
  // again, now into the previous handler; anything else is raised anew.
  bool fault = sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE;
  if (!fault || info == nullptr || info->si_code <= 0) raise(sig);
}

// When the first stop signal arrived, in monotonic seconds.
volatile double firstSignalAt = 0;

double MonotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);  // safe in a signal handler
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void OnStopSignal(int sig) {
  int status = sig == SIGINT ? 130 : sig == SIGTERM ? 143 : 129;
  if (pendingSignal == 0) {
    pendingSignal = status;
    firstSignalAt = MonotonicSeconds();
    return;
  }
  // Another signal a second or more after the first, which no touch point
  // has handled: the program is stuck outside them; leave at once. (One
  // signal often arrives twice together, to the process and its group.)
  if (MonotonicSeconds() - firstSignalAt >= 1.0) {
    terminal::Restore();
    record::CloseFromSignal();
    _exit(status);
  }
}

void OnContinue(int) {
  // Back from a suspension: the shell may have reset the terminal.
  if (terminal::IsRaw()) {
    terminal::SetRaw(false);
    terminal::SetRaw(true);
  }
}

void InstallSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no restart: a blocked console read returns
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);

  struct sigaction cont {};
  cont.sa_handler = OnContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGQUIT, SIGPIPE}) {
    sigaction(sig, &fatal, &previousFatal[sig]);
  }
}

// ------------------------------------------------------------ options

[[noreturn]] void Usage(const char* fmt, const std::string& what) {
  std::fprintf(stderr, "%s: ", m.name.c_str());
  std::fprintf(stderr, fmt, what.c_str());
  std::fprintf(stderr, " (see --help)\n");
  std::exit(2);
}

void PrintHelp() {
  std::printf(
      "Usage: %s [OPTION]...\n"
      "Runs the %s demonstration in a window (320 x 200, 256 colours).\n"
      "\n"
      "  --headless           run without a window (virtual clock, no wall time)\n"
      "  --data=DIR           run in DIR, where the data files are\n"
      "  --script=FILE        replay keys and console lines from FILE\n"
      "  --frames=N           stop after N frames\n"
      "  --capture=LIST       capture frames as PNG: all, or N,A-B,...\n"
      "  --capture-dir=DIR    where captures go (default .)\n"
      "  --capture-exit=FILE  capture the screen as the program left it\n"
      "  --record=FILE.gif    record the run as an animated GIF (grows with\n"
      "                       the run: some KB a frame)\n"
      "  --pace=FPS|off       frames a second at most (default 70 in a window,\n"
      "                       off headless)\n"
      "  --poll-limit=N|off   key-table reads per retrace at most (default 6200\n"
      "                       in a window, off headless)\n"
      "  --window=WxH         window size in pixels\n"
      "  --fullscreen         start in fullscreen (F11 toggles)\n"
      "  --square-pixels      square pixels instead of the 4:3 picture\n"
      "  --heap=BYTES         heap budget (default 614400)\n"
      "  --help               show this help and exit\n"
      "  --version            show the version and exit\n",
      m.name.c_str(), m.name.c_str());
}

bool ParseCount(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseCaptureList(std::string_view text, Options& o) {
  if (text == "all") {
    o.captureAll = true;
    return true;
  }
  if (text.empty()) return false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = text.substr(pos, comma - pos);
    pos = comma + 1;
    size_t dash = item.find('-');
    uint64_t from = 0, to = 0;
    if (dash == std::string_view::npos) {
      if (!ParseCount(item, from)) return false;
      to = from;
    } else if (!ParseCount(item.substr(0, dash), from) || !ParseCount(item.substr(dash + 1), to)) {
      return false;
    }
    if (from == 0 || to < from) return false;
    o.captureRanges.push_back({from, to});
  }
  return true;
}

std::string Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.string();
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  const char* valued[] = {"data",  "script", "frames", "capture", "capture-dir", "capture-exit",
                          "record", "pace", "poll-limit", "window", "heap"};
  const char* flags[] = {"headless", "fullscreen", "square-pixels", "help", "version"};
  bool help = false, version = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) Usage("unexpected argument '%s'", arg);
    std::string name = arg.substr(2);
    std::string value;
    bool hasValue = false;
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    bool isFlag = std::find_if(std::begin(flags), std::end(flags),
                               [&](const char* f) { return name == f; }) != std::end(flags);
    bool isValued = std::find_if(std::begin(valued), std::end(valued),
                                 [&](const char* f) { return name == f; }) != std::end(valued);
    if (!isFlag && !isValued) Usage("unknown option '%s'", "--" + name);
    if (isFlag) {
      if (hasValue) Usage("option '%s' takes no value", "--" + name);
      if (name == "headless") o.headless = true;
      if (name == "fullscreen") o.window.fullscreen = true;
      if (name == "square-pixels") o.window.squarePixels = true;
      if (name == "help") help = true;
      if (name == "version") version = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) Usage("option '%s' needs a value", "--" + name);
      value = argv[++i];
    }
    std::string bad = "--" + name + "=" + value;
    if (name == "data") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.dataDir = value;
    } else if (name == "script") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.scriptPath = value;
    } else if (name == "frames") {
      if (!ParseCount(value, o.frameLimit) || o.frameLimit == 0) {
        Usage("bad value in '%s' (a frame count of 1 or more)", bad);
      }
    } else if (name == "capture") {
      o.captureAll = false;
      o.captureRanges.clear();
      if (!ParseCaptureList(value, o)) Usage("bad value in '%s' (all, or frames like 1,5,10-20)", bad);
    } else if (name == "capture-dir") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.captureDir = value;
    } else if (name == "capture-exit") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.captureExit = value;
    } else if (name == "record") {
      if (value.empty()) Usage("bad value in '%s'", bad);
      o.recordPath = value;
    } else if (name == "pace") {
      if (value == "off") {
        o.pace = 0;
      } else {
        char* end = nullptr;
        double fps = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(fps > 0 && fps <= 100000)) {
          Usage("bad value in '%s' (frames a second, or off)", bad);
        }
        o.pace = fps;
      }
    } else if (name == "poll-limit") {
      uint64_t n = 0;
      if (value == "off") {
        o.pollLimit = 0;
      } else if (ParseCount(value, n) && n > 0 && n <= 1000000000) {
        o.pollLimit = static_cast<int64_t>(n);
      } else {
        Usage("bad value in '%s' (reads per retrace, or off)", bad);
      }
    } else if (name == "window") {
      size_t x = value.find('x');
      uint64_t w = 0, h = 0;
      if (x == std::string::npos || !ParseCount(value.substr(0, x), w) ||
          !ParseCount(value.substr(x + 1), h) || w == 0 || h == 0 || w > 16384 || h > 16384) {
        Usage("bad value in '%s' (WIDTHxHEIGHT)", bad);
      }
      o.window.width = static_cast<int>(w);
      o.window.height = static_cast<int>(h);
    } else if (name == "heap") {
      uint64_t n = 0;
      if (!ParseCount(value, n) || n > 0x7FFFFFFF) Usage("bad value in '%s' (bytes)", bad);
      o.heap = static_cast<uint32_t>(n);
    }
  }
  if (help) {
    PrintHelp();
    std::exit(0);
  }
  if (version) {
    std::printf("%s %s\n", m.name.c_str(), DEMOS_VERSION);
    std::exit(0);
  }
  return o;
}

void LoadScriptText(const std::string& text, const std::string& where) {
  keyscript::Parsed parsed = keyscript::Parse(text);
  if (parsed.errorLine != 0) {
    std::fprintf(stderr, "%s: %s:%d: %s\n", m.name.c_str(), where.c_str(), parsed.errorLine,
                 parsed.error.c_str());
    std::exit(2);
  }
  m.script = Script{};
  m.script.loaded = true;
  m.script.commands = std::move(parsed.commands);
}

// Fresh machine state; the options stay.
void ResetState(uint32_t heapBudget) {
  for (auto& [block, size] : m.blocks) m.orphans[block] = size;
  m.blocks.clear();
  std::memset(m.screen, 0, sizeof m.screen);
  std::memset(m.dac, 0, sizeof m.dac);
  m.mode = kTextMode;
  m.handler = nullptr;
  SyncPolls();
  m.frames = m.retraces = m.dacLoads = m.polls = m.pollsSinceFrame = m.services = 0;
  m.virtualMs = 0;
  m.start = Clock::now();
  m.lastPresentMs = m.lastPumpMs = m.lastTerminalMs = -1e9;
  m.paceDeadlineMs = 0;
  m.pollPeriod = -1;
  m.pollsInPeriod = 0;
  m.pendingCapture = false;
  m.haveExitPicture = false;
  m.script = Script{};
  m.typed.clear();
  m.exhausted = false;
  m.stalled = false;
  m.exhaustedAtFrame = 0;
  m.heapBudget = heapBudget;
  m.heapUsed = 0;
  m.stdinBuffer.clear();
  m.stdinEnded = false;
  detail::randomSeed = 0;
  m.ending = false;
  ExitProc = nullptr;
  Arm(1);
}

// ------------------------------------------------------------ console

// The next console input line; false at the end of input.
bool NextInputLine(std::string& line) {
  std::fflush(stdout);
  if (m.script.loaded) {
    Script& s = m.script;
    for (;;) {
      RunScript(false, true);
      if (s.next >= s.commands.size()) return false;
      if (s.commands[s.next].kind == Command::kLine) {
        line = s.commands[s.next].text;
        ++s.next;
        Arm(1);  // the keys behind the line go on at the next poll
        return true;
      }
    }
  }
  // Standard input, in its ordinary line mode for the while.
  bool wasRaw = terminal::IsRaw();
  terminal::SetRaw(false);
  for (;;) {
    size_t eol = m.stdinBuffer.find('\n');
    if (eol != std::string::npos) {
      line = m.stdinBuffer.substr(0, eol);
      m.stdinBuffer.erase(0, eol + 1);
      break;
    }
    if (m.stdinEnded) {
      if (m.stdinBuffer.empty()) {
        terminal::SetRaw(wasRaw);
        return false;
      }
      line = m.stdinBuffer;
      m.stdinBuffer.clear();
      break;
    }
    // A signal that came just before the read would not interrupt it: wait
    // in short steps and look at the signal flag between them.
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    int events = ::poll(&ready, 1, 100);
    if (pendingSignal != 0) Finish(pendingSignal, 0);
    if (events == 0 || (events < 0 && errno == EINTR)) continue;
    char buffer[512];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      m.stdinBuffer.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      m.stdinEnded = true;
    } else if (pendingSignal != 0) {
      Finish(pendingSignal, 0);
    }
  }
  terminal::SetRaw(wasRaw);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

// ---------------------------------------------------------------- start-up

int Run(int argc, char** argv, const char* programName, void (*body)()) {
  m.name = programName;
  Options o = ParseOptions(argc, argv);
  o.window.title = programName;
  m.options = o;
  if (!o.scriptPath.empty()) {
    std::ifstream in(o.scriptPath, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read script '%s': %s\n", m.name.c_str(),
                   o.scriptPath.c_str(), std::strerror(errno));
      std::exit(2);
    }
    std::stringstream text;
    text << in.rdbuf();
    LoadScriptText(text.str(), o.scriptPath);
  }
  // Paths given on the command line mean the folder the program was
  // started in, also after the move to the data folder.
  m.options.captureDir = Absolute(o.captureDir);
  if (!o.captureExit.empty()) m.options.captureExit = Absolute(o.captureExit);
  if (!o.recordPath.empty()) m.options.recordPath = Absolute(o.recordPath);
  if (!o.captureRanges.empty() || o.captureAll) {
    std::error_code ec;
    std::filesystem::create_directories(m.options.captureDir, ec);
    if (ec) {
      std::fprintf(stderr, "%s: cannot use capture folder '%s': %s\n", m.name.c_str(),
                   o.captureDir.c_str(), ec.message().c_str());
      std::exit(2);
    }
  }
  if (!o.dataDir.empty() && chdir(o.dataDir.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot use data folder '%s': %s\n", m.name.c_str(),
                 o.dataDir.c_str(), std::strerror(errno));
    std::exit(2);
  }
  if (!o.headless) {
    std::string why;
    if (!window::Available(&why)) {
      std::fprintf(stderr,
                   "%s: no display available (%s); run with --headless to run without a window\n",
                   m.name.c_str(), why.c_str());
      std::exit(1);
    }
  }
  // The recording file is made before the program starts, so that a path
  // that cannot be written is refused at once.
  if (!o.recordPath.empty()) {
    std::error_code ec;
    std::string why;
    if (std::filesystem::is_directory(m.options.recordPath, ec)) {
      why = "is a folder";
    } else {
      why = record::Open(m.options.recordPath);
    }
    if (!why.empty()) {
      std::fprintf(stderr, "%s: cannot record to '%s': %s\n", m.name.c_str(), o.recordPath.c_str(),
                   why.c_str());
      std::exit(2);
    }
  }
  Script script = std::move(m.script);
  ResetState(o.heap);
  m.script = std::move(script);
  m.inRun = true;
  m.idleStopArmed = true;
  terminal::Save();
  InstallSignals();
  body();
  Finish(0, 0);
}

// ---------------------------------------------------------------- run time

void Halt(int exitCode) { Finish(exitCode, 0); }

void RunError(int code) { Finish(code, code); }

// ---------------------------------------------------------------- heap

void* HeapAlloc(uint32_t size) {
  if (size == 0 || size > 65535) RunError(203);
  if (size > m.heapBudget - m.heapUsed) RunError(203);
  void* block = std::calloc(size, 1);
  if (block == nullptr) RunError(203);
  m.blocks[block] = size;
  m.heapUsed += size;
  return block;
}

void HeapFree(void* block, uint32_t size) {
  auto it = m.blocks.find(block);
  if (it == m.blocks.end()) {
    auto orphan = m.orphans.find(block);
    if (orphan == m.orphans.end() || orphan->second != size) RunError(204);
    m.orphans.erase(orphan);
    std::free(block);
    return;
  }
  // Freeing with another size than the block was taken with: the reference
  // run time's invalid pointer operation.
  if (it->second != size) RunError(204);
  m.blocks.erase(it);
  m.heapUsed -= size;
  std::free(block);
}

int32_t MemAvail() { return static_cast<int32_t>(m.heapBudget - m.heapUsed); }

// ---------------------------------------------------------------- files

File::~File() { Close(); }

uint16_t File::Open(std::string_view name) {
  Close();
  std::string path(name);
  if (path.empty()) return 2;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    int err = errno;
    if (err == ENOENT) {
      // A missing folder on the way is "path not found".
      std::filesystem::path parent = std::filesystem::path(path).parent_path();
      std::error_code ec;
      if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) return 3;
      return 2;
    }
    if (err == ENOTDIR) return 3;
    return 5;
  }
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return 5;
  }
  handle_ = f;
  return 0;
}

uint16_t File::Read(void* buffer, uint32_t count, uint32_t* got) {
  if (handle_ == nullptr) return 103;
  auto* f = static_cast<std::FILE*>(handle_);
  size_t n = count == 0 ? 0 : std::fread(buffer, 1, count, f);
  if (got != nullptr) *got = static_cast<uint32_t>(n);
  if (std::ferror(f)) {
    std::clearerr(f);
    return 100;
  }
  if (n < count && got == nullptr) return 100;
  return 0;
}

uint16_t File::Seek(int32_t position) {
  if (handle_ == nullptr) return 103;
  if (position < 0) return 100;
  if (std::fseek(static_cast<std::FILE*>(handle_), position, SEEK_SET) != 0) return 100;
  return 0;
}

int32_t File::Size() const {
  if (handle_ == nullptr) return -1;
  struct stat st {};
  if (fstat(fileno(static_cast<std::FILE*>(handle_)), &st) != 0) return -1;
  return static_cast<int32_t>(std::min<off_t>(st.st_size, 0x7FFFFFFF));
}

bool File::Eof() const {
  if (handle_ == nullptr) return true;
  long pos = std::ftell(static_cast<std::FILE*>(handle_));
  return pos < 0 || pos >= Size();
}

uint16_t File::Close() {
  if (handle_ == nullptr) return 103;
  std::fclose(static_cast<std::FILE*>(handle_));
  handle_ = nullptr;
  return 0;
}

// ---------------------------------------------------------------- display

uint8_t* ScreenFrame() { return m.screen; }

uint8_t CurrentVideoMode() { return m.mode; }

void SetVideoMode(uint8_t mode) {
  EndPendingFrame();
  if (mode == kGraphicsMode) {
    if (!m.options.headless && !window::IsOpen() && !window::Open(m.options.window)) {
      std::fprintf(stderr, "%s: cannot open the window\n", m.name.c_str());
      Finish(1, 0);
    }
    std::memset(m.screen, 0, sizeof m.screen);
    m.lastPresentMs = -1e9;
    if (m.mode != kGraphicsMode) record::Resume(NowMs());
  } else {
    if (m.mode == kGraphicsMode) {
      KeepExitPicture();
      record::Pause(NowMs(), m.screen, m.dac);
    }
    if (window::IsOpen()) window::Close();
  }
  m.mode = mode;
  UpdateTerminalMode();
}

void SetDac(const uint8_t palette[768]) {
  std::memcpy(m.dac, palette, sizeof m.dac);
  ++m.dacLoads;
  EndPendingFrame();
}

const uint8_t* Dac() { return m.dac; }

void WaitRetrace() {
  uint64_t frame = BeginFrame();
  ++m.retraces;
  // The picture of this retrace is shown right after it: no refresh in
  // the short sleep before.
  SleepUntilMs(NextRetraceMs(NowMs()), false);
  Present(NowMs());
  m.pendingCapture = true;
  m.pendingFrame = frame;
  m.pendingShownMs = NowMs();
  Service(false);
}

void FrameComplete() {
  uint64_t frame = BeginFrame();
  double pace = m.options.pace >= 0 ? m.options.pace : (m.options.headless ? 0 : 70.0);
  if (pace > 0) {
    double step = 1000.0 / pace;
    if (m.options.headless) {
      m.virtualMs += step;
    } else {
      double now = WallMs();
      m.paceDeadlineMs += step;
      // Far behind (a pause, a slow frame): start the pace afresh.
      if (m.paceDeadlineMs < now - step) m.paceDeadlineMs = now;
      SleepUntilMs(m.paceDeadlineMs, true);
    }
  }
  // Unpaced, a frame loop runs far faster than any screen: show only as
  // many of its frames as the refresh rate takes.
  double now = NowMs();
  if (pace > 0 || now - m.lastPresentMs >= kPresentMs) Present(now);
  FrameEnded(frame, now);
  Service(false);
}

void Delay(uint16_t ms) {
  uint64_t frame = BeginFrame();
  SleepUntilMs(NowMs() + ms, true);
  double now = NowMs();
  if (now - m.lastPresentMs >= kPresentMs) Present(now);
  FrameEnded(frame, now);
  Service(false);
}

// ---------------------------------------------------------------- keyboard

void SetScanCodeHandler(ScanCodeHandler handler) {
  m.handler = handler;
  UpdateTerminalMode();
}

namespace detail {
int32_t pollCountdown = 1;
void PollService() { Service(true); }
}  // namespace detail

// ---------------------------------------------------------------- console

void ConsoleInit() {}

void ConsoleClear() {
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
  }
}

void ConsoleWriteLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ConsoleWrite(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int16_t ConsoleReadInt() {
  std::string line;
  // Blanks, tabs and whole empty lines before the number are skipped.
  size_t pos = 0;
  for (;;) {
    if (!NextInputLine(line)) return 0;
    pos = line.find_first_not_of(" \t");
    if (pos != std::string::npos) break;
  }
  size_t end = line.find_first_of(" \t", pos);
  std::string_view token = std::string_view(line).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  std::string_view digits = token;
  const bool negative = token.front() == '-';
  if (negative || token.front() == '+') digits.remove_prefix(1);
  // Unsigned parsing takes no sign of its own, so "--3" is refused.
  uint32_t magnitude = 0;
  const char* stop = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(digits.data(), stop, magnitude);
  if (digits.empty() || ec != std::errc() || ptr != stop) RunError(106);
  if (magnitude > (negative ? 32768u : 32767u)) RunError(106);
  const int32_t value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
  return static_cast<int16_t>(value);
}

// ---------------------------------------------------------------- misc

namespace detail {
uint32_t randomSeed = 0;
}  // namespace detail

double Sin(double radians) { return std::sin(radians); }
double Cos(double radians) { return std::cos(radians); }

// ---------------------------------------------------------------- test hooks

namespace testing {

void Reset(uint32_t heapBudget) {
  m.options = HeadlessOptions();
  m.name = "test";
  m.inRun = false;
  m.idleStopArmed = false;
  if (window::IsOpen()) window::Close();
  ResetState(heapBudget);
}

void InjectScanCodes(std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) {
    if (m.handler != nullptr) m.handler(c);
  }
}

std::string LoadScript(std::string_view text) {
  keyscript::Parsed parsed = keyscript::Parse(text);
  if (parsed.errorLine != 0) return "line " + std::to_string(parsed.errorLine) + ": " + parsed.error;
  m.script = Script{};
  m.script.loaded = true;
  m.script.commands = std::move(parsed.commands);
  Arm(1);
  return "";
}

uint64_t FrameCount() { return m.frames; }
uint64_t RetraceCount() { return m.retraces; }
uint64_t DacLoads() { return m.dacLoads; }
uint64_t PollCount() {
  SyncPolls();
  return m.polls;
}
double VirtualMs() { return m.virtualMs; }

}  // namespace testing

}  // namespace platform
