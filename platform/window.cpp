// The SDL2 window: the machine's picture through its palette into a
// streaming texture, scaled sharply to the window; the keyboard as set-1
// scan-code bytes by physical key position, and typed characters.
#include "window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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
  bool held[SDL_NUM_SCANCODES] = {};  // keys whose make went out and whose break did not
  // The window's X connection, for waiting on its events; null on other
  // displays (Wayland), where WaitForEvents sleeps in short steps.
  Display* display = nullptr;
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

// One output pixel along an axis: the two source pixels it lies between and
// the weight of the second, 0 to 256.
struct Tap {
  int a, b, weight;
};

// The taps along one axis of n source pixels, enlarged k times by
// repetition, then sampled at m output pixel centres: output pixel d sits at
// (d + 0.5) * n * k / m - 0.5 in the enlarged line, clamped at the ends, as
// a bilinear filter with clamped edges samples it; rounded to 1/256 steps.
void BuildTaps(int n, int k, int m, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(m));
  const int64_t enlarged = int64_t(n) * k;
  for (int d = 0; d < m; ++d) {
    int64_t u = (int64_t(2 * d + 1) * enlarged * 256 + m) / (int64_t(2) * m) - 128;
    if (u < 0) u = 0;
    int64_t p = u >> 8;
    int weight = static_cast<int>(u & 255);
    if (p >= enlarged - 1) {
      p = enlarged - 1;
      weight = 0;
    }
    int a = static_cast<int>(p / k);
    int b = static_cast<int>((p + 1) / k);
    if (weight == 0 || a == b) {
      b = a;
      weight = 0;
    }
    taps[static_cast<size_t>(d)] = {a, b, weight};
  }
}

// x and y mixed, y with weight w of 256, both 0xFFRRGGBB; red and blue
// side by side in one multiplication, each rounded to nearest.
inline uint32_t Mix(uint32_t x, uint32_t y, uint32_t w) {
  uint32_t rb = (((x & 0xFF00FFu) * (256 - w) + (y & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  uint32_t g = (((x & 0xFF00u) * (256 - w) + (y & 0xFF00u) * w + 0x8000u) >> 8) & 0xFF00u;
  return 0xFF000000u | rb | g;
}

#if defined(__SSE2__)
// Mix on four pixels at once. Each 8-bit channel is mixed on its own in
// 16-bit lanes, where x * (256 - w) + y * w + 128 stays below 65536, so the
// result is Mix's to the bit. wx and wy hold 256 - w and w in every lane.
inline __m128i Mix4(__m128i x, __m128i y, __m128i wx, __m128i wy) {
  const __m128i half = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wx),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), wy));
  __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wx),
                             _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), wy));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, half), 8);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, half), 8);
  return _mm_packus_epi16(lo, hi);
}
#endif

// Two rows of pixels mixed, the second with weight w of 256: Mix on every
// pixel.
void MixRow(const uint32_t* x, const uint32_t* y, uint32_t* out, size_t n, uint32_t w) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wx = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wy = _mm_set1_epi16(static_cast<short>(w));
  for (; i + 4 <= n; i += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), Mix4(a, b, wx, wy));
  }
#endif
  for (; i < n; ++i) out[i] = Mix(x[i], y[i], w);
}

// One output row of the one-pass scaling: the n pixels of x, or of x mixed
// with y (weight w of 256; 0: x alone), each repeated k times into out.
// Stream: the stores go around the cache (out 16-byte aligned), for rows
// that this process does not read again: the X server reads the window
// surface next, and stores that first fetched each line into this
// processor's cache would cost more than the picture itself.
template <int k, bool stream, bool mix>
void MixRepeatRow(const uint32_t* x, const uint32_t* y, uint32_t w, size_t n, uint32_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i wx = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wy = _mm_set1_epi16(static_cast<short>(w));
  auto put = [](uint32_t* at, __m128i v) {
    if constexpr (stream) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(at), v);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    }
  };
  // Four pixels in, k stores of four out.
  for (; i + 4 <= n; i += 4, out += 4 * k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    if constexpr (mix) v = Mix4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i)), wx, wy);
    if constexpr (k == 2) {
      put(out, _mm_unpacklo_epi32(v, v));
      put(out + 4, _mm_unpackhi_epi32(v, v));
    } else if constexpr (k == 3) {
      put(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
      put(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
      put(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    } else {
      static_assert(k == 4);
      put(out, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
      put(out + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
      put(out + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
      put(out + 12, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
  }
  if constexpr (stream) _mm_sfence();
#endif
  for (; i < n; ++i) {
    const uint32_t c = mix ? Mix(x[i], y[i], w) : x[i];
    for (int r = 0; r < k; ++r) *out++ = c;
  }
}

template <int k>
void MixRepeatRowK(const uint32_t* x, const uint32_t* y, uint32_t w, size_t n, uint32_t* out) {
  const bool aligned = (reinterpret_cast<uintptr_t>(out) & 15) == 0;
  if (aligned && w != 0) MixRepeatRow<k, true, true>(x, y, w, n, out);
  if (aligned && w == 0) MixRepeatRow<k, true, false>(x, y, w, n, out);
  if (!aligned && w != 0) MixRepeatRow<k, false, true>(x, y, w, n, out);
  if (!aligned && w == 0) MixRepeatRow<k, false, false>(x, y, w, n, out);
}

// MixRepeatRow for any k.
void MixRepeat(const uint32_t* x, const uint32_t* y, uint32_t w, size_t n, int k, uint32_t* out) {
  switch (k) {
    case 2: MixRepeatRowK<2>(x, y, w, n, out); return;
    case 3: MixRepeatRowK<3>(x, y, w, n, out); return;
    case 4: MixRepeatRowK<4>(x, y, w, n, out); return;
    default: break;
  }
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = w != 0 ? Mix(x[i], y[i], w) : x[i];
    for (int r = 0; r < k; ++r) *out++ = c;
  }
}

// Scratch space of ScaleFrame, kept between frames.
std::vector<Tap> columnTaps, rowTaps;
std::vector<uint32_t> wideRows;    // every frame row, scaled across (two passes)
std::vector<uint32_t> colourRows;  // every frame row through the palette (one pass)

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

// Whether a window manager runs on the window's X display: one that does
// names itself on the root window, as the desktop conventions ask. (Any
// display other than X is taken to have one.)
bool WindowManagerRuns() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(s.window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  Display* display = info.info.x11.display;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool named = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                  XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
               type == XA_WINDOW && count == 1;
  if (data != nullptr) XFree(data);
  return named;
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
  if (s.ownFullscreen || (on && !WindowManagerRuns())) {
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

// The code points of a UTF-8 string; a malformed byte is skipped.
void SendText(const char* text, void (*sink)(uint32_t)) {
  if (sink == nullptr) return;
  const auto* b = reinterpret_cast<const unsigned char*>(text);
  while (*b != 0) {
    uint32_t c = *b;
    int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) {
      ++b;
      continue;
    }
    c &= more == 0 ? 0x7Fu : 0x3Fu >> more;
    int i = 1;
    for (; i <= more && (b[i] & 0xC0) == 0x80; ++i) c = c << 6 | (b[i] & 0x3Fu);
    if (i <= more) {
      b += i;
      continue;
    }
    b += more + 1;
    sink(c);
  }
}

void Send(const KeyBytes& k, void (*sink)(uint8_t)) {
  if (sink == nullptr) return;
  for (int i = 0; i < k.count; ++i) sink(k.bytes[i]);
}

// Every key still down goes up, so that nothing sticks while the window
// cannot hear the real release.
void ReleaseAll(void (*sink)(uint8_t)) {
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    if (!s.held[sc]) continue;
    s.held[sc] = false;
    Send(BreakBytes(sc), sink);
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
  if (down) {
    // A typematic repeat sends the make bytes again, as the keyboard did.
    KeyBytes make = MakeBytes(sc);
    if (make.count == 0) return;
    s.held[sc] = true;
    Send(make, sink);
  } else if (s.held[sc]) {
    s.held[sc] = false;
    Send(BreakBytes(sc), sink);
  }
}

// The program's own file name (glibc keeps it for error messages).
const char* DefaultTitle() { return program_invocation_short_name; }

}  // namespace

void ConvertFramePortable(const uint8_t* frame, int width, int height,
                          const uint32_t colours[256], void* pixels, int pitchBytes) {
  auto* row = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < height; ++y, row += pitchBytes, frame += width) {
    uint32_t* out = reinterpret_cast<uint32_t*>(row);
    // Eight at a time: independent loads that the processor overlaps.
    for (int x = 0; x + 8 <= width; x += 8) {
      out[x] = colours[frame[x]];
      out[x + 1] = colours[frame[x + 1]];
      out[x + 2] = colours[frame[x + 2]];
      out[x + 3] = colours[frame[x + 3]];
      out[x + 4] = colours[frame[x + 4]];
      out[x + 5] = colours[frame[x + 5]];
      out[x + 6] = colours[frame[x + 6]];
      out[x + 7] = colours[frame[x + 7]];
    }
  }
}

#if defined(__x86_64__)
namespace {

// Sixty-four pixels at a time with the byte-permute instructions of
// AVX-512 VBMI: each colour channel is a 256-byte table in four registers,
// looked up with two two-register permutes (indices below 128, and from 128
// on) and a blend on the index's top bit; the blue, green, red and alpha
// bytes are then interleaved into 0xFFRRGGBB pixels.
// Lane shuffle; the zero-masked form, whose plain twin trips a false
// "uninitialised" warning in GCC 12's headers.
#define Lanes(a, b, imm) _mm512_maskz_shuffle_i32x4(0xFFFF, a, b, imm)

[[gnu::target("avx512f,avx512bw,avx512vbmi")]] void ConvertFrameVbmi(
    const uint8_t* frame, int width, int height, const uint32_t colours[256], void* pixels,
    int pitchBytes) {
  alignas(64) uint8_t table[3][256];  // blue, green, red
  for (int i = 0; i < 256; ++i) {
    table[0][i] = static_cast<uint8_t>(colours[i]);
    table[1][i] = static_cast<uint8_t>(colours[i] >> 8);
    table[2][i] = static_cast<uint8_t>(colours[i] >> 16);
  }
  __m512i t[3][4];
  for (int c = 0; c < 3; ++c) {
    for (int q = 0; q < 4; ++q) t[c][q] = _mm512_load_si512(table[c] + 64 * q);
  }
  const __m512i alpha = _mm512_set1_epi8(static_cast<char>(0xFF));
  auto* row = static_cast<uint8_t*>(pixels);
  for (int y = 0; y < height; ++y, row += pitchBytes, frame += width) {
    int x = 0;
    for (; x + 64 <= width; x += 64) {
      const __m512i index = _mm512_loadu_si512(frame + x);
      const __mmask64 high = _mm512_movepi8_mask(index);
      __m512i ch[3];
      for (int c = 0; c < 3; ++c) {
        __m512i low = _mm512_permutex2var_epi8(t[c][0], index, t[c][1]);
        __m512i top = _mm512_permutex2var_epi8(t[c][2], index, t[c][3]);
        ch[c] = _mm512_mask_blend_epi8(high, low, top);
      }
      // Within each 128-bit lane: blue-green and red-alpha byte pairs, then
      // whole pixels; p[n] holds pixels 4n..4n+3 of each lane's sixteen.
      __m512i bgLow = _mm512_unpacklo_epi8(ch[0], ch[1]);
      __m512i bgHigh = _mm512_unpackhi_epi8(ch[0], ch[1]);
      __m512i raLow = _mm512_unpacklo_epi8(ch[2], alpha);
      __m512i raHigh = _mm512_unpackhi_epi8(ch[2], alpha);
      __m512i p0 = _mm512_unpacklo_epi16(bgLow, raLow);
      __m512i p1 = _mm512_unpackhi_epi16(bgLow, raLow);
      __m512i p2 = _mm512_unpacklo_epi16(bgHigh, raHigh);
      __m512i p3 = _mm512_unpackhi_epi16(bgHigh, raHigh);
      // A 4 x 4 transpose of the lanes puts the pixels in order.
      __m512i x0 = Lanes(p0, p1, 0x44);
      __m512i x1 = Lanes(p2, p3, 0x44);
      __m512i x2 = Lanes(p0, p1, 0xEE);
      __m512i x3 = Lanes(p2, p3, 0xEE);
      uint8_t* out = row + x * 4;
      _mm512_storeu_si512(out, Lanes(x0, x1, 0x88));
      _mm512_storeu_si512(out + 64, Lanes(x0, x1, 0xDD));
      _mm512_storeu_si512(out + 128, Lanes(x2, x3, 0x88));
      _mm512_storeu_si512(out + 192, Lanes(x2, x3, 0xDD));
    }
    uint32_t* tail = reinterpret_cast<uint32_t*>(row);
    for (; x < width; ++x) tail[x] = colours[frame[x]];
  }
}

#undef Lanes

const bool haveVbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vbmi");

}  // namespace
#endif

void ConvertFrame(const uint8_t* frame, int width, int height, const uint32_t colours[256],
                  void* pixels, int pitchBytes) {
#if defined(__x86_64__)
  if (haveVbmi) {
    ConvertFrameVbmi(frame, width, height, colours, pixels, pitchBytes);
    return;
  }
#endif
  ConvertFramePortable(frame, width, height, colours, pixels, pitchBytes);
}

namespace {

// What ScaleCore redid: output rows top to bottom, columns left to right.
struct Dirty {
  int top = 0, bottom = -1, left = 0, right = -1;
};

// ScaleFrame, for only the columns of each source row in changed (all when
// it is null; the rest must be as the last call with the same sizes and
// colours left them; the two-pass way redoes changed rows whole). With
// twoPass the general way is taken even where the one-pass way applies.
void ScaleCore(const uint8_t* frame, int sourceWidth, int sourceHeight,
               const uint32_t colours[256], int width, int height, int preScale, void* pixels,
               int pitchBytes, const Span* changed, Dirty* dirty, bool twoPass) {
  *dirty = Dirty{};
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  const int k = std::max(1, preScale);
  // The taps depend on the sizes alone: made again only when they change.
  static int tapsFor[5] = {};
  const int sizes[5] = {sourceWidth, sourceHeight, width, height, k};
  if (!std::equal(sizes, sizes + 5, tapsFor)) {
    BuildTaps(sourceWidth, k, width, columnTaps);
    BuildTaps(sourceHeight, k, height, rowTaps);
    std::copy(sizes, sizes + 5, tapsFor);
  }
  const size_t w = static_cast<size_t>(width);
  auto* row = static_cast<uint8_t*>(pixels);
  if (!twoPass && width == sourceWidth * k) {
    // Every column a source pixel repeated k times: a source row's colours
    // mixed with another's and then repeated is the same as repeated and
    // then mixed, with a k-th of the mixing, and no wide rows to make and
    // read again. The changed pixels through the palette first.
    const size_t n = static_cast<size_t>(sourceWidth);
    colourRows.resize(n * static_cast<size_t>(sourceHeight));
    if (changed == nullptr) {
      if (sourceWidth % 8 == 0) {
        ConvertFrame(frame, sourceWidth, sourceHeight, colours, colourRows.data(), sourceWidth * 4);
      } else {
        for (size_t i = 0; i < colourRows.size(); ++i) colourRows[i] = colours[frame[i]];
      }
    } else {
      for (size_t y = 0; y < static_cast<size_t>(sourceHeight); ++y) {
        if (changed[y].empty()) continue;
        const size_t first = static_cast<size_t>(changed[y].first);
        const size_t end = static_cast<size_t>(changed[y].last) + 1;
        const uint8_t* in = frame + y * n;
        uint32_t* out = &colourRows[y * n];
        size_t x = first;
        // Four at a time: independent loads that the processor overlaps.
        for (; x + 4 <= end; x += 4) {
          const uint32_t c0 = colours[in[x]], c1 = colours[in[x + 1]];
          const uint32_t c2 = colours[in[x + 2]], c3 = colours[in[x + 3]];
          out[x] = c0;
          out[x + 1] = c1;
          out[x + 2] = c2;
          out[x + 3] = c3;
        }
        for (; x < end; ++x) out[x] = colours[in[x]];
      }
    }
    for (int y = 0; y < height; ++y, row += pitchBytes) {
      const Tap& t = rowTaps[static_cast<size_t>(y)];
      Span span{0, sourceWidth - 1};
      if (changed != nullptr) {
        const Span& a = changed[t.a];
        const Span& b = t.weight != 0 ? changed[t.b] : a;
        if (a.empty() && b.empty()) continue;
        span = a.empty() ? b : b.empty() ? a : Span{std::min(a.first, b.first), std::max(a.last, b.last)};
        // Out to whole fours of source pixels, which keeps the stores of
        // the row aligned as its start is; the pixels added are redone as
        // they were.
        span.first &= ~3;
        span.last = std::min(sourceWidth - 1, span.last | 3);
      }
      if (dirty->bottom < dirty->top) {
        dirty->top = y;
        dirty->left = span.first * k;
        dirty->right = (span.last + 1) * k - 1;
      }
      dirty->bottom = y;
      dirty->left = std::min(dirty->left, span.first * k);
      dirty->right = std::max(dirty->right, (span.last + 1) * k - 1);
      const size_t first = static_cast<size_t>(span.first);
      MixRepeat(&colourRows[static_cast<size_t>(t.a) * n + first],
                &colourRows[static_cast<size_t>(t.b) * n + first], static_cast<uint32_t>(t.weight),
                static_cast<size_t>(span.last - span.first + 1), k,
                reinterpret_cast<uint32_t*>(row) + first * static_cast<size_t>(k));
    }
    return;
  }
  wideRows.resize(w * static_cast<size_t>(sourceHeight));
  // Across first, every frame row once; then each output row is one wide
  // row, or a mix of two.
  // Across, when the width is a whole multiple of the source's, every
  // source pixel is repeated: a table of colours, no mixing.
  const bool repeated = width % sourceWidth == 0 && width / sourceWidth == k;
  for (int y = 0; y < sourceHeight; ++y) {
    if (changed != nullptr && changed[y].empty()) continue;
    const uint8_t* in = frame + static_cast<size_t>(y) * static_cast<size_t>(sourceWidth);
    uint32_t* out = &wideRows[static_cast<size_t>(y) * w];
    if (repeated) {
      for (int x = 0; x < sourceWidth; ++x) {
        const uint32_t c = colours[in[x]];
        for (int r = 0; r < k; ++r) *out++ = c;
      }
      continue;
    }
    for (size_t x = 0; x < w; ++x) {
      const Tap& t = columnTaps[x];
      uint32_t a = colours[in[t.a]];
      out[x] = t.weight == 0 ? a : Mix(a, colours[in[t.b]], static_cast<uint32_t>(t.weight));
    }
  }
  for (int y = 0; y < height; ++y, row += pitchBytes) {
    const Tap& t = rowTaps[static_cast<size_t>(y)];
    if (changed != nullptr && changed[t.a].empty() && (t.weight == 0 || changed[t.b].empty())) continue;
    if (dirty->bottom < dirty->top) dirty->top = y;
    dirty->bottom = y;
    dirty->left = 0;
    dirty->right = width - 1;
    const uint32_t* a = &wideRows[static_cast<size_t>(t.a) * w];
    if (t.weight == 0) {
      std::memcpy(row, a, w * 4);
      continue;
    }
    const uint32_t* b = &wideRows[static_cast<size_t>(t.b) * w];
    MixRow(a, b, reinterpret_cast<uint32_t*>(row), w, static_cast<uint32_t>(t.weight));
  }
}

}  // namespace

void ScaleFrame(const uint8_t* frame, int sourceWidth, int sourceHeight,
                const uint32_t colours[256], int width, int height, int preScale, void* pixels,
                int pitchBytes) {
  Dirty dirty;
  ScaleCore(frame, sourceWidth, sourceHeight, colours, width, height, preScale, pixels, pitchBytes,
            nullptr, &dirty, false);
}

void ScaleFrameTwoPass(const uint8_t* frame, int sourceWidth, int sourceHeight,
                       const uint32_t colours[256], int width, int height, int preScale,
                       void* pixels, int pitchBytes) {
  Dirty dirty;
  ScaleCore(frame, sourceWidth, sourceHeight, colours, width, height, preScale, pixels, pitchBytes,
            nullptr, &dirty, true);
}

bool Available(std::string* why) { return StartVideo(why); }

void Sleep(double ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

bool WaitForEvents(double ms) {
  if (s.display == nullptr) {
    Sleep(std::min(ms, 4.0));
    return true;
  }
  // Requests still in Xlib's buffer go out first (the server may answer
  // them with events); events already read from the connection (with a
  // reply, say) or queued in SDL would not wake the poll.
  XFlush(s.display);
  if (XEventsQueued(s.display, QueuedAlready) > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
    return true;
  }
  if (ms <= 0) return false;
  const auto ns = static_cast<int64_t>(ms * 1e6);
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  pollfd connection{ConnectionNumber(s.display), POLLIN, 0};
  return ppoll(&connection, 1, &timeout, nullptr) > 0;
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
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  s.display = SDL_GetWindowWMInfo(s.window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11
                  ? info.info.x11.display
                  : nullptr;
  s.coloursValid = false;
  s.surfaceValid = false;
  s.pixels = nullptr;
  std::memset(s.held, 0, sizeof s.held);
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
  s.display = nullptr;
  s.surfaceMode = false;
  s.pixels = nullptr;
  std::memset(s.held, 0, sizeof s.held);
}

bool IsOpen() { return s.window != nullptr; }

void Forget() {
  // Not destroyed: the process is ending, and every SDL call on these
  // would go to the connection that is gone (SDL still holds them).
  s.frame = s.scaled = s.whole = nullptr;
  s.scaledFactor = 0;
  s.renderer = nullptr;
  s.window = nullptr;
  s.display = nullptr;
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
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) ReleaseAll(sink);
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
