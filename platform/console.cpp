// The text console: output to the text screen and standard output, and
// line input from the key script, standard input or the window (terrain's
// scene number), with the keyboard buffer that holds the window's keys
// while no program handler takes them.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "machine.h"
#include "terminal.h"

namespace platform {

using namespace internal;

namespace internal {

namespace {

// Console output on the text screen.
void Show(std::string_view text) {
  m.text.Write(text);
  m.textWritten = true;
}

// The keyboard buffer takes a key while it has room, as the PC's did.
void Buffer(uint8_t entry) {
  if (m.keyBuffer.size() < kKeyBufferKeys) m.keyBuffer.push_back(entry);
}

}  // namespace

bool TakeTyped(std::string& typed) {
  while (!m.keyBuffer.empty()) {
    uint8_t key = m.keyBuffer.front();
    m.keyBuffer.erase(m.keyBuffer.begin());
    if (key == kBufferedEnter) return true;
    if (key == kBufferedBackspace) {
      if (!typed.empty()) {
        typed.pop_back();
        m.text.EraseBack();
      }
    } else if (typed.size() < kInputLineChars) {
      typed.push_back(static_cast<char>(key));
      Show(std::string_view(typed).substr(typed.size() - 1));
    }
  }
  return false;
}

namespace {

// The line typed in the window so far is taken off the screen again (a
// line from the terminal came first).
void Unecho(std::string& typed) {
  for (size_t i = 0; i < typed.size(); ++i) m.text.EraseBack();
  typed.clear();
}

// Standard input's next line, from what has been read of it.
bool StdinLine(std::string& line) {
  size_t eol = m.stdinBuffer.find('\n');
  if (eol == std::string::npos) return false;
  line = m.stdinBuffer.substr(0, eol);
  m.stdinBuffer.erase(0, eol + 1);
  return true;
}

}  // namespace

void BufferScanCode(uint8_t code) {
  if (code == 0x0E) Buffer(kBufferedBackspace);
  if (code == 0x1C) Buffer(kBufferedEnter);  // also the keypad's, after its 0xE0
}

void BufferCharacter(uint32_t codePoint) {
  // Control characters come as their keys (Backspace, Enter) or not at all.
  uint8_t code = textscreen::FromUnicode(codePoint);
  if (code >= 0x20) Buffer(code);
}

// The next console input line; false at the end of input. From the key
// script when there is one; otherwise from standard input or the window,
// whichever completes a line first (the window's is typed on the text
// screen, the terminal's is shown there when it comes).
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
        Show(line + "\n");
        return true;
      }
    }
  }
  // Standard input, in its ordinary line mode for the while.
  bool wasRaw = terminal::IsRaw();
  terminal::SetRaw(false);
  std::string typed;
  for (;;) {
    const bool window = window::IsOpen();
    if (window) PumpWindow(WallMs());
    if (TakeTyped(typed)) {
      line = typed;
      Show("\n");
      // The terminal did not see it: its transcript gets the line too.
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      m.consoleMidLine = false;
      break;
    }
    if (StdinLine(line)) {
      Unecho(typed);
      Show(line + "\n");
      break;
    }
    if (window && WallMs() - m.lastPresentMs >= kPresentMs) Present(WallMs());
    if (m.stdinEnded) {
      if (!m.stdinBuffer.empty()) {
        // The last line of the input, without its line end.
        line = m.stdinBuffer;
        m.stdinBuffer.clear();
        Unecho(typed);
        Show(line + "\n");
        break;
      }
      if (!window) {
        terminal::SetRaw(wasRaw);
        return false;
      }
    }
    // A signal that came just before the read would not interrupt it: wait
    // in short steps and look at the signal flag between them. With a
    // window the steps are short enough for its keys (an echo within 10 ms)
    // and the cursor's blink, and long enough to cost almost nothing.
    const int stepMs = window ? 10 : 100;
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    int events = 0;
    if (m.stdinEnded) {
      // Only the window can still give the line: a wait for its events
      // (in the browser, the page's turn to deliver the keys) that ends
      // when the cursor's blink next changes the picture, 8 retraces
      // (114 ms) at most, so that a signal is still seen soon.
      const double blink = textscreen::kBlinkMs - std::fmod(WallMs(), textscreen::kBlinkMs);
      window::WaitForEvents(blink + 0.5);
    } else {
      events = ::poll(&ready, 1, stepMs);
    }
    if (pendingSignal != 0) Finish(pendingSignal, 0);
    if (m.stdinEnded || events == 0 || (events < 0 && errno == EINTR)) continue;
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
  // A terminal in line mode echoed the line and its end.
  if (terminal::IsTerminal()) m.consoleMidLine = false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void EndConsoleLine() {
  if (!m.consoleMidLine) return;
  m.consoleMidLine = false;
  if (isatty(STDOUT_FILENO)) std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace internal

void ConsoleInit() {}

void ConsoleClear() {
  m.text.Clear();
  if (isatty(STDOUT_FILENO)) {
    std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
  }
  m.consoleMidLine = false;
}

void ConsoleWriteLine(std::string_view text) {
  Show(text);
  Show("\n");
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  m.consoleMidLine = false;
}

void ConsoleWrite(std::string_view text) {
  Show(text);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (!text.empty()) m.consoleMidLine = text.back() != '\n';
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

}  // namespace platform
