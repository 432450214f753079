// The browser's window: the screen frame through the DAC palette onto the
// page's canvas, the page's keys as set-1 scan-code bytes by their position
// (KeyboardEvent.code), and the browser's turn at every wait.
//
// The program keeps its one thread and its busy-waits. Compiled with
// ASYNCIFY, a wait (Sleep) suspends the program and returns to the
// browser's event loop; the browser draws the page, delivers key and focus
// events (queued here) and resumes the program when the time is up. A
// picture presented while no wait follows soon enough is followed by a
// yield of its own, so the page never stalls behind a long frame.
//
// The page (web/demos.js) provides Module.screen: the canvas, the
// screenshot download, fullscreen and which keys the page leaves to the
// browser. Everything here that touches the page goes through it.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine.h"
#include "window.h"
#include "window_parts.h"

// ------------------------------------------------------------ the page

// Whether the page has a canvas with a 2D context to draw on.
EM_JS(int, PageCanvasReady, (), {
  return Module.screen && Module.screen.ready() ? 1 : 0;
});

EM_JS(void, PageOpen, (int squarePixels), { Module.screen.open(squarePixels != 0); });

EM_JS(void, PageClose, (), { Module.screen.close(); });

// The canvas's size on the page in device pixels (its CSS box times the
// device pixel ratio), written to *width and *height.
EM_JS(void, PageCanvasSize, (int* width, int* height), {
  const size = Module.screen.deviceSize();
  HEAP32[width >> 2] = size[0];
  HEAP32[height >> 2] = size[1];
});

// Shows width x height RGBA pixels, enlarged preScale times, of which
// only the rows first to end (not included) changed since the last.
EM_JS(void, PageShow, (const uint8_t* rgba, int width, int height, int preScale, int first,
                       int end), {
  Module.screen.show(HEAPU8.subarray(rgba + first * width * 4, rgba + end * width * 4), width,
                     height, preScale, first, end);
});

// Downloads the picture as an indexed PNG with its colours entries of the
// 6-bit palette as the PNG palette.
EM_JS(void, PageScreenshot, (const uint8_t* indices, int width, int height, const uint8_t* palette,
                             int colours), {
  Module.screen.screenshot(HEAPU8.slice(indices, indices + width * height), width, height,
                           HEAPU8.slice(palette, palette + colours * 3));
});

EM_JS(void, PageToggleFullscreen, (), { Module.screen.toggleFullscreen(); });

// Whether the page leaves the key at this position to the browser (its
// default action is not prevented): a key the program does not use.
EM_JS(int, PageLeavesKey, (const char* code), {
  return Module.screen.leavesKey(UTF8ToString(code)) ? 1 : 0;
});

// Returns to the browser's event loop for at least ms milliseconds (none:
// only until the events already queued have run). A message round first:
// a timer set from inside a timer is held to 4 ms at least, one set from a
// message is not.
EM_ASYNC_JS(void, PageWait, (double ms), {
  await new Promise(function(resolve) {
    const channel = new MessageChannel();
    channel.port1.onmessage = function() {
      if (ms >= 1) {
        setTimeout(resolve, Math.floor(ms));
      } else {
        resolve();
      }
    };
    channel.port2.postMessage(null);
  });
});

// Returns to the browser's event loop until a key, character or focus
// event is queued (PageWake) or ms milliseconds have passed, whichever
// comes first: a program waiting for input costs nothing in between.
EM_ASYNC_JS(void, PageWaitForEvent, (double ms), {
  await new Promise(function(resolve) {
    const timer = setTimeout(done, Math.max(0, Math.floor(ms)));
    function done() {
      clearTimeout(timer);
      if (Module.wakeWaiter === done) Module.wakeWaiter = null;
      resolve();
    }
    Module.wakeWaiter = done;
  });
});

// Ends a PageWaitForEvent early: an event was queued.
EM_JS(void, PageWake, (), {
  if (Module.wakeWaiter) Module.wakeWaiter();
});

// Whether the program reads a console line from the window: the page
// offers entry by touch meanwhile.
EM_JS(void, PageTextInput, (int on), { Module.screen.textInput(on != 0); });

namespace platform::window {

namespace {

constexpr int kLargest = 1024;  // pictures up to 1024 x 1024
constexpr int kPositions = 256;  // key positions by usage number

// A key, character or focus event from the page, kept until the next Pump.
struct PageEvent {
  enum Kind { kKey, kCharacter, kReleaseAll };
  Kind kind = kKey;
  int usage = 0;            // kKey: the key's position
  bool down = false;
  bool repeat = false;      // a typematic repeat of a held key
  uint32_t codePoint = 0;   // kCharacter: the character typed
};

struct State {
  bool open = false;
  bool listening = false;      // the page's key and focus callbacks are set
  bool squarePixels = false;   // the picture's shape: 8:5, else 4:3
  bool textInput = false;      // typed characters go to the character sink
  // The picture last presented, kept for F12: its indices and palette.
  std::vector<uint8_t> shown;
  int shownWidth = 0, shownHeight = 0;
  std::vector<uint8_t> palette;  // 768 bytes, 6-bit, unused entries 0
  int colours = 0;               // the entries of palette the picture has
  std::vector<uint32_t> rgba;    // the picture handed to the canvas
  int changedFirst = 0, changedEnd = 0;  // the rows the last Upload changed
  KeyTracker keys;               // keys whose make went out and whose break did not
  std::vector<PageEvent> events;
  bool yieldedSinceShow = true;  // the browser had its turn since the last picture
};
State s;

void Queue(const PageEvent& e) {
  // Keys that reach no open window are dropped, as the SDL window drops
  // what was queued before it opened.
  if (!s.open) return;
  s.events.push_back(e);
  PageWake();
}

// The one character a key event's `key` names, or 0 when it names a key
// ("Enter", "ArrowLeft") or more than one character: UTF-8 decoded.
uint32_t TypedCharacter(const char* key) {
  const auto* b = reinterpret_cast<const unsigned char*>(key);
  const Utf8 c = DecodeUtf8(b);
  if (!c.valid || b[c.length] != 0 || c.codePoint < 0x20 || c.codePoint == 0x7F) return 0;
  return c.codePoint;
}

EM_BOOL OnKeyEvent(int type, const EmscriptenKeyboardEvent* e, void*) {
  const int usage = UsageOfCode(e->code);
  const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
  if (usage != 0) {
    PageEvent key;
    key.usage = usage;
    key.down = down;
    key.repeat = e->repeat != 0;
    Queue(key);
  }
  // F11 needs the key event itself: the browser grants fullscreen only
  // while it handles a person's input.
  if (usage == 0x44 && down && e->repeat == 0 && s.open) PageToggleFullscreen();
  // While the console reads a line, a key that types a character types it
  // (after the keyboard layout), as SDL's text input does.
  const uint32_t typed = down && !e->ctrlKey && !e->metaKey ? TypedCharacter(e->key) : 0;
  if (s.textInput && typed != 0) {
    PageEvent character;
    character.kind = PageEvent::kCharacter;
    character.codePoint = typed;
    Queue(character);
    return EM_TRUE;
  }
  if (usage == 0) return EM_FALSE;
  return PageLeavesKey(e->code) != 0 ? EM_FALSE : EM_TRUE;
}

EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void*) {
  PageEvent release;
  release.kind = PageEvent::kReleaseAll;
  Queue(release);
  return EM_FALSE;
}

void Listen() {
  if (s.listening) return;
  s.listening = true;
  const char* page = EMSCRIPTEN_EVENT_TARGET_WINDOW;
  emscripten_set_keydown_callback(page, nullptr, EM_TRUE, OnKeyEvent);
  emscripten_set_keyup_callback(page, nullptr, EM_TRUE, OnKeyEvent);
  emscripten_set_blur_callback(page, nullptr, EM_TRUE, OnBlur);
}

// Every key still down goes up, so that nothing sticks while the page
// cannot hear the real release.
void ReleaseAll(void (*sink)(uint8_t)) { s.keys.ReleaseAll(sink); }

// One key event, as the SDL window handles one: F11 and F12 belong to the
// window, a press (and each typematic repeat) sends the make bytes, a
// release the break bytes of a key that was pressed.
void OnKey(const PageEvent& e, PumpResult& result, void (*sink)(uint8_t)) {
  // e.kind is kKey.
  const int usage = e.usage;
  if (usage <= 0 || usage >= kPositions) return;
  if (usage == 0x44 || usage == 0x45) {  // F11, F12
    if (usage == 0x45 && e.down && !e.repeat) result.screenshotRequested = true;
    return;
  }
  s.keys.Key(usage, e.down, sink);
}

// The whole-number enlargement of a picture for the canvas at its size on
// the page.
int PreScale(int width, int height) {
  int w = 0, h = 0;
  PageCanvasSize(&w, &h);
  return FitFrame(w, h, s.squarePixels, width, height).preScale;
}

}  // namespace

bool Available(std::string* why) {
  if (PageCanvasReady() != 0) return true;
  if (why != nullptr) *why = "the page has no canvas to draw on";
  return false;
}

bool Open(const Settings& settings) {
  if (s.open) return true;
  if (PageCanvasReady() == 0) return false;
  s.squarePixels = settings.squarePixels;
  s.open = true;
  s.textInput = false;
  s.shownWidth = s.shownHeight = 0;
  s.events.clear();
  s.keys.Clear();
  Listen();
  PageOpen(settings.squarePixels ? 1 : 0);
  return true;
}

void Close() {
  if (!s.open) return;
  s.open = false;
  s.events.clear();
  s.keys.Clear();
  PageClose();
}

bool IsOpen() { return s.open; }

// The page's canvas does not go away under the program.
void Forget() { s.open = false; }

void Upload(const Picture& picture, const Span*) {
  const int w = picture.width, h = picture.height;
  s.changedFirst = s.changedEnd = 0;
  if (picture.pixels == nullptr || picture.palette == nullptr || w <= 0 || h <= 0 ||
      w > kLargest || h > kLargest) {
    return;
  }
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  const int colours = std::clamp(picture.colours, 0, 256);
  // Only the rows that differ from the picture last handed over are made
  // again (all of them after a change of size or palette): a text screen
  // whose cursor blinks changes one row of characters.
  const size_t paletteBytes = static_cast<size_t>(colours) * 3;
  const bool samePalette = s.palette.size() == 768 && colours == s.colours &&
                           std::memcmp(s.palette.data(), picture.palette, paletteBytes) == 0;
  int first = 0, end = h;
  if (samePalette && w == s.shownWidth && h == s.shownHeight && s.rgba.size() == count) {
    const size_t rowBytes = static_cast<size_t>(w);
    auto same = [&](int y) {
      const size_t at = static_cast<size_t>(y) * rowBytes;
      return std::memcmp(s.shown.data() + at, picture.pixels + at, rowBytes) == 0;
    };
    while (first < h && same(first)) ++first;
    while (end > first && same(end - 1)) --end;
  } else {
    s.shown.assign(count, 0);
    s.rgba.assign(count, 0);
    s.palette.assign(768, 0);
    std::memcpy(s.palette.data(), picture.palette, paletteBytes);
  }
  s.shownWidth = w;
  s.shownHeight = h;
  s.colours = colours;
  if (first == end) return;
  uint32_t argb[256];
  BuildColours(s.palette.data(), argb);
  // The canvas takes red, green, blue, alpha in memory order: on this
  // little-endian machine, 0xAABBGGRR.
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = argb[i];
    table[i] = (c & 0xFF00FF00u) | (c >> 16 & 0xFFu) | (c & 0xFFu) << 16;
  }
  const size_t from = static_cast<size_t>(first) * static_cast<size_t>(w);
  const size_t to = static_cast<size_t>(end) * static_cast<size_t>(w);
  std::memcpy(s.shown.data() + from, picture.pixels + from, to - from);
  for (size_t i = from; i < to; ++i) s.rgba[i] = table[s.shown[i]];
  s.changedFirst = first;
  s.changedEnd = end;
}

void Present(const Picture& picture, const Span*) {
  if (!s.open) return;
  // The browser shows the canvas only when it has its turn: a picture
  // drawn over the last one before that would hide it.
  if (!s.yieldedSinceShow) PageWait(0);
  Upload(picture);
  if (s.changedFirst == s.changedEnd) return;
  PageShow(reinterpret_cast<const uint8_t*>(s.rgba.data()), s.shownWidth, s.shownHeight,
           PreScale(s.shownWidth, s.shownHeight), s.changedFirst, s.changedEnd);
  s.yieldedSinceShow = false;
}

void SetTextInput(bool on) {
  if (on != s.textInput) PageTextInput(on ? 1 : 0);
  s.textInput = on;
}

void Sleep(double ms) {
  PageWait(ms);
  s.yieldedSinceShow = true;
}

// The page's events come in while it has its turn; the wait ends as soon
// as one is queued.
bool WaitForEvents(double ms) {
  if (s.events.empty()) PageWaitForEvent(ms);
  s.yieldedSinceShow = true;
  return !s.events.empty();
}

PumpResult Pump(const Sinks& sinks) {
  PumpResult result;
  // Events taken out first: a handler that reads the keys may come back
  // here through a touch point.
  std::vector<PageEvent> events;
  events.swap(s.events);
  for (const PageEvent& e : events) {
    switch (e.kind) {
      case PageEvent::kReleaseAll:
        ReleaseAll(sinks.code);
        break;
      case PageEvent::kKey:
        OnKey(e, result, sinks.code);
        break;
      case PageEvent::kCharacter:
        if (s.textInput && sinks.character != nullptr) sinks.character(e.codePoint);
        break;
    }
  }
  if (result.screenshotRequested && s.shownWidth > 0) {
    PageScreenshot(s.shown.data(), s.shownWidth, s.shownHeight, s.palette.data(), s.colours);
  }
  // The page downloads the picture; nothing is written here.
  result.screenshotRequested = false;
  return result;
}

}  // namespace platform::window

namespace platform::internal {
// Nothing to watch: the page's canvas cannot be lost under the program.
void WatchDisplay() {}
}  // namespace platform::internal

// The page's touch bar and its entry by touch. The page calls these
// straight into the module, never through ccall: a ccall made while the
// program is suspended in a wait takes it for an asynchronous call of its
// own and keeps the run time alive until that call returns, which it
// never does, so the program's end would never be reported.
namespace {
char touchCode[32];  // the name of the key's position, written by the page
}  // namespace

// Where the page writes a key position's name (KeyboardEvent.code, at
// most 31 bytes and a 0) before web_touch_key.
extern "C" EMSCRIPTEN_KEEPALIVE char* web_touch_code() { return touchCode; }

// A touch-bar button held down or let go, by the name in web_touch_code,
// through the same queue as the keyboard's events.
extern "C" EMSCRIPTEN_KEEPALIVE void web_touch_key(int down) {
  touchCode[sizeof touchCode - 1] = 0;
  platform::window::PageEvent key;
  key.usage = platform::window::UsageOfCode(touchCode);
  key.down = down != 0;
  if (key.usage != 0) platform::window::Queue(key);
}

// A character typed by touch (the phone's keyboard, the digit pad): taken
// as a typed key's character is, while a console line is being read.
extern "C" EMSCRIPTEN_KEEPALIVE void web_touch_text(uint32_t codePoint) {
  if (!platform::window::s.textInput || codePoint < 0x20 || codePoint == 0x7F) return;
  platform::window::PageEvent character;
  character.kind = platform::window::PageEvent::kCharacter;
  character.codePoint = codePoint;
  platform::window::Queue(character);
}
