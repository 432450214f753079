// The window itself, on a private X server: what it shows, read back from
// the server, and what its event pump makes of key and window events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "window.h"
#include "window_parts.h"
#include "x11_readback.h"
#include "xvfb.h"

namespace {

namespace window = platform::window;

// One X server for the whole test program: SDL's video, once started,
// keeps its connection to the end.
xvfb::Server& Server() {
  static xvfb::Server server;
  static bool started = server.Start();
  (void)started;
  return server;
}

class RealWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (Server().display().empty()) GTEST_SKIP() << "no X server for the window: " << Server().error();
    setenv("DISPLAY", Server().display().c_str(), 1);
  }
  void TearDown() override { window::Close(); }
};

// The window Open made: the newest one SDL knows.
SDL_Window* OurWindow() {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 4096; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
  }
  return found;
}

std::vector<uint32_t> ReadBack(int w, int h) { return ReadWindowPixels(OurWindow(), w, h); }

uint32_t Rgb8(const uint8_t* dac, int index) {
  return uint32_t(window::DacTo8(dac[index * 3])) << 16 |
         uint32_t(window::DacTo8(dac[index * 3 + 1])) << 8 | window::DacTo8(dac[index * 3 + 2]);
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -tolerance || d > tolerance) return false;
  }
  return true;
}

// Presents until the server shows what check accepts (the first pictures of
// a fresh window may still be on their way); the last mismatch otherwise.
std::string PresentUntil(const uint8_t* frame, const uint8_t* dac, int w, int h,
                         std::string (*check)(const std::vector<uint32_t>&, const uint8_t*,
                                              const uint8_t*)) {
  std::string last = "nothing read back";
  for (int attempt = 0; attempt < 40; ++attempt) {
    window::Present(platform::Picture{frame, 320, 200, dac, 256});
    window::Pump({});
    std::vector<uint32_t> pixels = ReadBack(w, h);
    if (!pixels.empty()) {
      last = check(pixels, frame, dac);
      if (last.empty()) return last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return last;
}

std::string Mismatch(int x, int y, uint32_t got, uint32_t want) {
  char text[80];
  std::snprintf(text, sizeof text, "at %d,%d: 0x%06X, want 0x%06X", x, y, got, want);
  return text;
}

// Every way of scaling: the renderer's own, the finished picture made on
// the processor, and the automatic choice (under Xvfb: the processor's
// picture through SDL's software renderer).
const std::pair<window::Scaling, const char*> kScalings[] = {
    {window::Scaling::kRenderer, "Renderer"},
    {window::Scaling::kProcessor, "Processor"},
    {window::Scaling::kAutomatic, "Automatic"},
};

class RealWindowScaling : public RealWindow,
                          public testing::WithParamInterface<std::pair<window::Scaling, const char*>> {};

TEST_P(RealWindowScaling, SquarePixelsAtTwiceTheSizeShowEveryPixelExactly) {
  ASSERT_TRUE(window::Open({640, 400, false, true, "window test", GetParam().first}));
  std::vector<uint8_t> frame(64000);
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 320);
  uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 37 + i / 3) % 64);
  std::string result = PresentUntil(
      frame.data(), dac, 640, 400,
      [](const std::vector<uint32_t>& px, const uint8_t* f, const uint8_t* d) -> std::string {
        for (int y = 0; y < 400; ++y) {
          for (int x = 0; x < 640; ++x) {
            uint32_t want = Rgb8(d, f[(y / 2) * 320 + x / 2]);
            if (px[y * 640 + x] != want) return Mismatch(x, y, px[y * 640 + x], want);
          }
        }
        return "";
      });
  EXPECT_EQ(result, "");
}

// 4:3 in a window wider than 4:3: black bars left and right, every column
// sharp (alternating colours stay apart), and the rows stretched 1.2 times,
// exact away from where two bands meet.
TEST_P(RealWindowScaling, FourToThreeIsPillarboxedAndSharpAcross) {
  ASSERT_TRUE(window::Open({1000, 720, false, false, "window test", GetParam().first}));
  std::vector<uint8_t> frame(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) frame[y * 320 + x] = static_cast<uint8_t>(1 + (x & 1) + 2 * ((y / 20) & 1));
  }
  uint8_t dac[768] = {};
  const uint8_t entries[5][3] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}};
  for (int i = 0; i < 5; ++i) {
    for (int c = 0; c < 3; ++c) dac[i * 3 + c] = entries[i][c];
  }
  std::string result = PresentUntil(
      frame.data(), dac, 1000, 720,
      [](const std::vector<uint32_t>& px, const uint8_t* f, const uint8_t* d) -> std::string {
        for (int y = 0; y < 720; ++y) {
          for (int x = 0; x < 20; ++x) {
            if (px[y * 1000 + x] != 0) return Mismatch(x, y, px[y * 1000 + x], 0);
            if (px[y * 1000 + 999 - x] != 0) return Mismatch(999 - x, y, px[y * 1000 + 999 - x], 0);
          }
          double frameY = (y + 0.5) * 200.0 / 720.0;
          double inBand = frameY - 20.0 * static_cast<int>(frameY / 20.0);
          if (inBand < 1.0 || inBand > 19.0) continue;
          int fy = static_cast<int>(frameY);
          for (int x = 20; x < 980; ++x) {
            uint32_t want = Rgb8(d, f[fy * 320 + (x - 20) / 3]);
            if (!Near(px[y * 1000 + x], want, 8)) return Mismatch(x, y, px[y * 1000 + x], want);
          }
        }
        return "";
      });
  EXPECT_EQ(result, "");
}

// The text screen's picture, 640 x 400 with 16 colours, in a window of its
// own size with square pixels: every pixel exactly, whatever the window
// showed before (a 320 x 200 picture of other colours).
TEST_P(RealWindowScaling, ATextPictureOfItsOwnSizeShowsEveryPixelExactly) {
  ASSERT_TRUE(window::Open({640, 400, false, true, "window test", GetParam().first}));
  std::vector<uint8_t> graphics(64000, 200);
  uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i % 64);
  window::Present(platform::Picture{graphics.data(), 320, 200, dac, 256});
  static std::vector<uint8_t> text(640 * 400);
  for (int i = 0; i < 640 * 400; ++i) text[i] = static_cast<uint8_t>((i / 7 + i / 640) & 15);
  static uint8_t palette[48];
  for (int i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>((i * 11) % 64);
  std::string last = "nothing read back";
  for (int attempt = 0; attempt < 40 && !last.empty(); ++attempt) {
    window::Present(platform::Picture{text.data(), 640, 400, palette, 16});
    window::Pump({});
    std::vector<uint32_t> px = ReadBack(640, 400);
    if (px.empty()) continue;
    last.clear();
    for (int i = 0; i < 640 * 400 && last.empty(); ++i) {
      uint32_t want = Rgb8(palette, text[i]);
      if (px[i] != want) last = Mismatch(i % 640, i / 640, px[i], want);
    }
    if (!last.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(last, "");
}

INSTANTIATE_TEST_SUITE_P(Both, RealWindowScaling, testing::ValuesIn(kScalings),
                         [](const auto& info) { return std::string(info.param.second); });

// The processor's picture in the window surface redoes only the columns
// of the frame's rows that changed, as the caller names them (and of the
// output rows mixed from them), and sends only those to the server: after
// each change below the window must show exactly what the whole picture
// made afresh gives.
TEST_F(RealWindow, APictureChangedInPartsShowsAsIfMadeAfresh) {
  ASSERT_TRUE(window::Open({960, 720, false, false, "window test", window::Scaling::kProcessor}));
  std::vector<uint8_t> frame(64000);
  for (int i = 0; i < 64000; ++i) frame[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  uint8_t dac[768];
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>((i * 29 + i / 7) % 64);
  uint32_t colours[256];
  window::BuildColours(dac, colours);
  // Shows the frame until the window holds exactly the picture ScaleFrame
  // makes of it; the first difference otherwise.
  // changed: the columns of each row that changed since the last present,
  // null for a whole new picture; the presents after the first change
  // nothing.
  std::vector<window::Span> unchanged(200);
  auto showExactly = [&](const window::Span* changed) -> std::string {
    std::vector<uint32_t> want(960 * 720);
    window::ScaleFrame(frame.data(), 320, 200, colours, 960, 720, 3, want.data(), 960 * 4);
    std::string last = "nothing read back";
    for (int attempt = 0; attempt < 40 && !last.empty(); ++attempt) {
      window::Present(platform::Picture{frame.data(), 320, 200, dac, 256},
                      attempt == 0 ? changed : unchanged.data());
      window::Pump({});
      std::vector<uint32_t> px = ReadBack(960, 720);
      if (px.empty()) continue;
      last.clear();
      for (int i = 0; i < 960 * 720 && last.empty(); ++i) {
        if (px[i] != (want[i] & 0xFFFFFFu)) last = Mismatch(i % 960, i / 960, px[i], want[i] & 0xFFFFFFu);
      }
      if (!last.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return last;
  };
  ASSERT_EQ(showExactly(nullptr), "");
  struct Run {
    int y, x0, x1;  // frame row, first and last column changed
  };
  struct Change {
    const char* what;
    std::vector<Run> runs;
  };
  const Change changes[] = {
      {"whole rows, the first and last among them, and two neighbours",
       {{0, 0, 319}, {57, 0, 319}, {58, 0, 319}, {121, 0, 319}, {199, 0, 319}}},
      {"one pixel in the second column, one in the last, one in a row mixed with the next",
       {{100, 1, 1}, {37, 319, 319}, {58, 160, 160}}},
      {"different columns in two neighbouring rows", {{120, 5, 9}, {121, 200, 250}}},
      {"the first pixel, and the last", {{0, 0, 0}, {199, 319, 319}}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    std::vector<window::Span> changed(200);
    for (const Run& r : c.runs) {
      for (int x = r.x0; x <= r.x1; ++x) {
        frame[r.y * 320 + x] = static_cast<uint8_t>(frame[r.y * 320 + x] + 1 + x % 3);
      }
      changed[r.y] = {r.x0, r.x1};
    }
    EXPECT_EQ(showExactly(changed.data()), "");
  }
}

// Waiting for the window's events sleeps the whole time when none come,
// and ends as soon as one is there: one already in SDL's queue, one Xlib
// has already read from the connection (which would not wake a wait on the
// connection), and one that arrives while it waits.
TEST_F(RealWindow, WaitingForEventsEndsWhenOneComesAndOnlyThen) {
  ASSERT_TRUE(window::Open({320, 200, false, false, "window test", window::Scaling::kAutomatic}));
  struct Case {
    const char* what;
    bool (*before)();  // what happens before the wait, with the window's events all handled
    bool wantEvents;
    double minMs, maxMs;  // how long the wait of 400 ms may take
  };
  static std::thread sender;
  const Case cases[] = {
      {"nothing", [] { return true; }, false, 390, 5000},
      {"an event in SDL's queue",
       [] {
         SDL_Event e{};
         e.type = SDL_USEREVENT;
         return SDL_PushEvent(&e) == 1;
       },
       true, 0, 200},
      {"an event already read by Xlib",
       [] { return SendClientMessage(OurWindow()) && SyncOwnConnection(OurWindow()); }, true, 0,
       200},
      {"an event arriving 50 ms into the wait",
       [] {
         sender = std::thread([] {
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
           SendClientMessage(OurWindow());
         });
         return true;
       },
       true, 40, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window::Pump({});
    ASSERT_TRUE(c.before());
    const auto start = std::chrono::steady_clock::now();
    const bool events = window::WaitForEvents(400);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (sender.joinable()) sender.join();
    EXPECT_EQ(events, c.wantEvents);
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
  }
  window::Pump({});
}

std::vector<int> sunk;
void Sink(uint8_t code) { sunk.push_back(code); }

SDL_Event KeyEvent(Uint32 type, SDL_Scancode sc, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  return e;
}
SDL_Event Down(SDL_Scancode sc) { return KeyEvent(SDL_KEYDOWN, sc); }
SDL_Event Repeat(SDL_Scancode sc) { return KeyEvent(SDL_KEYDOWN, sc, true); }
SDL_Event Up(SDL_Scancode sc) { return KeyEvent(SDL_KEYUP, sc); }
SDL_Event FocusLost() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  return e;
}
SDL_Event Quit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  return e;
}

TEST_F(RealWindow, EventsBecomeSet1BytesAndHostRequests) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<int> bytes;
    bool close = false;
    bool screenshot = false;
  };
  const Case cases[] = {
      {"press and release", {Down(SDL_SCANCODE_LSHIFT), Up(SDL_SCANCODE_LSHIFT)}, {0x2A, 0xAA}},
      {"grey key with its prefix, typematic repeat",
       {Down(SDL_SCANCODE_RIGHT), Repeat(SDL_SCANCODE_RIGHT), Repeat(SDL_SCANCODE_RIGHT),
        Up(SDL_SCANCODE_RIGHT)},
       {0xE0, 0x4D, 0xE0, 0x4D, 0xE0, 0x4D, 0xE0, 0xCD}},
      {"Alt and Enter on their own and together",
       {Down(SDL_SCANCODE_LALT), Down(SDL_SCANCODE_RETURN), Up(SDL_SCANCODE_RETURN),
        Up(SDL_SCANCODE_LALT)},
       {0x38, 0x1C, 0x9C, 0xB8}},
      {"F11 toggles fullscreen, reaches no program",
       {Down(SDL_SCANCODE_F11), Up(SDL_SCANCODE_F11), Down(SDL_SCANCODE_F11), Up(SDL_SCANCODE_F11)},
       {}},
      {"F12 asks for a screenshot, reaches no program",
       {Down(SDL_SCANCODE_F12), Repeat(SDL_SCANCODE_F12), Up(SDL_SCANCODE_F12)}, {}, false, true},
      {"a release never pressed here", {Up(SDL_SCANCODE_A)}, {}},
      {"a key the PC keyboard lacks", {Down(SDL_SCANCODE_MUTE), Up(SDL_SCANCODE_MUTE)}, {}},
      {"focus lost releases every held key, once",
       {Down(SDL_SCANCODE_A), Down(SDL_SCANCODE_RCTRL), Down(SDL_SCANCODE_KP_DIVIDE),
        Down(SDL_SCANCODE_B), Up(SDL_SCANCODE_B), FocusLost(), Up(SDL_SCANCODE_A), FocusLost()},
       {0x1E, 0xE0, 0x1D, 0xE0, 0x35, 0x30, 0xB0, 0x9E, 0xE0, 0xB5, 0xE0, 0x9D}},
      {"a key pressed again after focus came back",
       {Down(SDL_SCANCODE_ESCAPE), FocusLost(), Down(SDL_SCANCODE_ESCAPE), Up(SDL_SCANCODE_ESCAPE)},
       {0x01, 0x81, 0x01, 0x81}},
      {"the window closed", {Down(SDL_SCANCODE_SPACE), Quit()}, {0x39}, true},
  };
  ASSERT_TRUE(window::Open({320, 200, false, true, "window test"}));
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window::Pump({Sink, nullptr});  // whatever the server sent on its own
    sunk.clear();
    for (SDL_Event e : c.events) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    window::PumpResult r = window::Pump({Sink, nullptr});
    EXPECT_EQ(sunk, c.bytes);
    EXPECT_EQ(r.closeRequested, c.close);
    EXPECT_EQ(r.screenshotRequested, c.screenshot);
  }
}

TEST_F(RealWindow, FullscreenFromTheSettingsAndBackWithF11) {
  ASSERT_TRUE(window::Open({640, 400, true, true, "window test"}));
  // With a window manager SDL's own fullscreen; on this bare server the
  // window itself covers the display.
  auto fullscreen = [] {
    SDL_Rect bounds{};
    int w = 0, h = 0;
    SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(OurWindow()), &bounds);
    SDL_GetWindowSize(OurWindow(), &w, &h);
    return (SDL_GetWindowFlags(OurWindow()) & SDL_WINDOW_FULLSCREEN) != 0 ||
           (w == bounds.w && h == bounds.h);
  };
  EXPECT_TRUE(fullscreen());
  SDL_Event e[2] = {Down(SDL_SCANCODE_F11), Up(SDL_SCANCODE_F11)};
  for (SDL_Event& ev : e) SDL_PushEvent(&ev);
  window::Pump({Sink, nullptr});
  EXPECT_FALSE(fullscreen());
}

}  // namespace
