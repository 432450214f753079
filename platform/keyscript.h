// Key replay scripts: timed key events and console lines, one command a
// line (docs/options-and-scripts.md, "Key scripts", describes it). This file
// parses a script into commands; the platform core plays them at its touch
// points. Also the set-1 key names shared with the terminal key source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::keyscript {

// One key as the keyboard sends it: its make code, and whether the grey
// key's 0xE0 prefix byte goes first. A raw byte is sent as it is.
struct Key {
  uint8_t code = 0;
  bool extended = false;
  bool raw = false;
};

// The bytes of a press and of a release (make code + 0x80).
std::vector<uint8_t> MakeBytes(Key key);
std::vector<uint8_t> BreakBytes(Key key);

// Looks a key up by name (case does not matter) or as a raw byte 0xNN.
std::optional<Key> KeyByName(std::string_view name);
// The key's name as a script writes it ("Right", "LShift"), or 0xNN.
std::string KeyName(Key key);

struct Command {
  enum Kind { kPress, kRelease, kTap, kHold, kWaitFrames, kWaitPolls, kWaitMs, kLine };
  Kind kind = kPress;
  Key key;           // the key commands
  uint64_t n = 0;    // frames for hold and wait frames, polls, ms
  std::string text;  // line
  int line = 0;      // where it stands in the script, from 1
};

struct Parsed {
  std::vector<Command> commands;
  int errorLine = 0;  // 0 when the script is valid
  std::string error;  // the reason, when errorLine != 0
};

Parsed Parse(std::string_view text);

}  // namespace platform::keyscript
