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
  KeyByte plusKey;
  KeyByte minusKey;
  KeyByte chainOld;  // module setting, set by no program
  KeyByte leftShift;
  KeyByte rightShift;
  KeyByte ctrlKey;
  KeyByte altKey;
  KeyByte spaceKey;
  KeyByte backspaceKey;
  KeyByte keyEvent;  // the latest byte pressed a pad key or F1-F10
  KeyByte escKey;
  KeyByte tabKey;
  KeyByte enterKey;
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

void KeyboardInterrupt(uint8_t code);  // steps 2 to 6 for one byte
void InstallKeyboard();
void RemoveKeyboard();
void KeyboardInit();
bool AnyKeyDown();
void WaitKeysReleased();

}  // namespace keyboard
