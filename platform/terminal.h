// The terminal as a key source and its modes. The platform saves the mode
// it finds at start, switches to raw input (non-canonical, no echo, Ctrl+C
// still a signal) while a text-mode program has a key handler attached, and
// always puts the saved mode back, also from a fatal signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::terminal {

// Saves standard input's terminal mode, when it is a terminal.
void Save();
bool IsTerminal();  // standard input is a terminal (and Save found it)
// Raw input on or off (off is the mode found at start).
void SetRaw(bool raw);
bool IsRaw();
// Puts the saved mode back; safe to call from a signal handler.
void Restore();
// For a stop (Ctrl+Z): puts the saved mode back but remembers raw input,
// which Resume sets again. Both are safe to call from a signal handler.
void Suspend();
void Resume();

// Reads the bytes typed so far without blocking and turns them into the
// keys they stand for, each as its make bytes (0xE0 first for grey keys).
// Bytes that stand for no key are dropped.
std::vector<std::vector<uint8_t>> ReadKeys();

// The decoder on its own: typed bytes (one read's worth) to keys.
std::vector<std::vector<uint8_t>> DecodeTyped(const uint8_t* bytes, size_t count);

}  // namespace platform::terminal
