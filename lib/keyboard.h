// Keys held down, from raw set-1 scan codes: the handler that stands in for
// interrupt 9 turns every byte into key-down flags and a last-key value in
// the KeyTable, which the programs poll once per frame.
#pragma once

#include <cstdint>

#include "platform.h"

namespace keyboard {

// One KeyTable byte. Written only by the handler and the module's own
// start-up and install operations; every read by the program is a touch
// point of the platform (a busy-wait on a flag sees new bytes and keeps the
// window alive) and fetches the byte afresh.
class KeyByte {
 public:
  operator uint8_t() const {
    platform::Poll();
    return value_;
  }
  KeyByte& operator=(uint8_t v) {
    value_ = v;
    return *this;
  }
  // The byte without a touch point, for the handler itself and for tests.
  uint8_t Peek() const { return value_; }

 private:
  uint8_t value_ = 0;
};

// Field names and meanings as in the reference module. pad[cell][set] and
// grid[row][col] are indexed from 1 for cell, set and row (index 0 unused),
// from 0 for col, as the reference tables number them.
struct KeyTableType {
  KeyByte lastKey;       // value of the latest press, 1 for any other event
  KeyByte pad[10][3];    // [1..9][1 letters, 2 keypad]
  KeyByte grid[6][10];   // [1..5][0..9]
  KeyByte rawScan;       // every scan code received
  KeyByte notInstalled;  // 1 while the system's handler is in place
  KeyByte plusKey;       // "=" or keypad "+" down
  KeyByte minusKey;      // "-" or keypad "-" down
  KeyByte chainOld;      // module setting, set by no program
  KeyByte leftShift;     // left Shift down
  KeyByte rightShift;    // right Shift down
  KeyByte ctrlKey;       // either Ctrl down (not kept by the earlier form)
  KeyByte altKey;        // either Alt down (not kept by the earlier form)
  KeyByte spaceKey;      // Space down
  KeyByte backspaceKey;  // Backspace down
  KeyByte keyEvent;      // the latest byte pressed a pad key or F1-F10
  KeyByte escKey;        // Esc down
  KeyByte tabKey;        // Tab down (not kept by the earlier form)
  KeyByte enterKey;      // Enter or keypad Enter down
};
extern KeyTableType KeyTable;

// PadCodes[cell][set]: make codes of the pad, cell 1..9, set 1 letters,
// set 2 keypad. RowStart[row] and RowText[row] for rows 1..5.
extern const uint8_t PadCodes[10][3];
extern const uint8_t RowStart[6];
extern const char* const RowText[6];

// shapefind's earlier form: no ctrlKey, altKey or tabKey, and KeyboardInit
// hooks RemoveKeyboard straight into the run time's exit sequence instead
// of the exit chain. Set before KeyboardInit.
extern bool EarlierForm;

// The handler: turns one scan-code byte into KeyTable flags and lastKey.
// The platform delivers the bytes one at a time; there is no acknowledge or
// end-of-interrupt to give.
void KeyboardInterrupt(uint8_t code);
// Attach and detach the handler; both harmless when repeated. A second
// install keeps the handler found by the first, so one remove always gives
// the system's own back (the terminal then returns to line mode).
void InstallKeyboard();
void RemoveKeyboard();
// Module start-up: clears the flags, installs the handler, registers its
// removal for the program's end, and starts lastKey at 1 (the value the
// reference keyboard's answer to its reset command left).
void KeyboardInit();
// lastKey is not 1, or Space, Enter, Esc, Backspace, Tab, a Shift, Ctrl or
// Alt is down.
bool AnyKeyDown();
// Busy-waits until lastKey is 1, then until Esc, Space, Enter, Backspace
// and Tab are up; letter, pad, grid and Shift keys are not waited for.
void WaitKeysReleased();

}  // namespace keyboard
