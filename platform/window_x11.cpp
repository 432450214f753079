// The SDL window's parts that only X has: its connection, waited on for
// the window's events, and whether a window manager runs there.
#include "window_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdint>
#include <ctime>

namespace platform::window::x11 {

namespace {

// The window's X connection; null on other displays (Wayland) and while
// no window is open.
Display* connection = nullptr;

}  // namespace

void Attach(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  connection = SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11
                   ? info.info.x11.display
                   : nullptr;
}

void Detach() { connection = nullptr; }

bool Attached() { return connection != nullptr; }

// Whether a window manager runs on the window's X display: one that does
// names itself on the root window, as the desktop conventions ask. (Any
// display other than X is taken to have one.)
bool WindowManagerRuns(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_FALSE || info.subsystem != SDL_SYSWM_X11) {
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


bool WaitForEvents(double ms) {
  // Requests still in Xlib's buffer go out first (the server may answer
  // them with events); events already read from the connection (with a
  // reply, say) or queued in SDL would not wake the poll.
  XFlush(connection);
  if (XEventsQueued(connection, QueuedAlready) > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
    return true;
  }
  if (ms <= 0) return false;
  const auto ns = static_cast<int64_t>(ms * 1e6);
  timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  pollfd ready{ConnectionNumber(connection), POLLIN, 0};
  return ppoll(&ready, 1, &timeout, nullptr) > 0;
}

}  // namespace platform::window::x11
