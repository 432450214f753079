// Hooks for the test suite: drive the headless machine without a command
// line. Not for the programs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::testing {

// Puts the machine in a fresh headless state: text mode, no handler, no
// script, an all-zero screen and DAC, counters at 0, the heap budget given;
// its messages (a run-time error's) name the program `name`.
void Reset(uint32_t heapBudget = 614400, const char* name = "test");

// Delivers scan-code bytes to the attached handler, one at a time, as the
// keyboard would (nothing happens when no handler is attached).
void InjectScanCodes(std::initializer_list<uint8_t> codes);

// The same bytes as a live source (the window) sends them: shaped by the
// input routing as a person's keys are.
void InjectLiveScanCodes(std::initializer_list<uint8_t> codes);
// Bytes as typed in the terminal while it is a key source.
void TypeOnTerminal(std::string_view bytes);
// Characters as typed in the window ('\b' and '\r' as its Backspace and
// Enter keys, the others as typed text).
void TypeInWindow(std::u32string_view text);
// The text screen: one row's characters, and the cursor.
std::string TextRow(int row);
int CursorRow();
int CursorColumn();
// --keys=held on or off.
void UseHeldKeys(bool held);

// Loads a key script as --script would; returns an empty string when it is
// valid, else "line N: reason".
std::string LoadScript(std::string_view text);

// Shows the screen's picture in the window, as a refresh at clock reading
// ms does: only a picture that changed goes to the window.
void Present(double ms);

uint64_t FrameCount();    // frame events so far (FrameComplete, WaitRetrace, Delay)
uint64_t RetraceCount();  // WaitRetrace calls so far
uint64_t DacLoads();      // SetDac calls so far
uint64_t PollCount();     // Poll calls so far
double VirtualMs();       // the headless clock

}  // namespace platform::testing
