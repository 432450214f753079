// Where the keys come from: the window, the terminal and the key script,
// routed to the attached scan-code handler; and the stop for a program that
// waits for a key no source can still send.
//
// Keys from a person are shaped here, in one place for every live source;
// a key script's bytes are never shaped (`hold KEY N` is down for exactly N
// frames). Two shapes:
//   - A key typed in the terminal is a tap: the terminal reports no
//     release, so the platform releases it once the program has seen it,
//     at the next frame event or after kTapReads key-table reads, and at
//     the latest when the terminal stops being a key source.
//   - A toggle key the program named (SetToggleKeys) is shown to exactly one
//     frame per press: the press waits for a frame boundary (or kTapReads
//     reads in a wait without frames) and is released at the next frame
//     event, however long the key stays down. The keyboard's own repeat
//     presses it again, at the keyboard's rate.
//   - Any other key passes as it comes, except that a release arriving
//     before a frame event (or kTapReads reads) has passed since the make
//     is held back until then: a quick tap between two frames' key reads
//     is still seen by the next frame. Such a key also stays down
//     kLiveMinDownMs at least, as the shortest press of a person's finger
//     does.
// --keys=held turns both window shapes off.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "hostio.h"
#include "machine.h"
#include "terminal.h"
#include "testing.h"

namespace platform {

using namespace internal;

namespace {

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

// The handler, and the keys of the live sources on their way to it.
struct Keys {
  ScanCodeHandler handler = nullptr;
  std::vector<LiveKey> live;      // live presses the platform will release
  bool toggleKeys[128] = {};      // by make code: the program's on/off keys
  bool rawDown[256] = {};         // live keys passed through unshaped, still down (0x80: grey)
  uint64_t rawMadeReads[256] = {};  // by the same index: key-table reads when it went down
  uint64_t rawMadeFrame[256] = {};  // and frame events then
  double rawMadeMs[256] = {};       // and the clock reading then
  bool livePrefix = false;        // a live 0xE0 waits for its code
  int liveRawBytes = 0;           // bytes of a live 0xE1 sequence still to pass through
  double lastPumpMs = -1e9;       // when the window's events were last handled
  double lastTerminalMs = -1e9;   // and the terminal's keys taken in
};

// The no-input stop.
struct IdleStop {
  bool armed = false;         // it applies (a run, not the tests)
  bool exhausted = false;     // no input can arrive any more
  bool stalled = false;       // none can arrive while no frames are made
  uint64_t exhaustedAtFrame = 0;
};

Keys& keys = *new Keys;
Script& script = *new Script;
IdleStop& idle = *new IdleStop;

// The counter reading that ends a wait of n counts from now: a count the
// 64-bit counter cannot reach waits for good (until the run ends), rather
// than wrapping round to a reading already passed.
uint64_t SaturatingSum(uint64_t now, uint64_t n) { return n > UINT64_MAX - now ? UINT64_MAX : now + n; }

void Deliver(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    if (keys.handler != nullptr) keys.handler(b);
  }
}

// Reads done on the key table so far; inside Poll the current read has not
// happened yet.
uint64_t ReadsDone(bool inPoll) { return Polls() - (inPoll ? 1 : 0); }

// Whether any source can still deliver a key.
bool InputPossible() {
  if (window::IsOpen()) return true;
  if (terminal::IsRaw() || !keys.live.empty()) return true;
  return !ScriptFinished();
}

// The script waits for frames (or, headless, for time, which only frames
// move on), and the program makes none: while it polls, nothing comes.
// A wait in key-table reads stalls too when it cannot end before the run
// reaches kIdlePolls reads without a frame event.
bool ScriptStalled() {
  const Script& s = script;
  if (!s.loaded || !s.waiting) return false;
  if (s.waitKind == Command::kWaitFrames || s.waitKind == Command::kHold) return true;
  if (s.waitKind == Command::kWaitPolls) {
    const uint64_t allowed = PollsSinceFrame() < kIdlePolls ? kIdlePolls - PollsSinceFrame() : 0;
    return s.waitUntil > SaturatingSum(Polls(), allowed);
  }
  return s.waitKind == Command::kWaitMs && RunOptions().headless && PollLimitOf(RunOptions()) == 0;
}

// The keys the script has pressed and not let go, by name.
std::string ScriptHeldKeys() {
  const Script& s = script;
  std::vector<keyscript::Key> held;
  auto drop = [&](keyscript::Key key) {
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const keyscript::Key& k) { return k.code == key.code && k.extended == key.extended; }),
               held.end());
  };
  for (size_t i = 0; i < s.next && i < s.commands.size(); ++i) {
    const Command& c = s.commands[i];
    if (c.kind == Command::kPress) {
      drop(c.key);
      held.push_back(c.key);
    }
    if (c.kind == Command::kRelease || c.kind == Command::kTap || c.kind == Command::kHold) drop(c.key);
  }
  if (s.releasePending) held.push_back(s.releaseKey);
  std::string names;
  for (size_t i = 0; i < held.size(); ++i) {
    if (i > 0) names += i + 1 == held.size() ? " and " : ", ";
    names += keyscript::KeyName(held[i]);
  }
  return names;
}

// Why the script gives nothing more to a program that reads the keyboard
// without frame events; empty when it has finished (or there is none).
std::string ScriptBlocked() {
  const Script& s = script;
  if (!s.loaded) return "";
  auto count = [](uint64_t until, uint64_t now) { return std::to_string(until > now ? until - now : 0); };
  if (s.waiting) {
    const bool holding = s.releasePending;
    const char* what = holding ? "lets it go" : "goes on";
    switch (s.waitKind) {
      case Command::kHold:
      case Command::kWaitFrames:
        return std::string("the script ") + what + " after " + count(s.waitUntil, Frames()) +
               " more frames, and the program makes none";
      case Command::kWaitPolls:
        // As the script gave it: what is left is as long, to any reader.
        return "the script waits " +
               (s.next > 0 ? std::to_string(s.commands[s.next - 1].n) : count(s.waitUntil, Polls())) +
               " key-table reads, more than the " + std::to_string(kIdlePolls) + " a run may make without a frame";
      case Command::kWaitMs:
        return "the script waits " + std::to_string(static_cast<long long>(std::ceil(s.waitUntilMs - NowMs()))) +
               " more ms, and the program's time stands still without frames";
      default:
        break;
    }
  }
  if (s.next < s.commands.size() && s.commands[s.next].kind == Command::kLine) {
    return "the script's next command is a console line, which only the console reads";
  }
  return "";
}

void SendKey(uint8_t code, bool extended, bool make) {
  if (keys.handler == nullptr) return;
  if (extended) keys.handler(0xE0);
  keys.handler(make ? code : static_cast<uint8_t>(code | 0x80));
}

// Key-table reads done, and whether none was done since the last frame
// event: a press given to the program now is seen by the next frame's
// reads and by none of the frame in progress.
uint64_t LiveReads() { return Polls() - (ServiceInPoll() ? 1 : 0); }
bool AtFrameBoundary() { return PollsSinceFrame() == (ServiceInPoll() ? 1u : 0u); }

bool ReleaseDue(const LiveKey& k, uint64_t reads) {
  if (Frames() <= k.frame && reads < k.reads + kTapReads) return false;
  // A key let go before it was seen lasts as long as a person's shortest
  // press, in a window's wall time. (A key typed in the terminal has no
  // length: it stays a tap, seen by one frame.)
  const bool shortest = k.heldRelease && !RunOptions().headless;
  return !shortest || NowMs() >= k.pressedMs + kLiveMinDownMs;
}

// Releases every live press now and forgets the ones not yet made: the
// handler is about to change, or (fromTerminalOnly) the terminal stops
// being a key source.
void EndLive(bool fromTerminalOnly) {
  for (size_t i = 0; i < keys.live.size();) {
    LiveKey& k = keys.live[i];
    if (fromTerminalOnly && !k.fromTerminal) {
      ++i;
      continue;
    }
    if (k.pressed) SendKey(k.code, k.extended, false);
    keys.live.erase(keys.live.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// One key event of a live source.
void LiveEvent(uint8_t code, bool extended, bool make) {
  SyncPolls();
  ServeLive();
  const size_t id = code | (extended ? 0x80u : 0u);
  const bool toggle = !RunOptions().heldKeys && keys.toggleKeys[code];
  if (!toggle || (!make && keys.rawDown[id])) {
    if (make) {
      // Down again before its held-back release: it simply stays down.
      for (size_t i = 0; i < keys.live.size(); ++i) {
        const LiveKey& k = keys.live[i];
        if (k.heldRelease && k.code == code && k.extended == extended) {
          keys.live.erase(keys.live.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      if (!keys.rawDown[id]) {
        keys.rawMadeReads[id] = LiveReads();
        keys.rawMadeFrame[id] = Frames();
        keys.rawMadeMs[id] = NowMs();
      }
    } else if (keys.rawDown[id] && !RunOptions().heldKeys) {
      LiveKey k;
      k.code = code;
      k.extended = extended;
      k.pressed = true;
      k.heldRelease = true;
      k.reads = keys.rawMadeReads[id];
      k.frame = keys.rawMadeFrame[id];
      k.pressedMs = keys.rawMadeMs[id];
      if (!ReleaseDue(k, LiveReads())) {
        keys.rawDown[id] = false;
        keys.live.push_back(k);
        return;
      }
    }
    keys.rawDown[id] = make;
    SendKey(code, extended, make);
    return;
  }
  // A toggle's release: its press releases itself.
  if (!make) return;
  // A repeat before the last press was released adds nothing.
  for (const LiveKey& k : keys.live) {
    if (!k.fromTerminal && !k.heldRelease && k.code == code && k.extended == extended) return;
  }
  LiveKey k;
  k.code = code;
  k.extended = extended;
  k.reads = LiveReads();
  keys.live.push_back(k);
  ServeLive();
}

}  // namespace

namespace internal {

void ResetInput() {
  keys = Keys{};
  script = Script{};
  idle = IdleStop{};
}

ScanCodeHandler Handler() { return keys.handler; }

void DropHandler() { keys.handler = nullptr; }

void WindowSink(uint8_t byte) {
  // Without a handler the keys go to the keyboard buffer, as the PC's own
  // keyboard routine took them.
  if (keys.handler == nullptr) {
    keys.livePrefix = false;
    BufferScanCode(byte);
    return;
  }
  // A Pause key's E1 sequence passes as it is: its 1D and 9D are not Ctrl.
  if (keys.liveRawBytes > 0) {
    --keys.liveRawBytes;
    if (keys.handler != nullptr) keys.handler(byte);
    return;
  }
  if (byte == 0xE1) {
    keys.liveRawBytes = 2;
    keys.livePrefix = false;
    if (keys.handler != nullptr) keys.handler(byte);
    return;
  }
  if (byte == 0xE0) {
    keys.livePrefix = true;
    return;
  }
  const bool extended = keys.livePrefix;
  keys.livePrefix = false;
  const uint8_t code = byte & 0x7F;
  if (code == 0) return;
  LiveEvent(code, extended, (byte & 0x80) == 0);
}

void WindowCharacter(uint32_t codePoint) {
  if (keys.handler == nullptr) BufferCharacter(codePoint);
}

void TerminalKey(const std::vector<uint8_t>& make) {
  if (make.empty()) return;
  SyncPolls();
  LiveKey k;
  k.code = make.back() & 0x7F;
  k.extended = make.size() > 1 && make.front() == 0xE0;
  k.fromTerminal = true;
  keys.live.push_back(k);
  ServeLive();
}

void ServeLive() {
  if (keys.live.empty()) return;
  SyncPolls();
  const uint64_t reads = LiveReads();
  const bool boundary = AtFrameBoundary();
  // Typed keys go one after the other, with a touch point between the
  // release of one and the press of the next.
  bool terminalBusy = false;
  for (size_t i = 0; i < keys.live.size();) {
    LiveKey& k = keys.live[i];
    if (k.pressed && ReleaseDue(k, reads)) {
      SendKey(k.code, k.extended, false);
      if (k.fromTerminal) terminalBusy = true;
      keys.live.erase(keys.live.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!k.pressed) {
      const bool go = k.fromTerminal ? !terminalBusy : boundary || reads >= k.reads + kTapReads;
      if (go) {
        k.pressed = true;
        k.reads = reads;
        k.frame = Frames();
        k.pressedMs = NowMs();
        SendKey(k.code, k.extended, true);
      }
    }
    if (k.fromTerminal) terminalBusy = true;
    ++i;
  }
}

int64_t LiveReadsLeft() {
  int64_t left = INT64_MAX;
  for (const LiveKey& k : keys.live) {
    // The poll whose service finds the count reached.
    const uint64_t at = k.reads + kTapReads + 1;
    int64_t n = at > Polls() ? static_cast<int64_t>(at - Polls()) : 1;
    // Past its reads, a press waits for its shortest time: looked at on
    // the usual service rhythm, not on every read.
    if (k.pressed && n == 1 && !ReleaseDue(k, LiveReads())) n = kServiceEvery;
    left = std::min(left, k.fromTerminal && !k.pressed ? 1 : n);
  }
  return left;
}

// The terminal is a key source in text mode while a handler is attached;
// when it stops being one, no key typed in it stays down.
void UpdateTerminalMode() {
  const bool source = CurrentVideoMode() != kGraphicsMode && keys.handler != nullptr;
  if (!source) EndLive(true);
  terminal::SetRaw(source);
  UpdateTextInput();
}

void UpdateTextInput() {
  if (window::IsOpen()) window::SetTextInput(CurrentVideoMode() != kGraphicsMode && keys.handler == nullptr);
}

void PumpWindow(double now, bool arrived) {
  if (!window::IsOpen() || (!arrived && now - keys.lastPumpMs < 1.0)) return;
  keys.lastPumpMs = now;
  window::PumpResult r = window::Pump({WindowSink, WindowCharacter});
  if (r.closeRequested) Finish(0, 0);
  if (r.screenshotRequested) SaveScreenshot();
}

namespace {

// Keys that went down while a person is waited for: any one ends the wait
// (keys still down from before, and their repeats, do not).
struct AwaitedKeys {
  bool down[256] = {};
  bool prefix = false;
  bool pressed = false;
};
AwaitedKeys& awaited = *new AwaitedKeys;

void NoteAwaitedKey(uint8_t byte) {
  if (byte == 0xE0) {
    awaited.prefix = true;
    return;
  }
  const size_t id = (byte & 0x7Fu) | (awaited.prefix ? 0x80u : 0u);
  awaited.prefix = false;
  const bool make = (byte & 0x80) == 0;
  if (make && !awaited.down[id]) awaited.pressed = true;
  awaited.down[id] = make;
}

}  // namespace

void WaitForAPerson() {
  if (!window::IsOpen()) return;
  awaited = AwaitedKeys{};
  std::copy(std::begin(keys.rawDown), std::end(keys.rawDown), std::begin(awaited.down));
  keys.handler = NoteAwaitedKey;
  for (;;) {
    window::PumpResult r = window::Pump({WindowSink, nullptr});
    if (r.closeRequested || r.clicked || awaited.pressed || pendingSignal != 0) break;
    Present(WallMs());  // the cursor blinks on
    window::Sleep(10);
  }
  keys.handler = nullptr;
}

bool ScriptLoaded() { return script.loaded; }

bool ScriptFinished() {
  const Script& s = script;
  if (!s.loaded) return true;
  if (s.waiting || s.releasePending) return false;
  // A console line blocks the keys behind it until the console reads it;
  // a program waiting for a key meanwhile gets nothing more.
  return s.next >= s.commands.size() || s.commands[s.next].kind == Command::kLine;
}

// Plays the script on from where it stands. At a touch point (console
// false) waits hold the timeline; for the console they count as elapsed.
void RunScript(bool inPoll, bool console) {
  SyncPolls();
  Script& s = script;
  if (!s.loaded) return;
  for (;;) {
    if (s.releasePending) {
      bool due = console;
      if (!due && s.waitKind == Command::kHold) due = Frames() >= s.waitUntil;
      if (!due && s.waitKind == Command::kTap) {
        due = Frames() > s.tapFrames || ReadsDone(inPoll) >= s.tapReads + kTapReads;
      }
      if (!due) return;
      s.releasePending = false;
      s.waiting = false;
      Deliver(keyscript::BreakBytes(s.releaseKey));
    }
    if (s.waiting) {
      bool done = console;
      if (s.waitKind == Command::kWaitFrames) done = done || Frames() >= s.waitUntil;
      if (s.waitKind == Command::kWaitPolls) done = done || Polls() >= s.waitUntil;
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
        s.waitUntil = SaturatingSum(Frames(), c.n);
        s.tapReads = ReadsDone(inPoll);
        s.tapFrames = Frames();
        Deliver(keyscript::MakeBytes(c.key));
        break;
      case Command::kWaitFrames:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntil = SaturatingSum(Frames(), c.n);
        break;
      case Command::kWaitPolls:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntil = SaturatingSum(Polls(), c.n);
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

bool ScriptLine(std::string& line) {
  Script& s = script;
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

int64_t ScriptReadsLeft() {
  int64_t left = INT64_MAX;
  const Script& s = script;
  if (!s.loaded) return left;
  const uint64_t polls = Polls();
  if (s.releasePending && s.waitKind == Command::kTap) {
    uint64_t at = s.tapReads + kTapReads + 1;  // the poll whose service releases
    left = std::min<int64_t>(left, at > polls ? static_cast<int64_t>(at - polls) : 1);
  }
  if (!s.waiting && !ScriptFinished()) left = 1;
  if (s.waiting && s.waitKind == Command::kWaitPolls) {
    // A wait longer than any count the reads can be armed for is served
    // when that count runs out (a cast alone would turn it negative: a
    // service on every read).
    const uint64_t wait = s.waitUntil > polls ? s.waitUntil - polls : 1;
    left = std::min<int64_t>(left, static_cast<int64_t>(std::min<uint64_t>(wait, INT64_MAX)));
  }
  return left;
}

void ReadTerminal(double now) {
  if (!terminal::IsRaw() || now - keys.lastTerminalMs < 1.0) return;
  keys.lastTerminalMs = now;
  for (const auto& key : terminal::ReadKeys()) TerminalKey(key);
}

void ArmIdleStop() { idle.armed = true; }

int64_t IdleReadsLeft() {
  if (!idle.armed || !idle.stalled) return INT64_MAX;
  const uint64_t since = PollsSinceFrame();
  return static_cast<int64_t>(since < kIdlePolls ? kIdlePolls - since : 1);
}

void CheckIdle() {
  if (!idle.armed) return;
  bool exhausted = !InputPossible();
  if (exhausted && !idle.exhausted) idle.exhaustedAtFrame = Frames();
  idle.exhausted = exhausted;
  bool stalled = exhausted || (!window::IsOpen() && !terminal::IsRaw() && keys.live.empty() && ScriptStalled());
  idle.stalled = stalled;
  bool stop = stalled && PollsSinceFrame() >= kIdlePolls;
  if (exhausted && RunOptions().frameLimit == 0 && Frames() - idle.exhaustedAtFrame >= kIdleFrames) stop = true;
  if (stop) {
    EndConsoleLine();
    const std::string held = ScriptHeldKeys();
    const std::string blocked = ScriptBlocked();
    const std::string waiting = held.empty() ? "waiting for a key" : "waiting for a key while the script holds " + held;
    if (blocked.empty()) {
      std::fprintf(stderr,
                   "%s: %s, but no more input can arrive (no window, no terminal, script finished)\n",
                   Name(), waiting.c_str());
    } else {
      std::fprintf(stderr, "%s: %s, but no more input can arrive: %s (no window, no terminal)\n",
                   Name(), waiting.c_str(), blocked.c_str());
    }
    Finish(3, 0);
  }
}

std::vector<Command> ParseScriptText(const std::string& text, const std::string& where) {
  keyscript::Parsed parsed = keyscript::Parse(text);
  if (parsed.errorLine != 0) {
    std::fprintf(stderr, "%s: %s:%d: %s\n", Name(), hostio::Printable(where).c_str(),
                 parsed.errorLine, parsed.error.c_str());
    std::exit(2);
  }
  return std::move(parsed.commands);
}

void PlayScript(std::vector<Command> commands) {
  script = Script{};
  script.loaded = true;
  script.commands = std::move(commands);
}

}  // namespace internal

void SetScanCodeHandler(ScanCodeHandler handler) {
  // The keys the platform still owes a release go up for the handler that
  // saw them go down.
  if (handler != keys.handler) EndLive(false);
  keys.handler = handler;
  UpdateTerminalMode();
}

void SetToggleKeys(std::initializer_list<uint8_t> makeCodes) {
  std::fill(std::begin(keys.toggleKeys), std::end(keys.toggleKeys), false);
  for (uint8_t code : makeCodes) {
    if (code > 0 && code < 0x80) keys.toggleKeys[code] = true;
  }
}

// ---------------------------------------------------------------- test hooks

namespace testing {

void InjectScanCodes(std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) {
    if (keys.handler != nullptr) keys.handler(c);
  }
}

void InjectLiveScanCodes(std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) WindowSink(c);
}

void TypeOnTerminal(std::string_view bytes) {
  auto typed = terminal::DecodeTyped(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (const auto& key : typed) TerminalKey(key);
}

void TypeInWindow(std::u32string_view text) {
  for (char32_t c : text) {
    if (c == U'\b' || c == U'\r') {
      const uint8_t code = c == U'\b' ? 0x0E : 0x1C;
      WindowSink(code);
      WindowSink(code | 0x80);
    } else {
      WindowCharacter(static_cast<uint32_t>(c));
    }
  }
}

std::string LoadScript(std::string_view text) {
  keyscript::Parsed parsed = keyscript::Parse(text);
  if (parsed.errorLine != 0) return "line " + std::to_string(parsed.errorLine) + ": " + parsed.error;
  PlayScript(std::move(parsed.commands));
  Arm(1);
  return "";
}

}  // namespace testing

}  // namespace platform
