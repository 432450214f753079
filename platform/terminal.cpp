#include "terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::terminal {
namespace {

termios savedMode;    // standard input's mode as found at start
bool haveSaved = false;  // Save found a terminal
bool rawOn = false;      // raw input is switched on

// Set-1 make codes of the printable ASCII characters, 0x20..0x7E, by the
// key that types them on a US layout (shifted characters give their key).
constexpr uint8_t kAsciiCodes[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// The key of the final byte of an escape sequence "ESC [ x" or "ESC O x".
std::vector<uint8_t> FinalKey(uint8_t final) {
  switch (final) {
    case 'A': return {0xE0, 0x48};  // Up
    case 'B': return {0xE0, 0x50};  // Down
    case 'C': return {0xE0, 0x4D};  // Right
    case 'D': return {0xE0, 0x4B};  // Left
    case 'H': return {0xE0, 0x47};  // Home
    case 'F': return {0xE0, 0x4F};  // End
    case 'P': return {0x3B};        // F1
    case 'Q': return {0x3C};
    case 'R': return {0x3D};
    case 'S': return {0x3E};        // F4
    default: return {};
  }
}

// The key of "ESC [ n ~".
std::vector<uint8_t> TildeKey(int n) {
  switch (n) {
    case 1: case 7: return {0xE0, 0x47};  // Home
    case 2: return {0xE0, 0x52};          // Insert
    case 3: return {0xE0, 0x53};          // Delete
    case 4: case 8: return {0xE0, 0x4F};  // End
    case 5: return {0xE0, 0x49};          // PgUp
    case 6: return {0xE0, 0x51};          // PgDn
    case 15: return {0x3F};               // F5
    case 17: return {0x40};
    case 18: return {0x41};
    case 19: return {0x42};
    case 20: return {0x43};
    case 21: return {0x44};               // F10
    case 23: return {0x57};               // F11
    case 24: return {0x58};               // F12
    default: return {};
  }
}

// The saved mode made raw: no line editing, no echo, reads that return at
// once; Ctrl+C and Ctrl+Z still send their signals.
termios RawMode() {
  termios mode = savedMode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_lflag |= ISIG;
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace

void Save() {
  haveSaved = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedMode) == 0;
  rawOn = false;
}

bool IsTerminal() { return haveSaved; }

void SetRaw(bool raw) {
  if (!haveSaved || raw == rawOn) return;
  if (raw) {
    termios mode = RawMode();
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  } else {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  }
  rawOn = raw;
}

bool IsRaw() { return rawOn; }

void Restore() {
  if (haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  rawOn = false;
}

void Suspend() {
  if (haveSaved && rawOn) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void Resume() {
  // Only in the foreground: a program continued in the background would
  // be stopped again by setting the mode (and the shell owns it then).
  if (!haveSaved || !rawOn || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  termios mode = RawMode();
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

std::vector<std::vector<uint8_t>> DecodeTyped(const uint8_t* bytes, size_t count) {
  std::vector<std::vector<uint8_t>> keys;
  size_t i = 0;
  while (i < count) {
    uint8_t b = bytes[i++];
    if (b == 0x1B) {
      // An escape sequence when '[' or 'O' follows in the same read;
      // otherwise the Escape key itself.
      if (i < count && (bytes[i] == '[' || bytes[i] == 'O')) {
        ++i;
        int number = 0;
        while (i < count && bytes[i] >= '0' && bytes[i] <= '9') number = number * 10 + (bytes[i++] - '0');
        while (i < count && bytes[i] == ';') {  // modifier parameters: skipped
          ++i;
          while (i < count && bytes[i] >= '0' && bytes[i] <= '9') ++i;
        }
        if (i >= count) break;
        uint8_t final = bytes[i++];
        std::vector<uint8_t> key = final == '~' ? TildeKey(number) : FinalKey(final);
        if (!key.empty()) keys.push_back(key);
      } else {
        keys.push_back({0x01});
      }
    } else if (b == '\r' || b == '\n') {
      keys.push_back({0x1C});
    } else if (b == '\t') {
      keys.push_back({0x0F});
    } else if (b == 0x7F || b == 0x08) {
      keys.push_back({0x0E});
    } else if (b >= 0x20 && b <= 0x7E) {
      keys.push_back({kAsciiCodes[b - 0x20]});
    }
  }
  return keys;
}

std::vector<std::vector<uint8_t>> ReadKeys() {
  if (!rawOn) return {};
  uint8_t buffer[256];
  ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) return {};
  return DecodeTyped(buffer, static_cast<size_t>(got));
}

}  // namespace platform::terminal
