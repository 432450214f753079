// The keyboard handler: scan-code bytes into the KeyTable's flags and last
// key, installing and removing the handler (also in its earlier form, which
// hooks the exit sequence itself), and the waits for keys.
#include "keyboard.h"

#include "exitchain.h"
#include "platform.h"

namespace keyboard {

KeyTableType KeyTable;
bool EarlierForm = false;

const uint8_t PadCodes[10][3] = {
    {0, 0, 0},
    {0, 0x2C, 0x4F},  // 1: Z, keypad 1 / End
    {0, 0x2D, 0x50},  // 2: X, keypad 2 / Down
    {0, 0x2E, 0x51},  // 3: C, keypad 3 / PgDn
    {0, 0x1E, 0x4B},  // 4: A, keypad 4 / Left
    {0, 0x1F, 0x4C},  // 5: S, keypad 5
    {0, 0x20, 0x4D},  // 6: D, keypad 6 / Right
    {0, 0x10, 0x47},  // 7: Q, keypad 7 / Home
    {0, 0x11, 0x48},  // 8: W, keypad 8 / Up
    {0, 0x12, 0x49},  // 9: E, keypad 9 / PgUp
};
const uint8_t RowStart[6] = {0, 0x10, 0x1E, 0x2C, 0x02, 0x3B};
const char* const RowText[6] = {"",           "QWERTYUIOP", "ASDFGHJKL;",
                                "ZXCVBNM,./", "1234567890", ""};

namespace {

// Make codes of the keys with flags of their own.
constexpr uint8_t kEsc = 1;
constexpr uint8_t kMinus = 12;
constexpr uint8_t kEquals = 13;
constexpr uint8_t kBackspace = 14;
constexpr uint8_t kTab = 15;
constexpr uint8_t kEnter = 28;
constexpr uint8_t kCtrl = 29;
constexpr uint8_t kLeftShift = 42;
constexpr uint8_t kRightShift = 54;
constexpr uint8_t kAlt = 56;
constexpr uint8_t kSpace = 57;
constexpr uint8_t kPadMinus = 74;
constexpr uint8_t kPadPlus = 78;
constexpr uint8_t kRelease = 0x80;  // added to a make code on release

// The handler that was attached before InstallKeyboard (the "saved
// vector"); nullptr is the system's own, which drops the bytes.
platform::ScanCodeHandler SavedHandler = nullptr;
// The earlier form's predecessor in the run time's exit sequence, put back
// when RemoveKeyboard runs from there.
platform::ExitProcedure SavedExitProc = nullptr;

// Sets or clears flag when code is its key's make or break code; true when
// the code was the make code.
bool Track(uint8_t code, uint8_t make, KeyByte& flag) {
  if (code == make) {
    flag = 1;
    return true;
  }
  if (code == make + kRelease) flag = 0;
  return false;
}

// The earlier form's exit procedure: restores the previous one, then
// gives the scan codes back to the system.
void RemoveKeyboardAtExit() {
  platform::ExitProc = SavedExitProc;
  RemoveKeyboard();
}

}  // namespace

void KeyboardInterrupt(uint8_t code) {
  KeyTableType& k = KeyTable;
  k.rawScan = code;
  k.lastKey = 1;
  k.keyEvent = 0;

  // The pad: both sets, all nine cells, every time.
  for (int set = 1; set <= 2; ++set) {
    for (int cell = 1; cell <= 9; ++cell) {
      if (Track(code, PadCodes[cell][set], k.pad[cell][set])) {
        k.lastKey = code;
        k.keyEvent = 1;
      }
    }
  }

  // The grid, after the pad, so a letter of the pad ends as its character.
  for (int row = 1; row <= 5; ++row) {
    for (int col = 0; col <= 9; ++col) {
      const auto make = static_cast<uint8_t>(RowStart[row] + col);
      if (Track(code, make, k.grid[row][col])) {
        if (row == 5) {
          k.keyEvent = 1;
          k.lastKey = static_cast<uint8_t>(59 + col);
        } else {
          k.lastKey = static_cast<uint8_t>(RowText[row][col]);
        }
      }
    }
  }

  // The keys with flags of their own; the digits 1 to 9 give their ASCII
  // value and have no flag but their grid one.
  if (code >= 2 && code <= 10) {
    k.lastKey = static_cast<uint8_t>(code + 47);
    return;
  }
  if (Track(code, kEquals, k.plusKey) || Track(code, kPadPlus, k.plusKey))
    k.lastKey = '+';
  if (Track(code, kMinus, k.minusKey) || Track(code, kPadMinus, k.minusKey))
    k.lastKey = '-';
  Track(code, kLeftShift, k.leftShift);
  Track(code, kRightShift, k.rightShift);
  if (Track(code, kSpace, k.spaceKey)) k.lastKey = ' ';
  if (Track(code, kBackspace, k.backspaceKey)) k.lastKey = 8;
  Track(code, kEsc, k.escKey);
  if (Track(code, kEnter, k.enterKey)) k.lastKey = 13;
  if (!EarlierForm) {
    Track(code, kCtrl, k.ctrlKey);
    Track(code, kAlt, k.altKey);
    Track(code, kTab, k.tabKey);
  }
}

void InstallKeyboard() {
  if (KeyTable.notInstalled.Peek() == 0) return;  // ours is already in place
  // The platform keeps no record of who is attached; the byte source is the
  // system's own (none attached) whenever the module is not installed.
  SavedHandler = nullptr;
  platform::SetScanCodeHandler(KeyboardInterrupt);
  KeyTable.notInstalled = 0;
}

void RemoveKeyboard() {
  if (KeyTable.notInstalled.Peek() == 0)
    platform::SetScanCodeHandler(SavedHandler);
  KeyTable.notInstalled = 1;
}

void KeyboardInit() {
  KeyTableType& k = KeyTable;
  k.spaceKey = 0;
  k.escKey = 0;
  k.enterKey = 0;
  k.backspaceKey = 0;
  k.chainOld = 0;
  k.leftShift = 0;
  k.rightShift = 0;
  k.plusKey = 0;
  k.minusKey = 0;
  k.ctrlKey = 0;
  k.tabKey = 0;
  k.altKey = 0;
  k.notInstalled = 1;
  if (EarlierForm) {
    // A second start-up must not save the hook as its own predecessor: the
    // run time would then call it again and again.
    if (platform::ExitProc != RemoveKeyboardAtExit) {
      SavedExitProc = platform::ExitProc;
      platform::ExitProc = RemoveKeyboardAtExit;
    }
  } else {
    exitchain::AddExitProc(RemoveKeyboard);
  }
  for (auto& row : k.grid)
    for (auto& flag : row) flag = 0;
  for (auto& cell : k.pad)
    for (auto& flag : cell) flag = 0;
  InstallKeyboard();
  // The reference keyboard answered the reset command with two bytes that
  // left lastKey at 1; no keyboard answers here, so it is set directly and
  // AnyKeyDown does not see a key before the first real event.
  k.lastKey = 1;
}

bool AnyKeyDown() {
  const KeyTableType& k = KeyTable;
  return k.lastKey != 1 || k.spaceKey != 0 || k.enterKey != 0 ||
         k.escKey != 0 || k.backspaceKey != 0 || k.tabKey != 0 ||
         k.leftShift != 0 || k.rightShift != 0 || k.ctrlKey != 0 ||
         k.altKey != 0;
}

void WaitKeysReleased() {
  const KeyTableType& k = KeyTable;
  // Every read below is a touch point, so new bytes arrive while waiting.
  while (k.lastKey != 1) {
  }
  while (k.escKey != 0 || k.spaceKey != 0 || k.enterKey != 0 ||
         k.backspaceKey != 0 || k.tabKey != 0) {
  }
}

}  // namespace keyboard
