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

namespace {

// The console's input and output state.
struct Console {
  // Console input without a script: bytes read from stdin, not yet used.
  std::string stdinBuffer;
  bool stdinEnded = false;
  // Keys typed in the window while no handler is attached: code-page-437
  // characters, kBufferedBackspace and kBufferedEnter.
  std::vector<uint8_t> keyBuffer;
  // Console output: the last text written did not end its line.
  bool midLine = false;
};

Console& console = *new Console;

}  // namespace

namespace internal {

void ResetConsole() { console = Console{}; }

namespace {

// Where the console's text goes besides the text screen: standard output,
// or standard error while a recording or capture takes standard output.
FILE* consoleOut = stdout;

// Console output on the text screen.
void Show(std::string_view text) {
  TextScreen().Write(text);
  MarkTextWritten();
}

// The keyboard buffer takes a key while it has room, as the PC's did.
void Buffer(uint8_t entry) {
  if (console.keyBuffer.size() < kKeyBufferKeys) console.keyBuffer.push_back(entry);
}

}  // namespace

bool TakeTyped(std::string& typed) {
  while (!console.keyBuffer.empty()) {
    uint8_t key = console.keyBuffer.front();
    console.keyBuffer.erase(console.keyBuffer.begin());
    if (key == kBufferedEnter) return true;
    if (key == kBufferedBackspace) {
      if (!typed.empty()) {
        typed.pop_back();
        TextScreen().EraseBack();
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
  for (size_t i = 0; i < typed.size(); ++i) TextScreen().EraseBack();
  typed.clear();
}

// Standard input's next line, from what has been read of it.
bool StdinLine(std::string& line) {
  size_t eol = console.stdinBuffer.find('\n');
  if (eol == std::string::npos) return false;
  line = console.stdinBuffer.substr(0, eol);
  console.stdinBuffer.erase(0, eol + 1);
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
  std::fflush(consoleOut);
  if (ScriptLoaded()) {
    if (!ScriptLine(line)) return false;
    Show(line + "\n");
    return true;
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
      std::fwrite(line.data(), 1, line.size(), consoleOut);
      std::fputc('\n', consoleOut);
      std::fflush(consoleOut);
      console.midLine = false;
      break;
    }
    if (StdinLine(line)) {
      Unecho(typed);
      Show(line + "\n");
      break;
    }
    if (window && PresentDue(WallMs())) Present(WallMs());
    if (console.stdinEnded) {
      if (!console.stdinBuffer.empty()) {
        // The last line of the input, without its line end.
        line = console.stdinBuffer;
        console.stdinBuffer.clear();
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
    if (console.stdinEnded) {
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
    if (console.stdinEnded || events == 0 || (events < 0 && errno == EINTR)) continue;
    char buffer[512];
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
      console.stdinBuffer.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      console.stdinEnded = true;
    } else if (pendingSignal != 0) {
      Finish(pendingSignal, 0);
    }
  }
  terminal::SetRaw(wasRaw);
  // A terminal in line mode echoed the line and its end.
  if (terminal::IsTerminal()) console.midLine = false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void ConsoleToStandardError() { consoleOut = stderr; }

void EndConsoleLine() {
  if (!console.midLine) return;
  console.midLine = false;
  if (isatty(fileno(consoleOut))) std::fputc('\n', consoleOut);
  std::fflush(consoleOut);
}

}  // namespace internal

void ConsoleInit() {}

void ConsoleClear() {
  TextScreen().Clear();
  if (isatty(fileno(consoleOut))) {
    std::fputs("\x1b[2J\x1b[H", consoleOut);
    std::fflush(consoleOut);
  }
  console.midLine = false;
}

void ConsoleWriteLine(std::string_view text) {
  Show(text);
  Show("\n");
  std::fwrite(text.data(), 1, text.size(), consoleOut);
  std::fputc('\n', consoleOut);
  std::fflush(consoleOut);
  console.midLine = false;
}

void ConsoleWrite(std::string_view text) {
  Show(text);
  std::fwrite(text.data(), 1, text.size(), consoleOut);
  std::fflush(consoleOut);
  if (!text.empty()) console.midLine = text.back() != '\n';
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
