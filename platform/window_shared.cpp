// The parts of the window back ends that need no display library: the
// set-1 table of the keys by their position, the keys held down, typed text
// decoded from UTF-8, the layout of the picture and the palette as pixel
// colours. The SDL2 window and the browser page both use them, so that a
// key and a picture are the same in either.
#include <algorithm>
#include <array>
#include <cstring>

#include "window_parts.h"

namespace platform::window {

namespace {

// One key by its position: the USB HID usage number of the key (which SDL
// uses as its scancode), the set-1 make code the PC keyboard sent for the
// key in that place (0xE0nn for the grey keys that send the prefix byte
// first), and the name the browser gives that position
// (KeyboardEvent.code).
struct KeyPlace {
  uint16_t usage;
  uint16_t set1;
  const char* code;
};

constexpr KeyPlace kKeys[] = {
    {0x29, 0x01, "Escape"},
    {0x1E, 0x02, "Digit1"}, {0x1F, 0x03, "Digit2"}, {0x20, 0x04, "Digit3"},
    {0x21, 0x05, "Digit4"}, {0x22, 0x06, "Digit5"}, {0x23, 0x07, "Digit6"},
    {0x24, 0x08, "Digit7"}, {0x25, 0x09, "Digit8"}, {0x26, 0x0A, "Digit9"},
    {0x27, 0x0B, "Digit0"},
    {0x2D, 0x0C, "Minus"}, {0x2E, 0x0D, "Equal"}, {0x2A, 0x0E, "Backspace"},
    {0x2B, 0x0F, "Tab"},
    {0x14, 0x10, "KeyQ"}, {0x1A, 0x11, "KeyW"}, {0x08, 0x12, "KeyE"}, {0x15, 0x13, "KeyR"},
    {0x17, 0x14, "KeyT"}, {0x1C, 0x15, "KeyY"}, {0x18, 0x16, "KeyU"}, {0x0C, 0x17, "KeyI"},
    {0x12, 0x18, "KeyO"}, {0x13, 0x19, "KeyP"},
    {0x2F, 0x1A, "BracketLeft"}, {0x30, 0x1B, "BracketRight"}, {0x28, 0x1C, "Enter"},
    {0xE0, 0x1D, "ControlLeft"},
    {0x04, 0x1E, "KeyA"}, {0x16, 0x1F, "KeyS"}, {0x07, 0x20, "KeyD"}, {0x09, 0x21, "KeyF"},
    {0x0A, 0x22, "KeyG"}, {0x0B, 0x23, "KeyH"}, {0x0D, 0x24, "KeyJ"}, {0x0E, 0x25, "KeyK"},
    {0x0F, 0x26, "KeyL"},
    {0x33, 0x27, "Semicolon"}, {0x34, 0x28, "Quote"}, {0x35, 0x29, "Backquote"},
    {0xE1, 0x2A, "ShiftLeft"}, {0x31, 0x2B, "Backslash"},
    // The ISO keyboard's key left of Enter sits where the US backslash is;
    // the browser calls both Backslash.
    {0x32, 0x2B, nullptr},
    {0x1D, 0x2C, "KeyZ"}, {0x1B, 0x2D, "KeyX"}, {0x06, 0x2E, "KeyC"}, {0x19, 0x2F, "KeyV"},
    {0x05, 0x30, "KeyB"}, {0x11, 0x31, "KeyN"}, {0x10, 0x32, "KeyM"},
    {0x36, 0x33, "Comma"}, {0x37, 0x34, "Period"}, {0x38, 0x35, "Slash"},
    {0xE5, 0x36, "ShiftRight"}, {0x55, 0x37, "NumpadMultiply"}, {0xE2, 0x38, "AltLeft"},
    {0x2C, 0x39, "Space"}, {0x39, 0x3A, "CapsLock"},
    {0x3A, 0x3B, "F1"}, {0x3B, 0x3C, "F2"}, {0x3C, 0x3D, "F3"}, {0x3D, 0x3E, "F4"},
    {0x3E, 0x3F, "F5"}, {0x3F, 0x40, "F6"}, {0x40, 0x41, "F7"}, {0x41, 0x42, "F8"},
    {0x42, 0x43, "F9"}, {0x43, 0x44, "F10"},
    {0x53, 0x45, "NumLock"}, {0x47, 0x46, "ScrollLock"},
    {0x5F, 0x47, "Numpad7"}, {0x60, 0x48, "Numpad8"}, {0x61, 0x49, "Numpad9"},
    {0x56, 0x4A, "NumpadSubtract"},
    {0x5C, 0x4B, "Numpad4"}, {0x5D, 0x4C, "Numpad5"}, {0x5E, 0x4D, "Numpad6"},
    {0x57, 0x4E, "NumpadAdd"},
    {0x59, 0x4F, "Numpad1"}, {0x5A, 0x50, "Numpad2"}, {0x5B, 0x51, "Numpad3"},
    {0x62, 0x52, "Numpad0"}, {0x63, 0x53, "NumpadDecimal"},
    {0x64, 0x56, "IntlBackslash"}, {0x44, 0x57, "F11"}, {0x45, 0x58, "F12"},
    // The grey keys: the prefix byte, then the code of their keypad twin
    // (or of the key they double, for the right Ctrl and Alt).
    {0x58, 0xE01C, "NumpadEnter"}, {0xE4, 0xE01D, "ControlRight"},
    {0x54, 0xE035, "NumpadDivide"}, {0xE6, 0xE038, "AltRight"},
    {0x4A, 0xE047, "Home"}, {0x52, 0xE048, "ArrowUp"}, {0x4B, 0xE049, "PageUp"},
    {0x50, 0xE04B, "ArrowLeft"}, {0x4F, 0xE04D, "ArrowRight"}, {0x4D, 0xE04F, "End"},
    {0x51, 0xE050, "ArrowDown"}, {0x4E, 0xE051, "PageDown"}, {0x49, 0xE052, "Insert"},
    {0x4C, 0xE053, "Delete"}, {0xE3, 0xE05B, "MetaLeft"}, {0xE7, 0xE05C, "MetaRight"},
    {0x65, 0xE05D, "ContextMenu"},
    // Keys that send longer sequences (see MakeBytes): in the table for
    // their names only.
    {kPrintScreen, 0, "PrintScreen"}, {kPause, 0, "Pause"},
};

// Set-1 codes by usage number, made from the table once.
const std::array<uint16_t, 256>& CodesByUsage() {
  static const std::array<uint16_t, 256> codes = [] {
    std::array<uint16_t, 256> c{};
    for (const KeyPlace& k : kKeys) c[k.usage] = k.set1;
    return c;
  }();
  return codes;
}

}  // namespace

uint16_t Set1Code(int usage) {
  if (usage < 0 || usage > 255) return 0;
  return CodesByUsage()[static_cast<size_t>(usage)];
}

int UsageOfCode(std::string_view code) {
  if (code.empty()) return 0;
  for (const KeyPlace& k : kKeys) {
    if (k.code != nullptr && code == k.code) return k.usage;
  }
  // Older browsers' names for the logo keys.
  if (code == "OSLeft") return 0xE3;
  if (code == "OSRight") return 0xE7;
  return 0;
}

KeyBytes MakeBytes(int usage) {
  if (usage == kPrintScreen) return KeyBytes{4, {0xE0, 0x2A, 0xE0, 0x37}};
  if (usage == kPause) return KeyBytes{6, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}};
  uint16_t code = Set1Code(usage);
  if (code == 0) return {};
  if (code > 0xFF) return KeyBytes{2, {0xE0, uint8_t(code & 0xFF)}};
  return KeyBytes{1, {uint8_t(code)}};
}

KeyBytes BreakBytes(int usage) {
  if (usage == kPrintScreen) return KeyBytes{4, {0xE0, 0xB7, 0xE0, 0xAA}};
  if (usage == kPause) return {};  // Pause has no break
  uint16_t code = Set1Code(usage);
  if (code == 0) return {};
  if (code > 0xFF) return KeyBytes{2, {0xE0, uint8_t((code & 0xFF) | 0x80)}};
  return KeyBytes{1, {uint8_t(code | 0x80)}};
}

Layout FitFrame(int drawableWidth, int drawableHeight, bool squarePixels, int sourceWidth,
                int sourceHeight) {
  Layout l;
  if (drawableWidth <= 0 || drawableHeight <= 0) {
    l.width = l.height = 0;
    return l;
  }
  // The picture's shape: 4:3 as a VGA monitor showed it, or 320:200 = 8:5.
  const int64_t across = squarePixels ? 8 : 4;
  const int64_t down = squarePixels ? 5 : 3;
  int64_t w = drawableWidth;
  int64_t h = w * down / across;
  if (h > drawableHeight) {
    h = drawableHeight;
    w = h * across / down;
  }
  l.width = static_cast<int>(w);
  l.height = static_cast<int>(h);
  l.x = (drawableWidth - l.width) / 2;
  l.y = (drawableHeight - l.height) / 2;
  sourceWidth = std::max(1, sourceWidth);
  sourceHeight = std::max(1, sourceHeight);
  l.preScale = std::max(1, std::min(l.width / sourceWidth, l.height / sourceHeight));
  return l;
}

void BuildColours(const uint8_t* dac, uint32_t colours[256]) {
  for (int i = 0; i < 256; ++i) {
    uint32_t r = DacTo8(dac[i * 3] & 63);
    uint32_t g = DacTo8(dac[i * 3 + 1] & 63);
    uint32_t b = DacTo8(dac[i * 3 + 2] & 63);
    colours[i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

namespace {

void Send(const KeyBytes& k, void (*sink)(uint8_t)) {
  if (sink == nullptr) return;
  for (int i = 0; i < k.count; ++i) sink(k.bytes[i]);
}

}  // namespace

void KeyTracker::Key(int usage, bool down, void (*sink)(uint8_t)) {
  if (usage < 0 || usage >= kKeyPositions) return;
  if (down) {
    // A typematic repeat sends the make bytes again, as the keyboard did.
    KeyBytes make = MakeBytes(usage);
    if (make.count == 0) return;
    held_[usage] = true;
    Send(make, sink);
  } else if (held_[usage]) {
    held_[usage] = false;
    Send(BreakBytes(usage), sink);
  }
}

void KeyTracker::ReleaseAll(void (*sink)(uint8_t)) {
  for (int usage = 0; usage < kKeyPositions; ++usage) {
    if (!held_[usage]) continue;
    held_[usage] = false;
    Send(BreakBytes(usage), sink);
  }
}

void KeyTracker::Clear() { std::memset(held_, 0, sizeof held_); }

Utf8 DecodeUtf8(const unsigned char* b) {
  uint32_t c = b[0];
  if (c == 0) return {};
  const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (more < 0) return {0, 1, false};
  c &= more == 0 ? 0x7Fu : 0x3Fu >> more;
  int i = 1;
  for (; i <= more && (b[i] & 0xC0) == 0x80; ++i) c = c << 6 | (b[i] & 0x3Fu);
  if (i <= more) return {0, i, false};
  return {c, more + 1, true};
}

}  // namespace platform::window
