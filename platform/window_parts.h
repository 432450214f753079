// The pieces the window back ends are made of (window_shared.cpp, and the
// SDL back end's window_scale.cpp and window_palette.cpp): the keys as set-1
// bytes by their position, the picture's layout, the palette conversion and
// the scaler. The back ends use them, and so do the tests and benchmarks,
// which measure and check them one by one; the rest of the platform sees
// only window.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "picture.h"
#include "window.h"

namespace platform::window {

// The set-1 bytes one key sends, in order (at most six: Pause sends
// E1 1D 45 E1 9D C5 on press and nothing on release).
struct KeyBytes {
  uint8_t count = 0;
  uint8_t bytes[6] = {};
};

// Keys are named by their position: the USB HID usage number of the key,
// which is also SDL's scancode (SDL_SCANCODE_A is 4, the usage of A).
constexpr int kPrintScreen = 0x46;
constexpr int kPause = 0x48;

// The set-1 make code of the key at a position: 0x00nn for the keys of the
// original keyboard, 0xE0nn for the grey keys that carry the prefix byte, 0
// for a key the keyboard does not have. PrintScreen and Pause send longer
// sequences and are not in this table (see MakeBytes).
uint16_t Set1Code(int usage);

// The position the browser names with KeyboardEvent.code ("KeyA",
// "ArrowLeft", "NumpadEnter"): its usage number, 0 for a name the keyboard
// has no key for.
int UsageOfCode(std::string_view code);

// What pressing (or a typematic repeat of) the key sends, and what
// releasing it sends. count 0: the key sends nothing.
KeyBytes MakeBytes(int usage);
KeyBytes BreakBytes(int usage);

// Where a picture of sourceWidth x sourceHeight goes in a drawable of the
// given size: the largest rectangle of the display's shape (4:3, or 8:5
// with square pixels), centred, black around it; and the whole-number
// pre-scale: the picture is first enlarged preScale times with
// nearest-neighbour, which keeps every pixel sharp, then smoothly to the
// rectangle. preScale is at least 1.
struct Layout {
  int x = 0, y = 0, width = 0, height = 0;
  int preScale = 1;
};
Layout FitFrame(int drawableWidth, int drawableHeight, bool squarePixels, int sourceWidth = 320,
                int sourceHeight = 200);

// The 256 colours of a 6-bit DAC palette as 0xFFRRGGBB pixels.
void BuildColours(const uint8_t* dac, uint32_t colours[256]);
// width x height palette indices (width a multiple of 8) to 0xFFRRGGBB
// pixels, pitchBytes apart per row.
void ConvertFrame(const uint8_t* frame, int width, int height, const uint32_t colours[256],
                  void* pixels, int pitchBytes);
// The same, one pixel at a time: what ConvertFrame does on processors
// without AVX-512 VBMI.
void ConvertFramePortable(const uint8_t* frame, int width, int height,
                          const uint32_t colours[256], void* pixels, int pitchBytes);

// A sourceWidth x sourceHeight picture through the palette, enlarged
// preScale times by repetition and then smoothly (bilinear, edges clamped)
// to width x height pixels, pitchBytes apart per row: the picture the
// renderer would draw into the Layout rectangle.
void ScaleFrame(const uint8_t* frame, int sourceWidth, int sourceHeight,
                const uint32_t colours[256], int width, int height, int preScale, void* pixels,
                int pitchBytes);

// The same picture made the general way, every frame row scaled across
// first and each output row then mixed from two of those; ScaleFrame
// takes a shorter way to the same pixels when every column is one
// repeated source pixel.
void ScaleFrameTwoPass(const uint8_t* frame, int sourceWidth, int sourceHeight,
                       const uint32_t colours[256], int width, int height, int preScale,
                       void* pixels, int pitchBytes);

// ScaleFrame, for only the columns of each source row in changed (all when
// it is null; the rest must be as the last call with the same sizes and
// colours left them; the two-pass way redoes changed rows whole). With
// twoPass the general way is taken even where the one-pass way applies.
// dirty receives what was redone: output rows top to bottom, columns left
// to right.
struct Dirty {
  int top = 0, bottom = -1, left = 0, right = -1;
};
void ScaleCore(const uint8_t* frame, int sourceWidth, int sourceHeight,
               const uint32_t colours[256], int width, int height, int preScale, void* pixels,
               int pitchBytes, const Span* changed, Dirty* dirty, bool twoPass);

// The CPU part of Present alone: the picture through its palette into the
// window's texture, without drawing it. Present is Upload, then the draw.
// (The SDL back end's.)
void Upload(const Picture& picture, const Span* changedRows = nullptr);

// The keys whose make bytes went out and whose break bytes did not, by
// position (usage number): what a back end's key events send on.
constexpr int kKeyPositions = 512;
class KeyTracker {
 public:
  // A key event: a press (and each typematic repeat) sends the key's make
  // bytes, a release the break bytes of a key that was pressed; a key the
  // keyboard does not have sends nothing.
  void Key(int usage, bool down, void (*sink)(uint8_t));
  // Every key still down goes up (the window lost the keyboard).
  void ReleaseAll(void (*sink)(uint8_t));
  // Forgets them all, sending nothing.
  void Clear();

 private:
  bool held_[kKeyPositions] = {};
};

// One UTF-8 sequence at the start of text: its code point and its length in
// bytes; a malformed one (valid false) has the length to skip (its lead
// byte, and the continuation bytes it did have). The end of the string
// (its 0 byte) is malformed, of length 0.
struct Utf8 {
  uint32_t codePoint = 0;
  int length = 0;
  bool valid = false;
};
Utf8 DecodeUtf8(const unsigned char* text);

}  // namespace platform::window
