// The text console: output to standard output, and line input from the key
// script or standard input (terrain's scene number).

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "machine.h"
#include "terminal.h"

namespace platform {

using namespace internal;

namespace internal {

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

}  // namespace internal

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

}  // namespace platform
