// The machine's state: the one instance, its reset to power-on, the random
// source and the real-number functions, and the test suite's hooks into it.

#include <cmath>
#include <cstring>

#include "machine.h"
#include "terminal.h"
#include "testing.h"

namespace platform {

using namespace internal;

namespace internal {

Machine& m = *new Machine;
volatile sig_atomic_t pendingSignal = 0;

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
  m.live.clear();
  std::memset(m.toggleKeys, 0, sizeof m.toggleKeys);
  std::memset(m.rawDown, 0, sizeof m.rawDown);
  std::memset(m.rawMadeReads, 0, sizeof m.rawMadeReads);
  std::memset(m.rawMadeFrame, 0, sizeof m.rawMadeFrame);
  m.livePrefix = false;
  m.liveRawBytes = 0;
  m.exhausted = false;
  m.stalled = false;
  m.exhaustedAtFrame = 0;
  m.heapBudget = heapBudget;
  m.heapUsed = 0;
  m.stdinBuffer.clear();
  m.stdinEnded = false;
  m.keyBuffer.clear();
  m.text.Clear();
  m.textWritten = false;
  m.shownValid = false;
  m.presents = 0;
  m.consoleMidLine = false;
  detail::randomSeed = 0;
  m.ending = false;
  ExitProc = nullptr;
  Arm(1);
}

}  // namespace internal

namespace detail {
uint32_t randomSeed = 0;
}  // namespace detail

double Sin(double radians) { return std::sin(radians); }
double Cos(double radians) { return std::cos(radians); }

// ---------------------------------------------------------------- test hooks

namespace testing {

void Reset(uint32_t heapBudget, const char* name) {
  m.options = HeadlessOptions();
  m.name = name;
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

void InjectLiveScanCodes(std::initializer_list<uint8_t> codes) {
  for (uint8_t c : codes) WindowSink(c);
}

void TypeOnTerminal(std::string_view bytes) {
  auto keys = terminal::DecodeTyped(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  for (const auto& key : keys) TerminalKey(key);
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

std::string TextRow(int row) {
  std::string text;
  for (int column = 0; column < textscreen::kColumns; ++column) {
    text.push_back(static_cast<char>(m.text.Character(row, column)));
  }
  return text;
}

int CursorRow() { return m.text.Row(); }
int CursorColumn() { return m.text.Column(); }

void UseHeldKeys(bool held) { m.options.heldKeys = held; }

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
