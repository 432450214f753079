// The window's keys against the PC keyboard's set-1 codes, the DAC
// conversion, the scaling rule and the frame conversion: the parts of the
// window that need no display.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "window.h"
#include "window_parts.h"

namespace {

using platform::window::BreakBytes;
using platform::window::KeyBytes;
using platform::window::MakeBytes;

std::vector<int> Bytes(const KeyBytes& k) { return std::vector<int>(k.bytes, k.bytes + k.count); }

// Make codes as the keyboard sends them, from the set-1 tables of the PC
// keyboard (XT/AT scan code set 1), keyed by the physical key.
struct Key {
  SDL_Scancode key;
  std::vector<int> make;
};
const std::vector<Key> kSet1 = {
    {SDL_SCANCODE_ESCAPE, {0x01}},
    {SDL_SCANCODE_1, {0x02}}, {SDL_SCANCODE_2, {0x03}}, {SDL_SCANCODE_3, {0x04}},
    {SDL_SCANCODE_4, {0x05}}, {SDL_SCANCODE_5, {0x06}}, {SDL_SCANCODE_6, {0x07}},
    {SDL_SCANCODE_7, {0x08}}, {SDL_SCANCODE_8, {0x09}}, {SDL_SCANCODE_9, {0x0A}},
    {SDL_SCANCODE_0, {0x0B}},
    {SDL_SCANCODE_MINUS, {0x0C}}, {SDL_SCANCODE_EQUALS, {0x0D}},
    {SDL_SCANCODE_BACKSPACE, {0x0E}}, {SDL_SCANCODE_TAB, {0x0F}},
    {SDL_SCANCODE_Q, {0x10}}, {SDL_SCANCODE_W, {0x11}}, {SDL_SCANCODE_E, {0x12}},
    {SDL_SCANCODE_R, {0x13}}, {SDL_SCANCODE_T, {0x14}}, {SDL_SCANCODE_Y, {0x15}},
    {SDL_SCANCODE_U, {0x16}}, {SDL_SCANCODE_I, {0x17}}, {SDL_SCANCODE_O, {0x18}},
    {SDL_SCANCODE_P, {0x19}},
    {SDL_SCANCODE_LEFTBRACKET, {0x1A}}, {SDL_SCANCODE_RIGHTBRACKET, {0x1B}},
    {SDL_SCANCODE_RETURN, {0x1C}}, {SDL_SCANCODE_LCTRL, {0x1D}},
    {SDL_SCANCODE_A, {0x1E}}, {SDL_SCANCODE_S, {0x1F}}, {SDL_SCANCODE_D, {0x20}},
    {SDL_SCANCODE_F, {0x21}}, {SDL_SCANCODE_G, {0x22}}, {SDL_SCANCODE_H, {0x23}},
    {SDL_SCANCODE_J, {0x24}}, {SDL_SCANCODE_K, {0x25}}, {SDL_SCANCODE_L, {0x26}},
    {SDL_SCANCODE_SEMICOLON, {0x27}}, {SDL_SCANCODE_APOSTROPHE, {0x28}},
    {SDL_SCANCODE_GRAVE, {0x29}}, {SDL_SCANCODE_LSHIFT, {0x2A}},
    {SDL_SCANCODE_BACKSLASH, {0x2B}}, {SDL_SCANCODE_NONUSHASH, {0x2B}},
    {SDL_SCANCODE_Z, {0x2C}}, {SDL_SCANCODE_X, {0x2D}}, {SDL_SCANCODE_C, {0x2E}},
    {SDL_SCANCODE_V, {0x2F}}, {SDL_SCANCODE_B, {0x30}}, {SDL_SCANCODE_N, {0x31}},
    {SDL_SCANCODE_M, {0x32}}, {SDL_SCANCODE_COMMA, {0x33}}, {SDL_SCANCODE_PERIOD, {0x34}},
    {SDL_SCANCODE_SLASH, {0x35}}, {SDL_SCANCODE_RSHIFT, {0x36}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37}}, {SDL_SCANCODE_LALT, {0x38}},
    {SDL_SCANCODE_SPACE, {0x39}}, {SDL_SCANCODE_CAPSLOCK, {0x3A}},
    {SDL_SCANCODE_F1, {0x3B}}, {SDL_SCANCODE_F2, {0x3C}}, {SDL_SCANCODE_F3, {0x3D}},
    {SDL_SCANCODE_F4, {0x3E}}, {SDL_SCANCODE_F5, {0x3F}}, {SDL_SCANCODE_F6, {0x40}},
    {SDL_SCANCODE_F7, {0x41}}, {SDL_SCANCODE_F8, {0x42}}, {SDL_SCANCODE_F9, {0x43}},
    {SDL_SCANCODE_F10, {0x44}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}}, {SDL_SCANCODE_SCROLLLOCK, {0x46}},
    {SDL_SCANCODE_KP_7, {0x47}}, {SDL_SCANCODE_KP_8, {0x48}}, {SDL_SCANCODE_KP_9, {0x49}},
    {SDL_SCANCODE_KP_MINUS, {0x4A}},
    {SDL_SCANCODE_KP_4, {0x4B}}, {SDL_SCANCODE_KP_5, {0x4C}}, {SDL_SCANCODE_KP_6, {0x4D}},
    {SDL_SCANCODE_KP_PLUS, {0x4E}},
    {SDL_SCANCODE_KP_1, {0x4F}}, {SDL_SCANCODE_KP_2, {0x50}}, {SDL_SCANCODE_KP_3, {0x51}},
    {SDL_SCANCODE_KP_0, {0x52}}, {SDL_SCANCODE_KP_PERIOD, {0x53}},
    {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
    {SDL_SCANCODE_F11, {0x57}}, {SDL_SCANCODE_F12, {0x58}},
    // The grey keys of the enhanced keyboard.
    {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}}, {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}},
    {SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}}, {SDL_SCANCODE_RALT, {0xE0, 0x38}},
    {SDL_SCANCODE_HOME, {0xE0, 0x47}}, {SDL_SCANCODE_UP, {0xE0, 0x48}},
    {SDL_SCANCODE_PAGEUP, {0xE0, 0x49}}, {SDL_SCANCODE_LEFT, {0xE0, 0x4B}},
    {SDL_SCANCODE_RIGHT, {0xE0, 0x4D}}, {SDL_SCANCODE_END, {0xE0, 0x4F}},
    {SDL_SCANCODE_DOWN, {0xE0, 0x50}}, {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}},
    {SDL_SCANCODE_INSERT, {0xE0, 0x52}}, {SDL_SCANCODE_DELETE, {0xE0, 0x53}},
    {SDL_SCANCODE_LGUI, {0xE0, 0x5B}}, {SDL_SCANCODE_RGUI, {0xE0, 0x5C}},
    {SDL_SCANCODE_APPLICATION, {0xE0, 0x5D}},
    {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}},
    {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
};

// The break of a key: its make code with the top bit set, after the same
// prefix byte. PrintScreen undoes its fake shift; Pause has no break.
std::vector<int> ExpectedBreak(const Key& k) {
  if (k.key == SDL_SCANCODE_PAUSE) return {};
  if (k.key == SDL_SCANCODE_PRINTSCREEN) return {0xE0, 0xB7, 0xE0, 0xAA};
  std::vector<int> b = k.make;
  b.back() |= 0x80;
  return b;
}

TEST(WindowKeys, EveryKeySendsItsSet1MakeAndBreak) {
  for (const Key& k : kSet1) {
    SCOPED_TRACE(SDL_GetScancodeName(k.key));
    EXPECT_EQ(Bytes(MakeBytes(k.key)), k.make);
    EXPECT_EQ(Bytes(BreakBytes(k.key)), ExpectedBreak(k));
  }
}

TEST(WindowKeys, KeysThePcKeyboardLacksSendNothing) {
  std::map<int, bool> known;
  for (const Key& k : kSet1) known[k.key] = true;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    if (known.count(sc) != 0) continue;
    SCOPED_TRACE(sc);
    EXPECT_EQ(MakeBytes(sc).count, 0);
    EXPECT_EQ(BreakBytes(sc).count, 0);
  }
  // Out of range positions too.
  EXPECT_EQ(MakeBytes(-1).count, 0);
  EXPECT_EQ(MakeBytes(SDL_NUM_SCANCODES).count, 0);
}

// The browser names a key's position with KeyboardEvent.code; each name
// lands on the SDL scancode of the same place, so a key sends the same bytes
// in the page as in the window.
TEST(WindowKeys, BrowserKeyNamesMapToTheSamePositions) {
  std::vector<std::pair<std::string, int>> names = {
      {"Escape", SDL_SCANCODE_ESCAPE}, {"Minus", SDL_SCANCODE_MINUS},
      {"Equal", SDL_SCANCODE_EQUALS}, {"Backspace", SDL_SCANCODE_BACKSPACE},
      {"Tab", SDL_SCANCODE_TAB}, {"BracketLeft", SDL_SCANCODE_LEFTBRACKET},
      {"BracketRight", SDL_SCANCODE_RIGHTBRACKET}, {"Enter", SDL_SCANCODE_RETURN},
      {"ControlLeft", SDL_SCANCODE_LCTRL}, {"Semicolon", SDL_SCANCODE_SEMICOLON},
      {"Quote", SDL_SCANCODE_APOSTROPHE}, {"Backquote", SDL_SCANCODE_GRAVE},
      {"ShiftLeft", SDL_SCANCODE_LSHIFT}, {"Backslash", SDL_SCANCODE_BACKSLASH},
      {"Comma", SDL_SCANCODE_COMMA}, {"Period", SDL_SCANCODE_PERIOD},
      {"Slash", SDL_SCANCODE_SLASH}, {"ShiftRight", SDL_SCANCODE_RSHIFT},
      {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY}, {"AltLeft", SDL_SCANCODE_LALT},
      {"Space", SDL_SCANCODE_SPACE}, {"CapsLock", SDL_SCANCODE_CAPSLOCK},
      {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR}, {"ScrollLock", SDL_SCANCODE_SCROLLLOCK},
      {"NumpadSubtract", SDL_SCANCODE_KP_MINUS}, {"NumpadAdd", SDL_SCANCODE_KP_PLUS},
      {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD}, {"Numpad0", SDL_SCANCODE_KP_0},
      {"IntlBackslash", SDL_SCANCODE_NONUSBACKSLASH},
      {"NumpadEnter", SDL_SCANCODE_KP_ENTER}, {"ControlRight", SDL_SCANCODE_RCTRL},
      {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE}, {"AltRight", SDL_SCANCODE_RALT},
      {"Home", SDL_SCANCODE_HOME}, {"ArrowUp", SDL_SCANCODE_UP},
      {"PageUp", SDL_SCANCODE_PAGEUP}, {"ArrowLeft", SDL_SCANCODE_LEFT},
      {"ArrowRight", SDL_SCANCODE_RIGHT}, {"End", SDL_SCANCODE_END},
      {"ArrowDown", SDL_SCANCODE_DOWN}, {"PageDown", SDL_SCANCODE_PAGEDOWN},
      {"Insert", SDL_SCANCODE_INSERT}, {"Delete", SDL_SCANCODE_DELETE},
      {"MetaLeft", SDL_SCANCODE_LGUI}, {"MetaRight", SDL_SCANCODE_RGUI},
      {"OSLeft", SDL_SCANCODE_LGUI}, {"ContextMenu", SDL_SCANCODE_APPLICATION},
      {"PrintScreen", SDL_SCANCODE_PRINTSCREEN}, {"Pause", SDL_SCANCODE_PAUSE},
  };
  for (int i = 0; i < 26; ++i) {
    names.push_back({std::string("Key") + char('A' + i), SDL_SCANCODE_A + i});
  }
  for (int i = 1; i <= 9; ++i) {
    names.push_back({"Digit" + std::to_string(i), SDL_SCANCODE_1 + i - 1});
    names.push_back({"Numpad" + std::to_string(i), SDL_SCANCODE_KP_1 + i - 1});
  }
  names.push_back({"Digit0", SDL_SCANCODE_0});
  for (int i = 1; i <= 12; ++i) names.push_back({std::string("F").append(std::to_string(i)), SDL_SCANCODE_F1 + i - 1});
  for (const auto& [name, sc] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(platform::window::UsageOfCode(name), sc);
    EXPECT_GT(MakeBytes(sc).count, 0);
  }
  // Names of keys the PC keyboard did not have, and near misses.
  for (const char* other : {"", "keya", "KeyA ", "Fn", "Lang1", "IntlYen", "F13", "MediaPlayPause"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(platform::window::UsageOfCode(other), 0);
  }
}

// What both back ends send for their key events: a press and each repeat
// its make bytes, a release only after a press, losing the keyboard the
// releases of the keys still down.
std::vector<int>& Sent() {
  static std::vector<int> sent;
  return sent;
}
void Sink(uint8_t code) { Sent().push_back(code); }

TEST(WindowKeys, TheTrackerReleasesOnlyKeysItPressed) {
  struct Step {
    int usage;
    bool down;
  };
  constexpr int kRelease = -1;  // the window loses the keyboard
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<int> sent;
  } cases[] = {
      {"a press and its release", {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_A, false}}, {0x1E, 0x9E}},
      {"a repeat makes again", {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_A, true}, {SDL_SCANCODE_A, false}},
       {0x1E, 0x1E, 0x9E}},
      {"a release without its press", {{SDL_SCANCODE_A, false}}, {}},
      {"a key the keyboard lacks", {{SDL_SCANCODE_F13, true}, {SDL_SCANCODE_F13, false}}, {}},
      {"out of range", {{-1, true}, {platform::window::kKeyPositions, true}}, {}},
      {"the lost keyboard lets go of what is down, once",
       {{SDL_SCANCODE_A, true}, {SDL_SCANCODE_RIGHT, true}, {SDL_SCANCODE_A, false}, {kRelease, false},
        {kRelease, false}, {SDL_SCANCODE_RIGHT, false}},
       {0x1E, 0xE0, 0x4D, 0x9E, 0xE0, 0xCD}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::window::KeyTracker keys;
    Sent().clear();
    for (const Step& step : c.steps) {
      if (step.usage == kRelease) {
        keys.ReleaseAll(Sink);
      } else {
        keys.Key(step.usage, step.down, Sink);
      }
    }
    EXPECT_EQ(Sent(), c.sent);
  }
}

// Typed text as both back ends take it from UTF-8: each sequence's code
// point, a malformed one skipped as a whole.
TEST(WindowKeys, TypedTextDecodesFromUtf8) {
  const struct {
    const char* what;
    const char* text;
    std::vector<uint32_t> points;
  } cases[] = {
      {"ASCII", "aZ", {'a', 'Z'}},
      {"two, three and four bytes", "\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80", {0xE9, 0x2554, 0x1F600}},
      {"a stray continuation byte", "\x80" "a", {'a'}},
      {"a lead byte without its continuation", "\xE2\x95" "b", {'b'}},
      {"a lead byte at the end", "c\xC3", {'c'}},
      {"an invalid lead byte", "\xFF" "d", {'d'}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> points;
    const auto* b = reinterpret_cast<const unsigned char*>(c.text);
    while (*b != 0) {
      const platform::window::Utf8 d = platform::window::DecodeUtf8(b);
      ASSERT_GT(d.length, 0);
      b += d.length;
      if (d.valid) points.push_back(d.codePoint);
    }
    EXPECT_EQ(points, c.points);
  }
  EXPECT_EQ(platform::window::DecodeUtf8(reinterpret_cast<const unsigned char*>("")).length, 0);
}

TEST(WindowDac, AllSixtyFourLevelsRoundToTheNearestEightBitLevel) {
  int previous = -1;
  for (int c = 0; c < 64; ++c) {
    SCOPED_TRACE(c);
    int v = platform::window::DacTo8(static_cast<uint8_t>(c));
    double exact = c * 255.0 / 63.0;
    // Nearest, with halves (none occur) going up; strictly rising.
    EXPECT_LE(std::fabs(v - exact), 0.5);
    EXPECT_GT(v, previous);
    previous = v;
  }
  EXPECT_EQ(platform::window::DacTo8(0), 0);
  EXPECT_EQ(platform::window::DacTo8(63), 255);
  EXPECT_EQ(platform::window::DacTo8(1), 4);
  EXPECT_EQ(platform::window::DacTo8(32), 130);
}

TEST(WindowScaling, PictureRectangleAndWholeNumberPreScale) {
  struct Case {
    int w, h;
    bool square;
    int x, y, width, height, preScale;
  };
  const Case cases[] = {
      {960, 720, false, 0, 0, 960, 720, 3},      // the default window: 3x, then 600 -> 720 rows
      {960, 600, true, 0, 0, 960, 600, 3},       // square pixels, an exact multiple
      {640, 400, true, 0, 0, 640, 400, 2},
      {1920, 1080, false, 240, 0, 1440, 1080, 4},  // pillarbox
      {1920, 1080, true, 96, 0, 1728, 1080, 5},
      {800, 1000, false, 0, 200, 800, 600, 2},   // letterbox in a tall window
      {640, 400, false, 53, 0, 533, 400, 1},     // 2x would not fit across
      {1000, 720, false, 20, 0, 960, 720, 3},
      {200, 100, false, 33, 0, 133, 100, 1},     // smaller than the frame: shrunk
      {0, 0, false, 0, 0, 0, 0, 1},              // minimised
      {-5, 300, true, 0, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.square ? " square" : " 4:3"));
    platform::window::Layout l = platform::window::FitFrame(c.w, c.h, c.square);
    EXPECT_EQ(l.x, c.x);
    EXPECT_EQ(l.y, c.y);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.preScale, c.preScale);
  }
}

TEST(WindowConvert, IndicesBecomePaletteColoursRowByRowAtThePitch) {
  uint8_t dac[768] = {};
  // A few recognisable entries; the top bits of a DAC byte are not wired.
  const uint8_t set[][4] = {{0, 0, 0, 0}, {1, 63, 0, 0}, {2, 0, 63, 32}, {200, 10, 20, 30},
                            {255, 63 | 0x40, 63, 63}};
  for (const auto& e : set) {
    dac[e[0] * 3] = e[1];
    dac[e[0] * 3 + 1] = e[2];
    dac[e[0] * 3 + 2] = e[3];
  }
  uint32_t colours[256];
  platform::window::BuildColours(dac, colours);
  EXPECT_EQ(colours[0], 0xFF000000u);
  EXPECT_EQ(colours[1], 0xFFFF0000u);
  EXPECT_EQ(colours[2], 0xFF00FF82u);
  EXPECT_EQ(colours[200], 0xFF285179u);
  EXPECT_EQ(colours[255], 0xFFFFFFFFu);

  std::vector<uint8_t> frame(64000);
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
  // Both forms: the one this processor gets, and the portable one.
  using Convert = void (*)(const uint8_t*, int, int, const uint32_t*, void*, int);
  const std::pair<Convert, const char*> forms[] = {
      {platform::window::ConvertFrame, "ConvertFrame"},
      {platform::window::ConvertFramePortable, "ConvertFramePortable"},
  };
  for (const auto& [convert, name] : forms) {
    SCOPED_TRACE(name);
    // Rows padded by 5 pixels, as a texture's pitch may be; the padding
    // must stay untouched.
    const int pitchPixels = 325;
    std::vector<uint32_t> out(pitchPixels * 200, 0x12345678u);
    convert(frame.data(), 320, 200, colours, out.data(), pitchPixels * 4);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < pitchPixels; ++x) {
        uint32_t want = x < 320 ? colours[frame[y * 320 + x]] : 0x12345678u;
        ASSERT_EQ(out[y * pitchPixels + x], want) << "x " << x << " y " << y;
      }
    }
  }
}

}  // namespace

namespace {

// The picture as the renderer would draw it, worked out the long way: the
// frame enlarged k times by repeating pixels, then a bilinear filter with
// clamped edges sampling it at every output pixel's centre.
std::vector<double> Reference(const std::vector<uint8_t>& frame, const uint32_t* colours, int w,
                              int h, int k) {
  const int ew = 320 * k, eh = 200 * k;
  auto channel = [&](int x, int y, int c) {
    return double((colours[frame[(y / k) * 320 + x / k]] >> (16 - 8 * c)) & 0xFF);
  };
  std::vector<double> out(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    double v = std::clamp((y + 0.5) * eh / h - 0.5, 0.0, eh - 1.0);
    int y0 = static_cast<int>(v), y1 = std::min(y0 + 1, eh - 1);
    double fy = v - y0;
    for (int x = 0; x < w; ++x) {
      double u = std::clamp((x + 0.5) * ew / w - 0.5, 0.0, ew - 1.0);
      int x0 = static_cast<int>(u), x1 = std::min(x0 + 1, ew - 1);
      double fx = u - x0;
      for (int c = 0; c < 3; ++c) {
        double top = channel(x0, y0, c) * (1 - fx) + channel(x1, y0, c) * fx;
        double bottom = channel(x0, y1, c) * (1 - fx) + channel(x1, y1, c) * fx;
        out[(static_cast<size_t>(y) * w + x) * 3 + c] = top * (1 - fy) + bottom * fy;
      }
    }
  }
  return out;
}

TEST(WindowScaling, ProcessorPictureIsTheWholeNumberEnlargementSmoothedToSize) {
  struct Case {
    int w, h, k;
  };
  const Case cases[] = {
      {960, 720, 3},   // the default 4:3 window: rows mixed, columns exact
      {640, 400, 2},   // an exact multiple: every pixel a plain copy
      {1440, 1080, 4}, // 4:3 fullscreen on 1920 x 1080
      {533, 400, 1},   // across by 1.67, down by 2
      {133, 100, 1},   // smaller than the frame
      {7, 3, 1},
  };
  std::vector<uint8_t> frame(64000);
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 29 + i / 7) % 64);
  uint32_t colours[256];
  platform::window::BuildColours(dac, colours);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " from " << c.k << "x");
    const int pitchPixels = c.w + 3;  // a padded pitch, as a texture may have
    std::vector<uint32_t> out(static_cast<size_t>(pitchPixels) * c.h, 0x12345678u);
    platform::window::ScaleFrame(frame.data(), 320, 200, colours, c.w, c.h, c.k, out.data(), pitchPixels * 4);
    std::vector<double> want = Reference(frame, colours, c.w, c.h, c.k);
    int bad = 0;
    for (int y = 0; y < c.h && bad < 5; ++y) {
      for (int x = 0; x < pitchPixels && bad < 5; ++x) {
        uint32_t got = out[static_cast<size_t>(y) * pitchPixels + x];
        if (x >= c.w) {
          if (got != 0x12345678u) ++bad, ADD_FAILURE() << "padding written at " << x << "," << y;
          continue;
        }
        for (int ch = 0; ch < 3; ++ch) {
          double expect = want[(static_cast<size_t>(y) * c.w + x) * 3 + ch];
          int value = (got >> (16 - 8 * ch)) & 0xFF;
          // Two passes of 8-bit weights and rounding: within 2 levels.
          if (std::fabs(value - expect) > 2.0) {
            ++bad;
            ADD_FAILURE() << "at " << x << "," << y << " channel " << ch << ": " << value
                          << ", want " << expect;
            break;
          }
        }
      }
    }
  }
}

// Where every column is one repeated source pixel, ScaleFrame takes a
// shorter way (each frame row through the palette, mixed with its
// neighbour, then repeated): the pixels must be the general way's to the
// byte, at every width of whole repeats, for source widths that end in a
// part of a vector, and at a pitch and a start of any alignment.
TEST(WindowScaling, RepeatedColumnsGiveTheGeneralWaysPixelsExactly) {
  struct Case {
    int sourceWidth, sourceHeight, w, h, k;
    int shift;  // pixels the output starts past an aligned address
  };
  const Case cases[] = {
      {320, 200, 960, 720, 3, 0},    // the default window
      {320, 200, 960, 720, 3, 1},    // ... at a start of no vector alignment
      {320, 200, 640, 400, 2, 0},    // an exact multiple: rows copied
      {320, 200, 640, 480, 2, 2},
      {320, 200, 1280, 960, 4, 0},
      {320, 200, 1600, 1200, 5, 0},  // a factor without a vector form
      {320, 200, 320, 240, 1, 3},
      {640, 400, 1280, 960, 2, 0},   // the text screen's picture
      {13, 5, 39, 11, 3, 0},         // a width of three fours and one
      {6, 3, 24, 8, 4, 1},
  };
  uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 29 + i / 7) % 64);
  uint32_t colours[256];
  platform::window::BuildColours(dac, colours);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.w << "x"
                                    << c.h << " from " << c.k << "x, start +" << c.shift);
    std::vector<uint8_t> frame(static_cast<size_t>(c.sourceWidth) * c.sourceHeight);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    // The output c.shift pixels past a 32-byte boundary, at a padded pitch
    // whose padding must stay untouched.
    const int pitchPixels = c.w + 5;
    const size_t size = static_cast<size_t>(pitchPixels) * c.h;
    std::vector<uint32_t> wantStore(size + 16, 0x12345678u), gotStore(size + 16, 0x12345678u);
    auto start = [&](std::vector<uint32_t>& v) {
      auto at = reinterpret_cast<uintptr_t>(v.data());
      return v.data() + ((32 - at % 32) % 32) / 4 + c.shift;
    };
    uint32_t* want = start(wantStore);
    uint32_t* got = start(gotStore);
    platform::window::ScaleFrameTwoPass(frame.data(), c.sourceWidth, c.sourceHeight, colours, c.w,
                                        c.h, c.k, want, pitchPixels * 4);
    platform::window::ScaleFrame(frame.data(), c.sourceWidth, c.sourceHeight, colours, c.w, c.h,
                                 c.k, got, pitchPixels * 4);
    size_t i = 0;
    while (i < size && want[i] == got[i]) ++i;
    if (i < size) {
      ADD_FAILURE() << "at " << i % pitchPixels << "," << i / pitchPixels << ": " << std::hex
                    << got[i] << ", want " << want[i];
    }
    EXPECT_EQ(want[pitchPixels - 1], 0x12345678u) << "the two-pass way wrote the padding";
  }
}

}  // namespace
