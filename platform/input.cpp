// Where the keys come from: the window, the terminal and the key script,
// routed to the attached scan-code handler; and the stop for a program that
// waits for a key no source can still send.

#include <cstdio>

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

}  // namespace

namespace internal {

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
  m.handler = handler;
  UpdateTerminalMode();
}

}  // namespace platform
