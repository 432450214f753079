// Reads a window's pixels back from the X server through Xlib.
#include "x11_readback.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::vector<uint32_t> ReadWindowPixels(SDL_Window* window, int w, int h) {
  SDL_SysWMinfo info;
  // SDL fills the struct only when the caller has put its own SDL version in it first, so this
  // must come before the query.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) == SDL_FALSE ||
      info.subsystem != SDL_SYSWM_X11) {
    return {};
  }
  Display* d = info.info.x11.display;
  // SDL's own connection: the server has drawn everything sent before this.
  XSync(d, False);
  // The rectangle must lie wholly within the window, and the window must be on the screen:
  // otherwise the server answers with an X error instead of a picture.
  XImage* image = XGetImage(d, info.info.x11.window, 0, 0, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The mask clears whatever stands above the 24 colour bits, so callers can compare with
      // plain 0xRRGGBB values.
      pixels[static_cast<size_t>(y) * w + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(image);
  return pixels;
}

namespace {

// The display handed out belongs to SDL and must not be closed by the caller. On false, both
// outputs keep their old values.
bool X11Of(SDL_Window* window, Display** display, Window* id) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) == SDL_FALSE ||
      info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  *display = info.info.x11.display;
  *id = info.info.x11.window;
  return true;
}

}  // namespace

bool SendClientMessage(SDL_Window* window) {
  Display* own = nullptr;
  Window id = 0;
  if (!X11Of(window, &own, &id)) return false;
  Display* other = XOpenDisplay(DisplayString(own));
  if (other == nullptr) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = XInternAtom(other, "DEMOS_TEST_MESSAGE", False);
  e.xclient.format = 32;
  // With an empty event mask the server delivers to the client that created the window, here SDL's
  // connection.
  const bool sent = XSendEvent(other, id, False, NoEventMask, &e) != 0;
  XSync(other, False);
  XCloseDisplay(other);
  return sent;
}

bool SyncOwnConnection(SDL_Window* window) {
  Display* own = nullptr;
  Window id = 0;
  if (!X11Of(window, &own, &id)) return false;
  // False keeps the events read during the round trip in the queue; True would throw them away.
  XSync(own, False);
  return true;
}
