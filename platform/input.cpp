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

namespace platform {

using namespace internal;

namespace {

// The counter reading that ends a wait of n counts from now: a count the
// 64-bit counter cannot reach waits for good (until the run ends), rather
// than wrapping round to a reading already passed.
uint64_t SaturatingSum(uint64_t now, uint64_t n) { return n > UINT64_MAX - now ? UINT64_MAX : now + n; }

void Deliver(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    if (m.handler != nullptr) m.handler(b);
  }
}

// Reads done on the key table so far; inside Poll the current read has not
// happened yet.
uint64_t ReadsDone(bool inPoll) { return m.polls - (inPoll ? 1 : 0); }

// Whether any source can still deliver a key.
bool InputPossible() {
  if (window::IsOpen()) return true;
  if (terminal::IsRaw() || !m.live.empty()) return true;
  return !ScriptFinished();
}

// The script waits for frames (or, headless, for time, which only frames
// move on), and the program makes none: while it polls, nothing comes.
// A wait in key-table reads stalls too when it cannot end before the run
// reaches kIdlePolls reads without a frame event.
bool ScriptStalled() {
  const Script& s = m.script;
  if (!s.loaded || !s.waiting) return false;
  if (s.waitKind == Command::kWaitFrames || s.waitKind == Command::kHold) return true;
  if (s.waitKind == Command::kWaitPolls) {
    const uint64_t allowed = m.pollsSinceFrame < kIdlePolls ? kIdlePolls - m.pollsSinceFrame : 0;
    return s.waitUntil > SaturatingSum(m.polls, allowed);
  }
  return s.waitKind == Command::kWaitMs && m.options.headless && PollLimitOf(m.options) == 0;
}

// The keys the script has pressed and not let go, by name.
std::string ScriptHeldKeys() {
  const Script& s = m.script;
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
  const Script& s = m.script;
  if (!s.loaded) return "";
  auto count = [](uint64_t until, uint64_t now) { return std::to_string(until > now ? until - now : 0); };
  if (s.waiting) {
    const bool holding = s.releasePending;
    const char* what = holding ? "lets it go" : "goes on";
    switch (s.waitKind) {
      case Command::kHold:
      case Command::kWaitFrames:
        return std::string("the script ") + what + " after " + count(s.waitUntil, m.frames) +
               " more frames, and the program makes none";
      case Command::kWaitPolls:
        // As the script gave it: what is left is as long, to any reader.
        return "the script waits " +
               (s.next > 0 ? std::to_string(s.commands[s.next - 1].n) : count(s.waitUntil, m.polls)) +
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
  if (m.handler == nullptr) return;
  if (extended) m.handler(0xE0);
  m.handler(make ? code : static_cast<uint8_t>(code | 0x80));
}

// Key-table reads done, and whether none was done since the last frame
// event: a press given to the program now is seen by the next frame's
// reads and by none of the frame in progress.
uint64_t LiveReads() { return m.polls - (m.serviceInPoll ? 1 : 0); }
bool AtFrameBoundary() { return m.pollsSinceFrame == (m.serviceInPoll ? 1u : 0u); }

bool ReleaseDue(const LiveKey& k, uint64_t reads) {
  if (m.frames <= k.frame && reads < k.reads + kTapReads) return false;
  // A key let go before it was seen lasts as long as a person's shortest
  // press, in a window's wall time. (A key typed in the terminal has no
  // length: it stays a tap, seen by one frame.)
  const bool shortest = k.heldRelease && !m.options.headless;
  return !shortest || NowMs() >= k.pressedMs + kLiveMinDownMs;
}

// Releases every live press now and forgets the ones not yet made: the
// handler is about to change, or (fromTerminalOnly) the terminal stops
// being a key source.
void EndLive(bool fromTerminalOnly) {
  for (size_t i = 0; i < m.live.size();) {
    LiveKey& k = m.live[i];
    if (fromTerminalOnly && !k.fromTerminal) {
      ++i;
      continue;
    }
    if (k.pressed) SendKey(k.code, k.extended, false);
    m.live.erase(m.live.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// One key event of a live source.
void LiveEvent(uint8_t code, bool extended, bool make) {
  SyncPolls();
  ServeLive();
  const size_t id = code | (extended ? 0x80u : 0u);
  const bool toggle = !m.options.heldKeys && m.toggleKeys[code];
  if (!toggle || (!make && m.rawDown[id])) {
    if (make) {
      // Down again before its held-back release: it simply stays down.
      for (size_t i = 0; i < m.live.size(); ++i) {
        const LiveKey& k = m.live[i];
        if (k.heldRelease && k.code == code && k.extended == extended) {
          m.live.erase(m.live.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
      if (!m.rawDown[id]) {
        m.rawMadeReads[id] = LiveReads();
        m.rawMadeFrame[id] = m.frames;
        m.rawMadeMs[id] = NowMs();
      }
    } else if (m.rawDown[id] && !m.options.heldKeys) {
      LiveKey k;
      k.code = code;
      k.extended = extended;
      k.pressed = true;
      k.heldRelease = true;
      k.reads = m.rawMadeReads[id];
      k.frame = m.rawMadeFrame[id];
      k.pressedMs = m.rawMadeMs[id];
      if (!ReleaseDue(k, LiveReads())) {
        m.rawDown[id] = false;
        m.live.push_back(k);
        return;
      }
    }
    m.rawDown[id] = make;
    SendKey(code, extended, make);
    return;
  }
  // A toggle's release: its press releases itself.
  if (!make) return;
  // A repeat before the last press was released adds nothing.
  for (const LiveKey& k : m.live) {
    if (!k.fromTerminal && !k.heldRelease && k.code == code && k.extended == extended) return;
  }
  LiveKey k;
  k.code = code;
  k.extended = extended;
  k.reads = LiveReads();
  m.live.push_back(k);
  ServeLive();
}

}  // namespace

namespace internal {

void WindowSink(uint8_t byte) {
  // Without a handler the keys go to the keyboard buffer, as the PC's own
  // keyboard routine took them.
  if (m.handler == nullptr) {
    m.livePrefix = false;
    BufferScanCode(byte);
    return;
  }
  // A Pause key's E1 sequence passes as it is: its 1D and 9D are not Ctrl.
  if (m.liveRawBytes > 0) {
    --m.liveRawBytes;
    if (m.handler != nullptr) m.handler(byte);
    return;
  }
  if (byte == 0xE1) {
    m.liveRawBytes = 2;
    m.livePrefix = false;
    if (m.handler != nullptr) m.handler(byte);
    return;
  }
  if (byte == 0xE0) {
    m.livePrefix = true;
    return;
  }
  const bool extended = m.livePrefix;
  m.livePrefix = false;
  const uint8_t code = byte & 0x7F;
  if (code == 0) return;
  LiveEvent(code, extended, (byte & 0x80) == 0);
}

void WindowCharacter(uint32_t codePoint) {
  if (m.handler == nullptr) BufferCharacter(codePoint);
}

void TerminalKey(const std::vector<uint8_t>& make) {
  if (make.empty()) return;
  SyncPolls();
  LiveKey k;
  k.code = make.back() & 0x7F;
  k.extended = make.size() > 1 && make.front() == 0xE0;
  k.fromTerminal = true;
  m.live.push_back(k);
  ServeLive();
}

void ServeLive() {
  if (m.live.empty()) return;
  SyncPolls();
  const uint64_t reads = LiveReads();
  const bool boundary = AtFrameBoundary();
  // Typed keys go one after the other, with a touch point between the
  // release of one and the press of the next.
  bool terminalBusy = false;
  for (size_t i = 0; i < m.live.size();) {
    LiveKey& k = m.live[i];
    if (k.pressed && ReleaseDue(k, reads)) {
      SendKey(k.code, k.extended, false);
      if (k.fromTerminal) terminalBusy = true;
      m.live.erase(m.live.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (!k.pressed) {
      const bool go = k.fromTerminal ? !terminalBusy : boundary || reads >= k.reads + kTapReads;
      if (go) {
        k.pressed = true;
        k.reads = reads;
        k.frame = m.frames;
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
  for (const LiveKey& k : m.live) {
    // The poll whose service finds the count reached.
    const uint64_t at = k.reads + kTapReads + 1;
    int64_t n = at > m.polls ? static_cast<int64_t>(at - m.polls) : 1;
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
  const bool source = m.mode != kGraphicsMode && m.handler != nullptr;
  if (!source) EndLive(true);
  terminal::SetRaw(source);
  UpdateTextInput();
}

bool ScriptFinished() {
  const Script& s = m.script;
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
        s.waitUntil = SaturatingSum(m.frames, c.n);
        s.tapReads = ReadsDone(inPoll);
        s.tapFrames = m.frames;
        Deliver(keyscript::MakeBytes(c.key));
        break;
      case Command::kWaitFrames:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntil = SaturatingSum(m.frames, c.n);
        break;
      case Command::kWaitPolls:
        s.waiting = true;
        s.waitKind = c.kind;
        s.waitUntil = SaturatingSum(m.polls, c.n);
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
  if (!terminal::IsRaw() || now - m.lastTerminalMs < 1.0) return;
  m.lastTerminalMs = now;
  for (const auto& key : terminal::ReadKeys()) TerminalKey(key);
}

void CheckIdle() {
  if (!m.idleStopArmed) return;
  bool exhausted = !InputPossible();
  if (exhausted && !m.exhausted) m.exhaustedAtFrame = m.frames;
  m.exhausted = exhausted;
  bool stalled = exhausted || (!window::IsOpen() && !terminal::IsRaw() && m.live.empty() && ScriptStalled());
  m.stalled = stalled;
  bool stop = stalled && m.pollsSinceFrame >= kIdlePolls;
  if (exhausted && m.options.frameLimit == 0 && m.frames - m.exhaustedAtFrame >= kIdleFrames) stop = true;
  if (stop) {
    EndConsoleLine();
    const std::string held = ScriptHeldKeys();
    const std::string blocked = ScriptBlocked();
    const std::string waiting = held.empty() ? "waiting for a key" : "waiting for a key while the script holds " + held;
    if (blocked.empty()) {
      std::fprintf(stderr,
                   "%s: %s, but no more input can arrive (no window, no terminal, script finished)\n",
                   m.name.c_str(), waiting.c_str());
    } else {
      std::fprintf(stderr, "%s: %s, but no more input can arrive: %s (no window, no terminal)\n",
                   m.name.c_str(), waiting.c_str(), blocked.c_str());
    }
    Finish(3, 0);
  }
}

void LoadScriptText(const std::string& text, const std::string& where) {
  keyscript::Parsed parsed = keyscript::Parse(text);
  if (parsed.errorLine != 0) {
    std::fprintf(stderr, "%s: %s:%d: %s\n", m.name.c_str(), hostio::Printable(where).c_str(),
                 parsed.errorLine, parsed.error.c_str());
    std::exit(2);
  }
  m.script = Script{};
  m.script.loaded = true;
  m.script.commands = std::move(parsed.commands);
}

}  // namespace internal

void SetScanCodeHandler(ScanCodeHandler handler) {
  // The keys the platform still owes a release go up for the handler that
  // saw them go down.
  if (handler != m.handler) EndLive(false);
  m.handler = handler;
  UpdateTerminalMode();
}

void SetToggleKeys(std::initializer_list<uint8_t> makeCodes) {
  std::fill(std::begin(m.toggleKeys), std::end(m.toggleKeys), false);
  for (uint8_t code : makeCodes) {
    if (code > 0 && code < 0x80) m.toggleKeys[code] = true;
  }
}

}  // namespace platform
