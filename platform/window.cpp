// The SDL2 window: the machine's picture through its palette into a
// streaming texture, scaled sharply to the window; the keyboard as set-1
// scan-code bytes by physical key position, and typed characters.
#include "window.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "window_parts.h"
#include "window_x11.h"

namespace platform::window {

namespace {

// The largest picture Present takes.
constexpr int kMaxSide = 1024;

// Everything the open window needs; all null or zero while it is closed.
struct State {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;     // the picture's size, streaming, written by Upload
  int frameWidth = 0, frameHeight = 0;  // size of `frame`
  SDL_Texture* scaled = nullptr;    // 320k x 200k render target, smoothed to the window
  int scaledFactor = 0;             // k of `scaled`; 0 while there is none
  bool processorScaling = false;    // the finished picture is made here, in `whole`
  // ... or straight in the window's own surface, with no renderer at all:
  // one pass over the picture's pixels instead of a second copy.
  bool surfaceMode = false;
  // The surface holds the picture of `pixels` at `layout`: the next one
  // need only redo the parts of rows that differ. Then the rows and
  // columns Draw must send, from the layout's corner.
  bool surfaceValid = false;
  int dirtyTop = 0, dirtyBottom = -1, dirtyLeft = 0, dirtyRight = -1;
  SDL_Texture* whole = nullptr;     // the picture at its size in the window, streaming
  int wholeWidth = 0, wholeHeight = 0;
  Layout layout;                    // where the picture goes, as of the last upload
  bool squarePixels = false;        // the picture's shape: 8:5, else 4:3
  bool fullscreen = false;          // as last set (Settings, then F11)
  // Fullscreen without a window manager: the window itself covers the
  // display, and had this place and size before.
  bool ownFullscreen = false;
  int windowedX = 0, windowedY = 0, windowedWidth = 0, windowedHeight = 0;
  uint8_t dac[768] = {};            // the palette `colours` was built from
  bool coloursValid = false;        // false: rebuild before the next upload
  uint32_t colours[256] = {};       // dac as 0xFFRRGGBB
  // The last picture presented (its palette in dac), for redrawing: the
  // caller's pixels, which stay as they are until the next one.
  const uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  KeyTracker keys;  // keys whose make went out and whose break did not
};
State s;

// The hints that keep SDL out of the host's business: no signal handlers of
// its own (the platform's handlers restore the terminal), only the desktop
// video drivers (a console driver would take over the terminal), and no
// minimising a fullscreen window when it loses focus.
void SetHints() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool hasX = x != nullptr && *x != '\0';
  bool hasWayland = wayland != nullptr && *wayland != '\0';
  SDL_SetHint(SDL_HINT_VIDEODRIVER, hasX && hasWayland ? "x11,wayland" : hasX ? "x11" : "wayland");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

// Whether a desktop display is named in the environment at all; without one
// SDL would try the console drivers.
bool DisplayNamed(std::string* why) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && *driver != '\0') return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0')) return true;
  if (why != nullptr) *why = "DISPLAY is not set";
  return false;
}

// Starts SDL's video once; it then stays up until the process ends, so that
// leaving and re-entering the graphics mode (the terrain menu does) costs
// no new connection, and the display libraries are not unloaded under a
// leak checker.
bool StartVideo(std::string* why) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return true;
  if (!DisplayNamed(why)) return false;
  SetHints();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why != nullptr) {
      const char* x = std::getenv("DISPLAY");
      *why = std::string("cannot open display ") + (x != nullptr ? x : "") + ": " + SDL_GetError();
    }
    return false;
  }
  return true;
}

void DestroyTextures() {
  if (s.scaled != nullptr) SDL_DestroyTexture(s.scaled);
  if (s.frame != nullptr) SDL_DestroyTexture(s.frame);
  if (s.whole != nullptr) SDL_DestroyTexture(s.whole);
  s.scaled = nullptr;
  s.frame = nullptr;
  s.frameWidth = s.frameHeight = 0;
  s.whole = nullptr;
  s.scaledFactor = 0;
  s.wholeWidth = s.wholeHeight = 0;
}

// Whether the renderer draws in software: SDL's own, or an OpenGL that is a
// software rasteriser (llvmpipe, softpipe), as under Xvfb.
bool RendererIsSoftware() {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(s.renderer, &info) != 0) return false;
  if ((info.flags & SDL_RENDERER_SOFTWARE) != 0) return true;
  if (info.name == nullptr || std::strncmp(info.name, "opengl", 6) != 0) return false;
  // The renderer's context is current; ask the driver for its name.
  using GetString = const unsigned char* (*)(unsigned);
  void* address = SDL_GL_GetProcAddress("glGetString");
  if (address == nullptr) return false;
  GetString getString;
  std::memcpy(&getString, &address, sizeof getString);
  const auto* name = reinterpret_cast<const char*>(getString(0x1F01 /* GL_RENDERER */));
  if (name == nullptr) return false;
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(name, soft) != nullptr) return true;
  }
  return false;
}

// The streaming texture for the finished picture, w x h, made when the size
// changes.
SDL_Texture* WholeTexture(int w, int h) {
  if (s.whole != nullptr && s.wholeWidth == w && s.wholeHeight == h) return s.whole;
  if (s.whole != nullptr) SDL_DestroyTexture(s.whole);
  // In the window's own format when that is 0xXXRRGGBB, as X servers of 24
  // bits have it: the software renderer then copies the picture as it is
  // instead of converting every pixel (the pixels are 0xFFRRGGBB, right in
  // both formats).
  const Uint32 windowFormat = SDL_GetWindowPixelFormat(s.window);
  const Uint32 format = windowFormat == Uint32(SDL_PIXELFORMAT_RGB888) ? windowFormat
                                                                      : Uint32(SDL_PIXELFORMAT_ARGB8888);
  s.whole = SDL_CreateTexture(s.renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
  // Copied, not blended: the picture is opaque.
  if (s.whole != nullptr) SDL_SetTextureBlendMode(s.whole, SDL_BLENDMODE_NONE);
  s.wholeWidth = s.whole != nullptr ? w : 0;
  s.wholeHeight = s.whole != nullptr ? h : 0;
  return s.whole;
}

// The picture's texture, w x h, made when the size changes.
bool CreateFrameTexture(int w, int h) {
  if (s.frame != nullptr && s.frameWidth == w && s.frameHeight == h) return true;
  if (s.frame != nullptr) SDL_DestroyTexture(s.frame);
  s.frameWidth = s.frameHeight = 0;
  s.frame = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              w, h);
  if (s.frame == nullptr) return false;
  SDL_SetTextureScaleMode(s.frame, SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(s.frame, SDL_BLENDMODE_NONE);
  s.frameWidth = w;
  s.frameHeight = h;
  return true;
}

// For the processor's picture: the window's own surface (shared memory
// with the X server where there is one) instead of a renderer, when its
// pixels are 0xXXRRGGBB; otherwise SDL's software renderer.
void UseWindowSurface() {
  DestroyTextures();
  if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
  s.renderer = nullptr;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Surface* surface = SDL_GetWindowSurface(s.window);
  const SDL_PixelFormat* f = surface != nullptr ? surface->format : nullptr;
  if (f != nullptr && f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u &&
      f->Bmask == 0xFFu) {
    s.surfaceMode = true;
    return;
  }
  s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
  if (s.renderer == nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
  if (s.renderer != nullptr) CreateFrameTexture(320, 200);
}

// The pre-scale target for factor k, made when k changes. Without render
// target support the frame goes straight to the window (nearest-neighbour).
SDL_Texture* ScaledTexture(int k) {
  if (s.scaledFactor == k && s.scaled != nullptr) return s.scaled;
  if (s.scaled != nullptr) SDL_DestroyTexture(s.scaled);
  s.scaled = nullptr;
  s.scaledFactor = 0;
  if (SDL_RenderTargetSupported(s.renderer) == SDL_FALSE) return nullptr;
  s.scaled = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                               s.frameWidth * k, s.frameHeight * k);
  if (s.scaled == nullptr) return nullptr;
  SDL_SetTextureScaleMode(s.scaled, SDL_ScaleModeLinear);
  SDL_SetTextureBlendMode(s.scaled, SDL_BLENDMODE_NONE);
  s.scaledFactor = k;
  return s.scaled;
}

void Draw() {
  if (s.surfaceMode) {
    // Only the rows Upload changed go to the display; none when the
    // picture is the one on show.
    if (s.dirtyBottom < s.dirtyTop) return;
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    if (surface == nullptr) return;
    SDL_Rect rows{s.layout.x + s.dirtyLeft, s.layout.y + s.dirtyTop, s.dirtyRight - s.dirtyLeft + 1,
                  s.dirtyBottom - s.dirtyTop + 1};
    SDL_UpdateWindowSurfaceRects(s.window, &rows, 1);
    s.dirtyTop = s.dirtyLeft = 0;
    s.dirtyBottom = s.dirtyRight = -1;
    return;
  }
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(s.renderer, &w, &h) != 0) return;
  SDL_SetRenderTarget(s.renderer, nullptr);
  Layout l = FitFrame(w, h, s.squarePixels, s.frameWidth, s.frameHeight);
  // Black bars where the picture does not reach; a picture that fills the
  // window leaves nothing to clear.
  if (l.x != 0 || l.y != 0 || l.width != w || l.height != h) {
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
  }
  if (s.processorScaling) {
    // Upload made the picture at the layout it saw; a resize since then is
    // drawn at the new place until the next upload.
    if (s.whole != nullptr && l.width > 0 && l.height > 0) {
      SDL_Rect dest{l.x, l.y, l.width, l.height};
      SDL_RenderCopy(s.renderer, s.whole, nullptr, &dest);
    }
  } else if (l.width > 0 && l.height > 0) {
    SDL_Rect dest{l.x, l.y, l.width, l.height};
    bool exact = l.width == s.frameWidth * l.preScale && l.height == s.frameHeight * l.preScale;
    SDL_Texture* scaled = exact ? nullptr : ScaledTexture(l.preScale);
    if (scaled != nullptr && SDL_SetRenderTarget(s.renderer, scaled) == 0) {
      SDL_RenderCopy(s.renderer, s.frame, nullptr, nullptr);
      SDL_SetRenderTarget(s.renderer, nullptr);
      SDL_RenderCopy(s.renderer, scaled, nullptr, &dest);
    } else {
      SDL_SetRenderTarget(s.renderer, nullptr);
      SDL_RenderCopy(s.renderer, s.frame, nullptr, &dest);
    }
  }
  SDL_RenderPresent(s.renderer);
}

// Fullscreen on or off. It is the window manager that gives a window the
// whole screen; without one SDL's request changes nothing on the screen
// while SDL takes the window to be the screen's size, and the picture
// would be laid out for a size the window does not have. So without a
// window manager the window itself is made borderless and moved and sized
// to cover its display, and given its place and size back afterwards: the
// picture is then laid out for the size the window really has.
void SetFullscreen(bool on) {
  if (on == s.fullscreen) return;
  if (s.ownFullscreen || (on && !x11::WindowManagerRuns(s.window))) {
    if (on) {
      SDL_Rect bounds{};
      int display = SDL_GetWindowDisplayIndex(s.window);
      if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return;
      SDL_GetWindowPosition(s.window, &s.windowedX, &s.windowedY);
      SDL_GetWindowSize(s.window, &s.windowedWidth, &s.windowedHeight);
      SDL_SetWindowBordered(s.window, SDL_FALSE);
      SDL_SetWindowPosition(s.window, bounds.x, bounds.y);
      SDL_SetWindowSize(s.window, bounds.w, bounds.h);
    } else {
      SDL_SetWindowSize(s.window, s.windowedWidth, s.windowedHeight);
      SDL_SetWindowPosition(s.window, s.windowedX, s.windowedY);
      SDL_SetWindowBordered(s.window, SDL_TRUE);
    }
    s.ownFullscreen = on;
  } else if (SDL_SetWindowFullscreen(s.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
    return;
  }
  s.fullscreen = on;
  SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

// A redraw of the picture kept from the last Present: uploaded again when
// the window's size (and so the processor's picture) changed, then drawn.
void Redraw() {
  if ((s.renderer == nullptr && !s.surfaceMode) || s.pixels == nullptr) return;
  s.surfaceValid = false;
  if (s.processorScaling || s.frame == nullptr) {
    Picture p{s.pixels, s.width, s.height, s.dac, 256};
    Upload(p);
  }
  Draw();
}

// The code points of a UTF-8 string; a malformed sequence is skipped.
void SendText(const char* text, void (*sink)(uint32_t)) {
  if (sink == nullptr) return;
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  while (*b != 0) {
    const Utf8 c = DecodeUtf8(b);
    b += c.length;
    if (c.valid) sink(c.codePoint);
  }
}

void OnKey(const SDL_KeyboardEvent& e, PumpResult& result, void (*sink)(uint8_t)) {
  int sc = e.keysym.scancode;
  if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
  bool down = e.type == SDL_KEYDOWN;
  if (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12) {
    if (down && e.repeat == 0) {
      if (sc == SDL_SCANCODE_F11) {
        if (s.window != nullptr) SetFullscreen(!s.fullscreen);
      } else {
        result.screenshotRequested = true;
      }
    }
    return;
  }
  s.keys.Key(sc, down, sink);
}

// The program's own file name (glibc keeps it for error messages).
const char* DefaultTitle() { return program_invocation_short_name; }

}  // namespace


bool Available(std::string* why) { return StartVideo(why); }

void Sleep(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// On a display other than X (Wayland) in short steps of sleep.
bool WaitForEvents(double ms) {
  if (!x11::Attached()) {
    Sleep(std::min(ms, 4.0));
    return true;
  }
  return x11::WaitForEvents(ms);
}

bool Open(const Settings& settings) {
  if (s.window != nullptr) return true;
  if (!StartVideo(nullptr)) return false;
  s.squarePixels = settings.squarePixels;
  int w = settings.width, h = settings.height;
  if (w <= 0 || h <= 0) {
    w = 960;
    h = settings.squarePixels ? 600 : 720;
  }
  std::string title = settings.title.empty() ? DefaultTitle() : settings.title;
  s.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w,
                              h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (s.window != nullptr) {
    SDL_SetWindowMinimumSize(s.window, 160, 100);
    // No vsync: the platform paces the frames itself, and a wait for a 60 Hz
    // display inside Present would hold back the 70 Hz program.
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_TARGETTEXTURE);
    if (s.renderer == nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
  }
  if (s.renderer == nullptr || !CreateFrameTexture(320, 200)) {
    Close();
    return false;
  }
  switch (settings.scaling) {
    case Scaling::kRenderer: s.processorScaling = false; break;
    case Scaling::kProcessor:
      s.processorScaling = true;
      UseWindowSurface();
      break;
    case Scaling::kAutomatic:
      // A software OpenGL spends far more on the two scaling passes and its
      // texture uploads than the processor spends making the finished
      // picture in the window's own surface.
      s.processorScaling = RendererIsSoftware();
      if (s.processorScaling) UseWindowSurface();
      break;
  }
  if (!s.surfaceMode && (s.renderer == nullptr || s.frame == nullptr)) {
    Close();
    return false;
  }
  // Keys only, by position: no text input, no input method in between.
  SDL_StopTextInput();
  SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
  SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
  // Whatever is still queued belongs to an earlier window (a key released
  // while the program was in text mode, for one): it must not reach the
  // program now.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  x11::Attach(s.window);
  s.coloursValid = false;
  s.surfaceValid = false;
  s.pixels = nullptr;
  s.keys.Clear();
  s.fullscreen = false;
  s.ownFullscreen = false;
  if (settings.fullscreen) SetFullscreen(true);
  // A black window until the first picture.
  if (s.surfaceMode) {
    if (SDL_Surface* surface = SDL_GetWindowSurface(s.window)) SDL_FillRect(surface, nullptr, 0);
    SDL_UpdateWindowSurface(s.window);
  } else {
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
  }
  return true;
}

void Close() {
  if (s.window == nullptr && s.renderer == nullptr) return;
  DestroyTextures();
  if (s.renderer != nullptr) SDL_DestroyRenderer(s.renderer);
  if (s.window != nullptr) SDL_DestroyWindow(s.window);
  s.renderer = nullptr;
  s.window = nullptr;
  x11::Detach();
  s.surfaceMode = false;
  s.pixels = nullptr;
  s.keys.Clear();
}

bool IsOpen() { return s.window != nullptr; }

void Forget() {
  // Not destroyed: the process is ending, and every SDL call on these
  // would go to the connection that is gone (SDL still holds them).
  s.frame = s.scaled = s.whole = nullptr;
  s.scaledFactor = 0;
  s.renderer = nullptr;
  s.window = nullptr;
  x11::Detach();
  s.surfaceMode = false;
}

void Upload(const Picture& picture, const Span* changedRows) {
  if ((s.renderer == nullptr && !s.surfaceMode) || picture.pixels == nullptr ||
      picture.palette == nullptr) {
    return;
  }
  const int pw = picture.width, ph = picture.height;
  if (pw <= 0 || ph <= 0 || pw > kMaxSide || ph > kMaxSide) return;
  const uint8_t* frame = picture.pixels;
  // The palette as 256 entries, those it does not have black.
  uint8_t dac[768] = {};
  std::memcpy(dac, picture.palette, static_cast<size_t>(std::clamp(picture.colours, 0, 256)) * 3);
  if (!s.coloursValid || std::memcmp(dac, s.dac, sizeof s.dac) != 0) {
    std::memcpy(s.dac, dac, sizeof s.dac);
    BuildColours(s.dac, s.colours);
    s.coloursValid = true;
    s.surfaceValid = false;
  }
  // Only the rows the caller names changed since the surface was made.
  if (pw != s.width || ph != s.height || s.pixels == nullptr || changedRows == nullptr) {
    s.surfaceValid = false;
  }
  s.pixels = frame;
  s.width = pw;
  s.height = ph;
  if (s.surfaceMode) {
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    if (surface == nullptr) return;
    Layout l = FitFrame(surface->w, surface->h, s.squarePixels, pw, ph);
    if (l.x != s.layout.x || l.y != s.layout.y || l.width != s.layout.width ||
        l.height != s.layout.height) {
      s.surfaceValid = false;
    }
    s.layout = l;
    s.dirtyTop = s.dirtyLeft = 0;
    s.dirtyBottom = s.dirtyRight = -1;
    if (l.width <= 0 || l.height <= 0) return;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    const bool whole = !s.surfaceValid;
    // Black bars where the picture does not reach.
    if (whole && (l.x != 0 || l.y != 0 || l.width != surface->w || l.height != surface->h)) {
      SDL_FillRect(surface, nullptr, 0);
    }
    auto* origin = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(l.y) * surface->pitch +
                   static_cast<ptrdiff_t>(l.x) * 4;
    Dirty dirty;
    ScaleCore(frame, pw, ph, s.colours, l.width, l.height, l.preScale, origin, surface->pitch,
              whole ? nullptr : changedRows, &dirty, false);
    s.dirtyTop = dirty.top;
    s.dirtyBottom = dirty.bottom;
    s.dirtyLeft = dirty.left;
    s.dirtyRight = dirty.right;
    if (whole) {
      // The bars too.
      s.dirtyTop = -l.y;
      s.dirtyBottom = surface->h - l.y - 1;
      s.dirtyLeft = -l.x;
      s.dirtyRight = surface->w - l.x - 1;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    s.surfaceValid = true;
    return;
  }
  if (!CreateFrameTexture(pw, ph)) return;
  void* pixels = nullptr;
  int pitch = 0;
  if (s.processorScaling) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(s.renderer, &w, &h) != 0) return;
    s.layout = FitFrame(w, h, s.squarePixels, pw, ph);
    if (s.layout.width <= 0 || s.layout.height <= 0) return;
    SDL_Texture* whole = WholeTexture(s.layout.width, s.layout.height);
    if (whole == nullptr || SDL_LockTexture(whole, nullptr, &pixels, &pitch) != 0) return;
    ScaleFrame(frame, pw, ph, s.colours, s.layout.width, s.layout.height, s.layout.preScale,
               pixels, pitch);
    SDL_UnlockTexture(whole);
    return;
  }
  if (SDL_LockTexture(s.frame, nullptr, &pixels, &pitch) != 0) return;
  ConvertFrame(frame, pw, ph, s.colours, pixels, pitch);
  SDL_UnlockTexture(s.frame);
}

void Present(const Picture& picture, const Span* changedRows) {
  if (s.window == nullptr) return;
  Upload(picture, changedRows);
  Draw();
}

void SetTextInput(bool on) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  // The characters of the keys as the keyboard layout makes them, without
  // SDL_StartTextInput: no input method is started (nor its connection to
  // the session bus), and dead keys and composing are left out.
  SDL_EventState(SDL_TEXTINPUT, on ? SDL_ENABLE : SDL_IGNORE);
}

PumpResult Pump(const Sinks& sinks) {
  void (*sink)(uint8_t) = sinks.code;
  PumpResult result;
  bool redraw = false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return result;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT:
        result.closeRequested = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        OnKey(e.key, result, sink);
        break;
      case SDL_TEXTINPUT:
        SendText(e.text.text, sinks.character);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_FINGERDOWN:
        result.clicked = true;
        break;
      case SDL_WINDOWEVENT:
        // Every key still down goes up, so that nothing sticks while the
        // window cannot hear the real release.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) s.keys.ReleaseAll(sink);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) result.closeRequested = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED) {
          redraw = true;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        // The textures are gone with the device; make them anew.
        if (s.renderer != nullptr) {
          DestroyTextures();
          redraw = true;
        }
        break;
      default:
        break;
    }
  }
  // The picture the program last gave, drawn again: the program presents
  // only when it changes.
  if (redraw && s.window != nullptr) Redraw();
  return result;
}

}  // namespace platform::window
